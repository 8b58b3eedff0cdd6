// The macros that change session values, defaults and the session's end.
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>
#include <vector>

#include "base/TextUtil.h"
#include "macros/DateExpression.h"
#include "macros/WildcardMatch.h"
#include "macros/znwebapp.h"
#include "server/TWebListCollection.h"
#include "server/WebDate.h"
#include "sessions/SessionClock.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

constexpr std::string_view kTextAreaPrefix = "textarea.";
constexpr std::string_view kListPrefix = "list.";

// Matching both sides in lower case, as every pattern of these macros does.
bool NameMatches(std::string_view name, std::string_view pattern) {
  return WildcardMatch(LowerCase(name), LowerCase(pattern));
}

// Deletes every line whose name matches the pattern.
void DeleteMatching(TWebStoreList& list, std::string_view pattern) {
  // Runs backwards, because a deletion moves the later lines down and a forward loop would skip
  // one.
  for (int i = list.Count() - 1; i >= 0; --i)
    if (NameMatches(list.NameAt(i), pattern)) list.Delete(i);
}

// Gives every line whose name matches the pattern the value (empty deletes).
void SetMatching(TWebStoreList& list, std::string_view pattern, const std::string& value) {
  // Names first: a sorted list may reorder while it is changed.
  std::vector<std::string> names;
  for (int i = 0; i < list.Count(); ++i)
    if (NameMatches(list.NameAt(i), pattern)) names.emplace_back(list.NameAt(i));
  for (const std::string& name : names) list.SetValue(name, value);
}

// The collection has no removal of its own: it is rebuilt without the
// matching areas.
void RemoveMatchingAreas(TWebListCollection& areas, std::string_view pattern) {
  // Names and texts are copied out first, since Clear empties the collection they are read from.
  // If nothing matches, the collection is left untouched.
  std::vector<std::pair<std::string, std::string>> kept;
  bool removed = false;
  for (int i = 0; i < areas.Count(); ++i) {
    const TWebListCollectionItem& area = areas.Items(i);
    if (NameMatches(area.Name(), pattern))
      removed = true;
    else
      kept.emplace_back(area.Name(), area.List().Text());
  }
  if (!removed) return;
  areas.Clear();
  for (const auto& [name, text] : kept) areas.Add(name).List().SetText(text);
}

// The local date and time of a moment as a DateTime.
DateTime LocalDateTime(std::time_t moment) {
  using namespace std::chrono;
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections below.
  const std::tm local = LocalTime(moment);
  const sys_days date = year_month_day{std::chrono::year(local.tm_year + 1900),
                                       std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                       std::chrono::day(static_cast<unsigned>(local.tm_mday))};
  // Day zero of a DateTime is 30 December 1899 and the fraction is the part of the day gone by: 1
  // January 1900, 06:00 gives 2.25.
  const sys_days epoch = year_month_day{std::chrono::year(1899), December, std::chrono::day(30)};
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  return {static_cast<double>((date - epoch).count()) + seconds / 86400.0};
}

// A when-value as the date expressions read it; "-1" or empty is now, an
// unreadable text 0.
DateTime WhenValue(std::string_view text) {
  const std::string when = Trim(text);
  if (when.empty() || when == "-1") return SessionNow();
  const std::optional<std::time_t> moment = WhenMoment(when, std::time(nullptr));
  return moment ? LocalDateTime(*moment) : DateTime{};
}

}  // namespace

// The name may come with or without its "Checked." prefix of 8 characters: "Checked.News" and
// "News" mean the same box. Unchecking stores an empty value.
void TznWebApp::SetBox(std::string_view name, bool checked) {
  TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  if (StartsText("Checked.", name)) name.remove_prefix(8);
  session->Checked()->SetValue(name, checked ? "Yes" : "");
}

void TznWebApp::SetItems(std::string_view items) {
  // A text that starts with "list." is one single assignment. Everything after its first equals
  // sign is the value, neither split into items nor looked up, so "list.Colors=a=b" sets "a=b".
  if (StartsText(kListPrefix, items)) {
    const size_t equals = items.find('=');
    const std::string value(equals == std::string_view::npos ? std::string_view()
                                                             : items.substr(equals + 1));
    ApplySet(items.substr(0, equals), value);
    return;
  }
  for (const TNameValueItem& item : ParseEscapedItems(items))
    ApplySet(item.name, LookupValue(item.value));
}

void TznWebApp::ClearItems(std::string_view items) {
  // Only the names count here; a value given with an item is ignored.
  for (const TNameValueItem& item : ParseEscapedItems(items)) ApplyClear(item.name);
}

// Sends one assignment to the right store by its name: "textarea." names go to the session's text
// areas, other names to its literals. Without a session or a name nothing happens.
void TznWebApp::ApplySet(std::string_view name, const std::string& value) {
  if (name.empty()) return;
  TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  const bool textArea = StartsText(kTextAreaPrefix, name);
  const std::string_view areaName = textArea ? name.substr(kTextAreaPrefix.size()) : name;
  // A pattern changes only entries that already exist. It never creates one, unlike the plain
  // names handled further down.
  if (IsWildcardPattern(name)) {
    if (!textArea) {
      SetMatching(*session->Literals(), name, value);
      return;
    }
    TWebListCollection& areas = *session->TextAreas();
    for (int i = 0; i < areas.Count(); ++i)
      if (NameMatches(areas.Items(i).Name(), areaName)) areas.Items(i).List().SetText(value);
    return;
  }
  if (textArea) {
    TWebListCollection& areas = *session->TextAreas();
    const int index = areas.IndexOfName(areaName);
    // An area that does not exist yet is added, so the first assignment to a plain name is enough
    // to create it.
    TWebListCollectionItem& area =
        index >= 0 ? areas.Items(index) : areas.Add(std::string(areaName));
    area.List().SetText(value);
    return;
  }
  if (StartsText(kListPrefix, name)) name.remove_prefix(kListPrefix.size());
  session->Literals()->SetValue(name, value);
}

// The counterpart of ApplySet, but plain names may also mean checkboxes. A pattern clears matching
// literals and boxes alike, while a plain name clears one or the other.
void TznWebApp::ApplyClear(std::string_view name) {
  if (name.empty()) return;
  TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  const bool textArea = StartsText(kTextAreaPrefix, name);
  const std::string_view areaName = textArea ? name.substr(kTextAreaPrefix.size()) : name;
  if (IsWildcardPattern(name)) {
    if (textArea) {
      RemoveMatchingAreas(*session->TextAreas(), areaName);
    } else {
      DeleteMatching(*session->Literals(), name);
      DeleteMatching(*session->Checked(), name);
    }
    return;
  }
  // A text area named in full is emptied but stays in the collection; a pattern, above, removes
  // the areas altogether.
  if (textArea) {
    TWebListCollection& areas = *session->TextAreas();
    if (const int index = areas.IndexOfName(areaName); index >= 0)
      areas.Items(index).List().Clear();
  } else if (IsBoxChecked(name)) {
    // A checked box goes first: it is unchecked and a literal of the same name keeps its value. A
    // second clear would then reach the literal.
    SetBox(name, false);
  } else {
    session->Literals()->SetValue(name, "");
  }
}

void TznWebApp::SetDefaults(TWebStoreList& defaults, std::string_view items) {
  for (const TNameValueItem& item : ParsePlainItems(items)) {
    if (item.name.empty()) continue;
    const std::string value = LookupValue(item.value);
    // As with session values, a pattern changes existing defaults only, while a plain name also
    // adds a new one.
    if (IsWildcardPattern(item.name))
      SetMatching(defaults, item.name, value);
    else
      defaults.SetValue(item.name, value);
  }
}

void TznWebApp::Count(std::string_view name, int64_t step) {
  // A missing or unreadable literal counts as -1, so the first step of +1 gives 0.
  int64_t value = ParseInteger(LiteralValue(name)).value_or(-1);
  // Signed overflow is undefined in C++, so a value already at the limit in the step's direction
  // is written back unchanged.
  const bool overflows = step > 0 ? value == std::numeric_limits<int64_t>::max()
                                  : value == std::numeric_limits<int64_t>::min();
  if (!overflows) value += step;
  SetLiteral(name, std::to_string(value));
}

void TznWebApp::PushPrior(std::string_view name) {
  const TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  const std::string prior = session->PriorPageId();
  // When the prior page is the current one, as after a page that leads to itself, a stored page is
  // kept; overwriting it would lose the way back. In all other cases the prior page replaces what
  // was stored.
  if (!LiteralValue(name).empty() && SameText(prior, CurrentPageIdText())) return;
  SetLiteral(name, prior);
}

void TznWebApp::PushThis(std::string_view name) {
  // The first page wins: a literal that already holds a page is not overwritten until PopPage or a
  // clear empties it.
  if (LiteralValue(name).empty()) SetLiteral(name, CurrentPageIdText());
}

// Goes back to the page that PushPrior or PushThis stored under `name`. The literal is emptied
// before the redirect, so a stored page serves once and a second pop returns false. True means a
// page was stored, even if there was no output to redirect.
bool TznWebApp::PopPage(std::string_view name) {
  const std::string page = LiteralValue(name);
  if (page.empty()) return false;
  SetLiteral(name, "");
  if (TWebAppOutput* output = WebOutput()) output->RedirectLocation(GetJumpURL(page, ""));
  return true;
}

void TznWebApp::SessionVerb(std::string_view verb, std::string_view when) {
  // An unknown verb leaves the session's end as it was, but the date in `when` below still
  // applies.
  const std::string word = LowerCase(Trim(verb));
  if (word == "save")
    SetSessionEndWith(TSessionEndWith::seSave);
  else if (word == "delete")
    SetSessionEndWith(TSessionEndWith::seDelete);
  else if (word == "touch")
    SetSessionEndWith(TSessionEndWith::seTouch);
  else if (word == "placeholder")
    SetSessionEndWith(TSessionEndWith::sePlaceHolder);
  else if (word == "ignore")
    SetSessionEndWith(TSessionEndWith::seIgnore);
  else if (word == "houseclean") {
    // The cleaning runs at once, not at the session's end. An end mode that still asks for it is
    // therefore turned to seIgnore.
    HouseClean();
    if (SessionEndWith() == TSessionEndWith::seHouseClean)
      SetSessionEndWith(TSessionEndWith::seIgnore);
  }
  // Empty leaves the file date override alone, "0" sets it to the zero date, and "-1" or blanks
  // mean now.
  if (when.empty()) return;
  SetFileDateOverride(when == "0" ? DateTime{} : WhenValue(when));
}

void TznWebApp::CgiHttp(std::string_view value) {
  // The words true and false only turn the switch and leave the stored text alone. Other text is
  // stored and turns the switch on; an empty value clears the text and turns it off.
  const std::string v = LookupValue(value);
  if (SameText(v, "true")) {
    SetCGiUseHTTP(true);
  } else if (SameText(v, "false")) {
    SetCGiUseHTTP(false);
  } else if (!v.empty()) {
    SetCGiUseHTTP(true);
    SetCgiHTTP(v);
  } else {
    SetCGiUseHTTP(false);
    SetCgiHTTP("");
  }
}

}  // namespace tralvo
