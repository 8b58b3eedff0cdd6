// Internal to the expansion engine: the parts of action and component
// macros, read by production/ComponentMacro.h. That header's CommandPartFor
// cannot share a translation unit with the component base's function of
// the same parameters, so the engine reaches it through this bridge.
#pragma once

#include <cstddef>
#include <string_view>

namespace tralvo::engine {

// npos when the body is no ".execute" call.
size_t ExecutePosition(std::string_view body);

struct TExecuteCall {
  std::string_view name;
  std::string_view literal;
  std::string_view source;
  std::string_view htmlParam;
};
TExecuteCall ParseExecuteCall(std::string_view body, size_t executePosition);

// Reference kinds, in the order of the kind table; 0 for none.
enum class TReference {
  None,
  DataModule,
  Form,
  Checked,
  Cookie,
  List,
  TextArea,
  TextBr,
  AppDefault,
  PageDefault
};

struct TComponentCall {
  TReference reference = TReference::None;
  std::string_view first;
  std::string_view rest;
  std::string_view sub;
  std::string_view member;
  std::string_view index;
  std::string_view params;
  bool hasParams = false;
};
TComponentCall ParseComponentCall(std::string_view body);

}  // namespace tralvo::engine
