// Reading the parts of component and action macros, such as
//   Customers.Caption        WebAction1.execute:Literal|<b>HTML param</b>
//   Checked.agree            Grid1.Cells.3:sub|params
// All results are views into the given text.
#pragma once

#include <cstddef>
#include <string_view>

namespace tralvo {

// Position of ".execute" (ignoring case) when the body is an action call:
// it holds ".execute" with no "|" before it. npos otherwise.
size_t ExecuteMacroPosition(std::string_view body);

struct TExecuteMacroParts {
  std::string_view name;       // the action, before ".execute"
  std::string_view literal;    // after ".execute", before ":" and "|"
  std::string_view source;     // after ":", before "|"
  std::string_view htmlParam;  // after the first "|" outside nested macros
};
TExecuteMacroParts ParseExecuteMacro(std::string_view body, size_t executePosition);

// Reference kinds of component macros ("Checked.agree", "AppDefault.X").
enum class TReferenceKind {
  rkNone,
  rkDataModule,
  rkForm,
  rkChecked,
  rkCookie,
  rkList,
  rkTextArea,
  rkTextBr,
  rkAppDefault,
  rkPageDefault,
};
// The kind named by `first`, ignoring case. "WebSession" is not a kind: it
// stands last in the kind table without the "," that a match needs.
TReferenceKind ReferenceKindOf(std::string_view first);

// A component macro: head "|" params; head = first "." rest, with ":" sub
// taken from rest (or from first when rest is empty); rest = member "." index.
struct TComponentMacroParts {
  std::string_view head;
  std::string_view params;
  bool hasParams = false;
  std::string_view first;
  std::string_view rest;
  std::string_view sub;
  std::string_view member;
  std::string_view index;
};
TComponentMacroParts ParseComponentMacro(std::string_view body);

}  // namespace tralvo
