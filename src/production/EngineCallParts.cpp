/*
 * Hands action and component macros to the parsers of ComponentMacro and copies the parts into the
 * engine's own structs. No parsing rule lives here. The views in a result point into body, whose
 * text must outlive them.
 */
#include "production/EngineCallParts.h"

#include "production/ComponentMacro.h"

namespace tralvo::engine {

size_t ExecutePosition(std::string_view body) {
  return ExecuteMacroPosition(body);
}

TExecuteCall ParseExecuteCall(std::string_view body, size_t executePosition) {
  const TExecuteMacroParts parts = ParseExecuteMacro(body, executePosition);
  return {parts.name, parts.literal, parts.source, parts.htmlParam};
}

TComponentCall ParseComponentCall(std::string_view body) {
  const TComponentMacroParts parts = ParseComponentMacro(body);
  TComponentCall call;
  // The kinds are mapped by name, not by a cast, so the two enums need not keep the same order. A
  // kind added to TReferenceKind needs its own case here; without one, the call keeps
  // TReference::None and looks like an ordinary component name.
  switch (ReferenceKindOf(parts.first)) {
    case TReferenceKind::rkNone:
      call.reference = TReference::None;
      break;
    case TReferenceKind::rkDataModule:
      call.reference = TReference::DataModule;
      break;
    case TReferenceKind::rkForm:
      call.reference = TReference::Form;
      break;
    case TReferenceKind::rkChecked:
      call.reference = TReference::Checked;
      break;
    case TReferenceKind::rkCookie:
      call.reference = TReference::Cookie;
      break;
    case TReferenceKind::rkList:
      call.reference = TReference::List;
      break;
    case TReferenceKind::rkTextArea:
      call.reference = TReference::TextArea;
      break;
    case TReferenceKind::rkTextBr:
      call.reference = TReference::TextBr;
      break;
    case TReferenceKind::rkAppDefault:
      call.reference = TReference::AppDefault;
      break;
    case TReferenceKind::rkPageDefault:
      call.reference = TReference::PageDefault;
      break;
  }
  call.first = parts.first;
  call.rest = parts.rest;
  call.sub = parts.sub;
  call.member = parts.member;
  call.index = parts.index;
  call.params = parts.params;
  call.hasParams = parts.hasParams;
  return call;
}

}  // namespace tralvo::engine
