/*
 * Cuts macro bodies into views without copying text or looking anything up. ParseExecuteMacro
 * expects the position that ExecuteMacroPosition found in the same body; ParseComponentMacro takes
 * a whole body, and ReferenceKindOf classifies its first part. The results are valid only as long
 * as the body's text.
 */
#include "production/ComponentMacro.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include "base/TextUtil.h"
#include "production/MacroParams.h"

namespace tralvo {

namespace {

constexpr std::string_view kExecute = ".execute";

// Splits at the first `c`: (before, after); (text, "") when absent.
std::pair<std::string_view, std::string_view> CutAt(std::string_view text, char c) {
  const size_t at = text.find(c);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + 1)};
}

}  // namespace

size_t ExecuteMacroPosition(std::string_view body) {
  // Most bodies hold no "." at all; that is found far faster than the text.
  const size_t dot = body.find('.');
  if (dot == std::string_view::npos) return dot;
  const size_t at = FindText(body, kExecute, dot);
  if (at == std::string_view::npos) return at;
  // A bar before the match means that ".execute" belongs to the parameters: "A|b.execute" is no
  // action call.
  const size_t bar = body.find('|');
  return bar == std::string_view::npos || at < bar ? at : std::string_view::npos;
}

TExecuteMacroParts ParseExecuteMacro(std::string_view body, size_t executePosition) {
  TExecuteMacroParts parts;
  // A position past the end, npos included, makes the whole body the name and leaves nothing after
  // it.
  if (executePosition > body.size()) executePosition = body.size();
  parts.name = body.substr(0, executePosition);
  const std::string_view after =
      body.substr(std::min(body.size(), executePosition + kExecute.size()));
  const TMacroParamSplit split = SplitMacroParam(after, '|');
  parts.htmlParam = split.rest;
  // "Act.execute5:Src|<b>" gives name "Act", literal "5", source "Src" and htmlParam "<b>".
  std::tie(parts.literal, parts.source) = CutAt(split.first, ':');
  return parts;
}

TReferenceKind ReferenceKindOf(std::string_view first) {
  static constexpr std::array<std::pair<std::string_view, TReferenceKind>, 9> kKinds = {{
      {"DATAMODULE", TReferenceKind::rkDataModule},
      {"FORM", TReferenceKind::rkForm},
      {"CHECKED", TReferenceKind::rkChecked},
      {"COOKIE", TReferenceKind::rkCookie},
      {"LIST", TReferenceKind::rkList},
      {"TEXTAREA", TReferenceKind::rkTextArea},
      {"TEXTBR", TReferenceKind::rkTextBr},
      {"APPDEFAULT", TReferenceKind::rkAppDefault},
      {"PAGEDEFAULT", TReferenceKind::rkPageDefault},
  }};
  for (const auto& [name, kind] : kKinds)
    if (SameText(first, name)) return kind;
  return TReferenceKind::rkNone;
}

// "Grid1.Cells.3:sub|p" gives first "Grid1", rest "Cells.3", sub "sub", member "Cells", index "3"
// and params "p". Without a dot, "Name:sub" gives first "Name" and sub "sub".
TComponentMacroParts ParseComponentMacro(std::string_view body) {
  TComponentMacroParts parts;
  const TMacroParamSplit split = SplitMacroParam(body, '|');
  parts.head = split.first;
  parts.params = split.rest;
  parts.hasParams = split.found;
  std::tie(parts.first, parts.rest) = CutAt(parts.head, '.');
  if (!parts.rest.empty())
    std::tie(parts.rest, parts.sub) = CutAt(parts.rest, ':');
  else
    std::tie(parts.first, parts.sub) = CutAt(parts.first, ':');
  std::tie(parts.member, parts.index) = CutAt(parts.rest, '.');
  return parts;
}

}  // namespace tralvo
