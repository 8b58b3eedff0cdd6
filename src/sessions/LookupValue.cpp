// Value names: what a macro parameter such as "pageid", "cookie.Lang",
// "textarea.Notes.Line1" or "WebSession.PageCount" stands for.
#include <string>

#include "base/ClassInfo.h"
#include "base/OpenComponentRegistry.h"
#include "base/TextUtil.h"
#include "core/WebList.h"
#include "hubinfo/WebInfoU.h"
#include "server/TWebListCollection.h"
#include "server/cgiserv.h"
#include "server/htmlsend.h"
#include "sessions/webcore.h"

namespace tralvo {

namespace {

// Built on the first call and shared afterwards. KeywordCode hands back the letter in front of a
// name, and LookupValue switches on it, so "c-pageid" turns the name "pageid" into case 'c'. A
// letter added or changed here needs its case there too.
const TWebStoreList& BuiltInNames() {
  static const TWebStoreList* const table = [] {
    auto* list = new TWebStoreList();  // lives as long as the process
    list->LoadKeywordTable(
        "a-appid,b-theappid,c-pageid,d-session,e-command,f-chunkid,g-priorpageid,");
    return list;
  }();
  return *table;
}

// Both parts are views into the text that was split, so that text has to outlive them. Without a
// dot, first holds the whole text and found is false, which tells "a" from "a.".
struct Split {
  std::string_view first;
  std::string_view rest;
  bool found;
};

// Splits at the first dot and leaves later ones in rest: "textarea.Notes.Line1" gives "textarea"
// and "Notes.Line1". Callers split rest again when they need the next part.
Split SplitAtDot(std::string_view text) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, dot), text.substr(dot + 1), true};
}

// found tells a cookie with an empty value from a missing one, as both return an empty text. A
// missing server or an empty name counts as not found.
std::string CookieValue(const TWebServerCustom* server, std::string_view name, bool& found) {
  found = false;
  if (server == nullptr || name.empty()) return {};
  const TWebList& cookies = *server->Cookies();
  const int index = cookies.IndexOfName(name);
  if (index < 0) return {};
  found = true;
  return std::string(cookies.ValueAt(index));
}

}  // namespace

// Goes from the fixed names to the stored values and then to macro expansion, and answers with the
// name itself when none of them knows it. A caller therefore can't tell an unknown name from a
// value that equals its own name.
std::string TWebSessionIDApp::LookupValue(std::string_view name) {
  // Cleared for each lookup, because the steps below set it to true and do not set it back. A
  // stale true would mark the next value as a session literal.
  fromSessionLiteral_ = false;
  // A name with a macro mark in it skips the built-in table and goes straight to the stored
  // values.
  const bool hasMacro =
      name.find("%=") != std::string_view::npos || name.find("=%") != std::string_view::npos;
  if (!hasMacro) {
    switch (BuiltInNames().KeywordCode(name)) {
      case 'a':
        return GetAppID();
      case 'b':
        return TheAppID();
      case 'c':
        return GetPageID();
      case 'd':
        return std::to_string(CurrentSession());
      case 'e':
        return RequestCommand();
      case 'f':
        return CurrentChunkId();
      case 'g':
        return SessionPriorPageId();
      default:
        break;
    }
  }
  std::string value;
  if (LookupSteps2To7(name, value)) return value;
  const std::string expanded = ExpandString(name);
  if (expanded != name) return expanded;
  if (LookupSteps2To7(name, value)) return value;
  return std::string(name);
}

// Asks the sources in a fixed order, and the first hit ends the search: session literals, macros,
// prefixed names, cookies, text areas, component properties. A literal thus hides a macro or
// cookie of the same name, and moving a step changes which value wins. value counts only when the
// result is true, since a failed cookie step has overwritten it.
bool TWebSessionIDApp::LookupSteps2To7(std::string_view name, std::string& value) {
  if (name.empty()) return false;
  if (const TWebValueList* literals = SessionLiterals()) {
    if (const int index = literals->IndexOfName(name); index >= 0) {
      value = std::string(literals->ValueAt(index));
      fromSessionLiteral_ = true;
      return true;
    }
  }
  if (const int index = Macros()->IndexOfName(name); index >= 0) {
    const std::string_view text = Macros()->ValueAt(index);
    // Keeps the part before the mark: "Hello|$=x" gives "Hello". Without a mark find returns npos,
    // and substr then takes the whole text.
    value = std::string(text.substr(0, text.find("|$=")));
    return true;
  }
  // A known prefix ends the search here even when its value is empty.
  if (LookupByPrefix(name, value)) return true;
  bool found = false;
  value = CookieValue(CurrentServer(), name, found);
  if (found) return true;
  if (LookupTextArea(name, value)) return true;
  return LookupComponentProperty(name, value);
}

// Returns true for a known prefix whether or not something was found behind it. "cookie.Lang"
// without such a cookie therefore becomes an empty text, not the literal name.
bool TWebSessionIDApp::LookupByPrefix(std::string_view name, std::string& value) {
  const Split parts = SplitAtDot(name);
  if (!parts.found) return false;
  if (SameText(parts.first, "chunk")) {
    value = ChunkTextOf(parts.rest);
  } else if (SameText(parts.first, "pagedefault")) {
    value = CurrentPageDefault(parts.rest);
  } else if (SameText(parts.first, "appdefault")) {
    value = AppDefault(parts.rest);
  } else if (SameText(parts.first, "cookie")) {
    bool found = false;
    value = CookieValue(CurrentServer(), parts.rest, found);
  } else {
    return false;
  }
  return true;
}

// Accepts "textarea.Notes.Line1" as well as "Notes.Line1": a leading "textarea" is dropped and the
// rest is split again. "textarea.Notes" has no second dot, so it names no line and fails.
bool TWebSessionIDApp::LookupTextArea(std::string_view name, std::string& value) {
  const TWebListCollection* areas = SessionTextAreas();
  if (areas == nullptr || areas->Empty()) return false;
  Split parts = SplitAtDot(name);
  if (!parts.found) return false;
  if (SameText(parts.first, "textarea")) parts = SplitAtDot(parts.rest);
  if (!parts.found || parts.rest.empty()) return false;
  const TWebListCollectionItem* area = areas->Find(parts.first);
  if (area == nullptr) return false;
  const int index = area->List().IndexOfName(parts.rest);
  if (index < 0) return false;
  value = std::string(area->List().ValueAt(index));
  // A text area's line counts as a session literal for callers that read this flag.
  fromSessionLiteral_ = true;
  return true;
}

// Reads component, property and an optional remainder: "WebSession.PageCount" gives the session
// component, the property "PageCount" and an empty remainder. The remainder goes to the
// application's output, which can make text of more than plain values.
bool TWebSessionIDApp::LookupComponentProperty(std::string_view name, std::string& value) {
  const Split component = SplitAtDot(name);
  if (!component.found || component.first.empty() || component.rest.empty()) return false;
  const Split property = SplitAtDot(component.rest);
  TComponent* instance = SameText(component.first, "websession")
                             ? CurrentSessionComponent()
                             : FindValueComponent(component.first);
  if (instance == nullptr || property.first.empty()) return false;
  if (auto* output = dynamic_cast<TWebAppOutput*>(ResponseOutput()))
    return output->GetPropertyTextOf(instance, property.first, value, property.rest);
  // Without the application's output: plain values only.
  const PropertyInfo* info = instance->ClassType().FindProperty(property.first);
  if (info == nullptr || info->kind == PropertyKind::Object || !info->read) return false;
  value = ValueText(*info, info->read(*instance));
  return true;
}

// The hub's action components come first, then the core module, then the owner's components, so an
// action hides a component of the same name further down. A hub info that is null or of another
// class fails the cast and is passed over.
TComponent* TWebSessionIDApp::FindValueComponent(std::string_view name) const {
  if (auto* info = dynamic_cast<TWebInfo*>(HubInfo())) {
    if (TComponent* action = info->FindActionComponent(name)) return action;
  }
  TOpenComponentRegistry* registry = OpenComponentRegistry();
  if (TComponent* core = registry != nullptr ? registry->Module() : nullptr) {
    if (TComponent* found = core->FindComponent(name)) return found;
  }
  if (Owner() != nullptr) return Owner()->FindComponent(name);
  return nullptr;
}

std::string TWebSessionIDApp::CurrentPageDefault(std::string_view name) const {
  TWebPageInterface* page = CurrentPage();
  if (page == nullptr || name.empty()) return {};
  // The page's Defaults list through its published property: the page
  // classes live in a layer above this one.
  const std::optional<Value> list = ReadProperty(page->PageComponent(), "Defaults");
  if (!list) return {};
  const auto* object = std::get_if<TPersistent*>(&*list);
  // The cast also settles a null object pointer, which yields null and ends in the empty answer
  // below.
  const auto* defaults = object != nullptr ? dynamic_cast<const TWebStoreList*>(*object) : nullptr;
  if (defaults == nullptr) return {};
  if (const TWebBasicInfo* info = HubInfo()) {
    // A default for the current setup goes before the general one: with the setup "Test", the name
    // "Title" is looked up as "Title.Test" first. An empty value there counts as none and falls
    // through to "Title".
    if (const std::string setup = info->SetupId(); !setup.empty()) {
      std::string value = defaults->ValueOf(std::string(name) + "." + setup);
      if (!value.empty()) return value;
    }
  }
  return defaults->ValueOf(name);
}

}  // namespace tralvo
