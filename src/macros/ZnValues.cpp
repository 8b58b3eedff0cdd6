// The macros that change session values, defaults and the session's end.
#include <chrono>
#include <cmath>
#include <limits>

#include "base/TextUtil.h"
#include "macros/WildcardMatch.h"
#include "macros/znwebapp.h"
#include "server/TWebListCollection.h"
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

// Days since 30 December 1899 of a civil date.
double SerialDate(int year, int month, int day) {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  const sys_days epoch = year_month_day{std::chrono::year(1899), December, std::chrono::day(30)};
  return static_cast<double>((date - epoch).count());
}

// "hh:mm[:ss]" as a fraction of a day.
std::optional<double> TimeOfDay(std::string_view text) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t start = 0;
  while (count < 3) {
    const size_t colon = text.find(':', start);
    const std::optional<int64_t> part = ParseInteger(text.substr(start, colon - start));
    if (!part || *part < 0 || *part > 59 || (count == 0 && *part > 23)) return std::nullopt;
    parts[count++] = static_cast<int>(*part);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (count < 2) return std::nullopt;
  return (parts[0] * 3600 + parts[1] * 60 + parts[2]) / 86400.0;
}

// "dd.mm.yyyy" as a serial date.
std::optional<double> CalendarDate(std::string_view text) {
  const size_t first = text.find('.');
  const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto day = ParseInteger(text.substr(0, first));
  const auto month = ParseInteger(text.substr(first + 1, second - first - 1));
  const auto year = ParseInteger(text.substr(second + 1));
  if (!day || !month || !year || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *year < 1 ||
      *year > 9999)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return SerialDate(static_cast<int>(*year), static_cast<int>(*month), static_cast<int>(*day));
}

// A when-value: "-1" or empty is now, an integer N now plus N days, else a
// date and time, a date, or now plus a time in the system's date format
// ("dd.mm.yyyy hh:mm:ss"); anything else is 0.
DateTime WhenValue(std::string_view text) {
  const std::string when = Trim(text);
  const DateTime now = SessionNow();
  if (when.empty() || when == "-1") return now;
  if (const std::optional<int64_t> days = ParseInteger(when)) {
    if (*days > 3000000 || *days < -3000000) return {};
    return {now.days + static_cast<double>(*days)};
  }
  const size_t blank = when.find(' ');
  const std::string_view datePart = std::string_view(when).substr(0, blank);
  if (const std::optional<double> date = CalendarDate(datePart)) {
    if (blank == std::string::npos) return {*date};
    if (const std::optional<double> time = TimeOfDay(Trim(when.substr(blank + 1))))
      return {*date + *time};
    return {};
  }
  if (const std::optional<double> time = TimeOfDay(when)) return {now.days + *time};
  return {};
}

}  // namespace

void TznWebApp::SetBox(std::string_view name, bool checked) {
  TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  if (StartsText("Checked.", name)) name.remove_prefix(8);
  session->Checked()->SetValue(name, checked ? "Yes" : "");
}

void TznWebApp::SetItems(std::string_view items) {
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
  for (const TNameValueItem& item : ParseEscapedItems(items)) ApplyClear(item.name);
}

void TznWebApp::ApplySet(std::string_view name, const std::string& value) {
  if (name.empty()) return;
  TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  const bool textArea = StartsText(kTextAreaPrefix, name);
  const std::string_view areaName = textArea ? name.substr(kTextAreaPrefix.size()) : name;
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
    TWebListCollectionItem& area =
        index >= 0 ? areas.Items(index) : areas.Add(std::string(areaName));
    area.List().SetText(value);
    return;
  }
  if (StartsText(kListPrefix, name)) name.remove_prefix(kListPrefix.size());
  session->Literals()->SetValue(name, value);
}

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
  if (textArea) {
    TWebListCollection& areas = *session->TextAreas();
    if (const int index = areas.IndexOfName(areaName); index >= 0)
      areas.Items(index).List().Clear();
  } else if (IsBoxChecked(name)) {
    SetBox(name, false);
  } else {
    session->Literals()->SetValue(name, "");
  }
}

void TznWebApp::SetDefaults(TWebStoreList& defaults, std::string_view items) {
  for (const TNameValueItem& item : ParsePlainItems(items)) {
    if (item.name.empty()) continue;
    const std::string value = LookupValue(item.value);
    if (IsWildcardPattern(item.name))
      SetMatching(defaults, item.name, value);
    else
      defaults.SetValue(item.name, value);
  }
}

void TznWebApp::Count(std::string_view name, int64_t step) {
  int64_t value = ParseInteger(LiteralValue(name)).value_or(-1);
  const bool overflows = step > 0 ? value == std::numeric_limits<int64_t>::max()
                                  : value == std::numeric_limits<int64_t>::min();
  if (!overflows) value += step;
  SetLiteral(name, std::to_string(value));
}

void TznWebApp::PushPrior(std::string_view name) {
  const TKwSession* session = GetWebSession();
  if (session == nullptr) return;
  const std::string prior = session->PriorPageId();
  if (!LiteralValue(name).empty() && SameText(prior, CurrentPageIdText())) return;
  SetLiteral(name, prior);
}

void TznWebApp::PushThis(std::string_view name) {
  if (LiteralValue(name).empty()) SetLiteral(name, CurrentPageIdText());
}

bool TznWebApp::PopPage(std::string_view name) {
  const std::string page = LiteralValue(name);
  if (page.empty()) return false;
  SetLiteral(name, "");
  if (TWebAppOutput* output = WebOutput()) output->RedirectLocation(GetJumpURL(page, ""));
  return true;
}

void TznWebApp::SessionVerb(std::string_view verb, std::string_view when) {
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
    HouseClean();
    if (SessionEndWith() == TSessionEndWith::seHouseClean)
      SetSessionEndWith(TSessionEndWith::seIgnore);
  }
  if (when.empty()) return;
  SetFileDateOverride(when == "0" ? DateTime{} : WhenValue(when));
}

void TznWebApp::CgiHttp(std::string_view value) {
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
