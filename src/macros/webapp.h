// TWebApp: the application layer of the everyday macros (links, jumps,
// frames, cookies, headers, anchors, prefixes, brand files, programs) and
// of the built-in pages (speed test, index, errors, status, echo).
//
// The engine offers every macro name that is not a chunk, literal or
// component to HandleMacroKeyword; this layer answers for the names of its
// keyword table. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/Event.h"
#include "base/Value.h"
#include "macros/webanim.h"

namespace tralvo {

enum class TkwBuiltin {
  biSpeed,
  biSpeedT,
  biIndex,
  biIndexT,
  biErrors,
  biErrorsT,
  biStatus,
  biStatusT,
  biEcho
};
using TkwBuiltins = SetOf<TkwBuiltin>;

template <>
const EnumInfo& EnumInfoOf<TkwBuiltin>();

class TWebApp : public TWebAnimatedApp {
 public:
  explicit TWebApp(TComponent* owner);
  ~TWebApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- Built-in pages ---------------------------------------------------

  TkwBuiltins BuiltIns() const { return builtIns_; }
  void SetBuiltIns(TkwBuiltins builtIns) { builtIns_ = builtIns; }
  bool BuiltInsEnabled() const { return !builtIns_.Empty(); }
  void SetBuiltInsEnabled(bool on);
  // Set by the hub link while it asks the built-in pages.
  bool IsBuiltInPage() const { return isBuiltInPage_; }
  void SetIsBuiltInPage(bool on) { isBuiltInPage_ = on; }
  // (Sender) each time the built-in pages are asked.
  Event<TComponent*> OnBuiltInPage;

  bool AnswerBuiltInPage(std::string_view pageId, int64_t session,
                         std::string_view command) override;

  // ---- Keyword macros ---------------------------------------------------

  bool HandleMacroKeyword(std::string_view name, std::string_view params) override;

 private:
  TkwBuiltins builtIns_;
  bool isBuiltInPage_ = false;
};

}  // namespace tralvo
