/*
 * Decides which session number a request carries and how that number is written into the links of
 * its pages. ParseQueryString has to run before ChooseSession, which replaces the session text and
 * the new-session flag stored there when a usable cookie turns up. ChooseSession returns the
 * number without storing it; once SetSessionNumber has stored it, session_, sessionInCookie_ and
 * the random settings decide what AssignRandomSession and GetSessionPart produce. Pages exported
 * to files get placeholders instead of a number. Prefix commands wait in a comma list until the
 * next command is built.
 */
#include "sessions/webcore.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "base/ClassInfo.h"
#include "base/TextUtil.h"
#include "server/RunnerSettings.h"
#include "server/cgiserv.h"

namespace tralvo {

namespace {

// The runner settings slot that names the AppID of requests without one.
constexpr int kDefaultAppIdSlot = 10;

// A cookie value that names a session: a whole positive integer.
bool IsSessionCookieValue(std::string_view value) {
  // Refuses the number-and-suffix form used in links, such as 42.137: the cookie has to hold the
  // bare number.
  if (value.find('.') != std::string_view::npos) return false;
  const std::optional<int64_t> number = SessionNumberOf(value);
  return number && *number > 0;
}

}  // namespace

TWebSessionIDApp::TWebSessionIDApp(TComponent* owner) : TWebBasicApp(owner) {}

TWebSessionIDApp::~TWebSessionIDApp() = default;

const ClassInfo& TWebSessionIDApp::StaticClass() {
  using C = TWebSessionIDApp;
  static const ClassInfo info =
      ClassBuilder<C>("TWebSessionIDApp", &TWebBasicApp::StaticClass())
          .Creator()
          .Property("Command", &C::PublishedCommand, &C::SetPublishedCommand, {.stored = false})
          .Property("CGiUseHTTP", &C::CGiUseHTTP, &C::SetCGiUseHTTP, {.defaultValue = false})
          .ReadOnly("Where", &C::PublishedWhere, {.stored = false})
          .Property("ExportRelativePaths", &C::ExportRelativePaths, &C::SetExportRelativePaths,
                    {.defaultValue = false})
          .Property("RandomEnable", &C::RandomEnable, &C::SetRandomEnable, {.defaultValue = true})
          .ReadOnly("RandomSession", &C::PublishedRandomSession, {.stored = false})
          .TextInto(&C::AssignPublishedRandomSession)
          .ReadOnly("Rand", &C::Rand, {.stored = false})
          .EventProperty("OnGetRandom", &C::OnGetRandom)
          .Build();
  return info;
}

// Reading a published property must not change the object for good; these
// builders only switch state for the time of the call.
std::string TWebSessionIDApp::PublishedWhere() const {
  return const_cast<TWebSessionIDApp*>(this)->Where();
}

std::string TWebSessionIDApp::PublishedRandomSession() const {
  return const_cast<TWebSessionIDApp*>(this)->RandomSession();
}

void TWebSessionIDApp::AssignPublishedRandomSession(std::string& text) const {
  const_cast<TWebSessionIDApp*>(this)->AssignRandomSession(text);
}

// ---- Query string and session choice ---------------------------------------

QueryFields TWebSessionIDApp::ParseQueryString(std::string_view query) {
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  QueryFields fields = tralvo::ParseQueryString(query, ReadRunnerSetting(kDefaultAppIdSlot));
  SetAppId(fields.appId);
  SetAppHandle(fields.handle);
  SetPageId(fields.pageId);
  SetSessionText(fields.sessionText);
  SetRequestCommand(fields.command);
  SetNewSession(fields.newSession);
  SetHiddenHandle(fields.hiddenHandle);
  SetQueryString(fields.Normalised());
  return fields;
}

int64_t TWebSessionIDApp::ChooseSession() {
  // Cleared first, so that a request without a usable cookie does not keep the answer of an
  // earlier one.
  sessionInCookie_ = false;
  if (TWebServerCustom* server = CurrentServer()) {
    TWebList& cookies = *server->Cookies();
    // Each pass either accepts a cookie and stops or deletes one, so the loop ends. With
    // Session=abc followed by Session=42, the first is deleted and the second search finds 42.
    for (int index = cookies.IndexOfName(kSessionCookie); index >= 0;
         index = cookies.IndexOfName(kSessionCookie)) {
      const std::string value = Trim(cookies.ValueAt(index));
      if (IsSessionCookieValue(value)) {
        sessionInCookie_ = true;
        SetSessionText(std::to_string(*SessionNumberOf(value)));
        SetNewSession(false);
        break;
      }
      cookies.Delete(index);
    }
  }
  // Without a usable cookie this reads the session text from the query string; text that is no
  // number, or a negative one, gives 0.
  const int64_t number = SessionNumberOf(SessionText()).value_or(0);
  return number < 0 ? 0 : number;
}

// ---- Prefix commands ---------------------------------------------------------

void TWebSessionIDApp::AddPrefixCommand(std::string_view word) {
  // Adding "a" to "a,b" gives "b,a". Adding it to an empty list first gives ",a", which is why
  // leading commas are stripped below.
  std::string list = WithoutCommaElement(prefixCmd_, word) + "," + std::string(word);
  const size_t start = list.find_first_not_of(',');
  prefixCmd_ = start == std::string::npos ? std::string() : list.substr(start);
}

void TWebSessionIDApp::RemovePrefixCommand(std::string_view word) {
  std::string list = WithoutCommaElement(prefixCmd_, word);
  const size_t end = list.find_last_not_of(',');
  // When nothing but commas is left, the erase starts at 0 and empties the list.
  list.erase(end == std::string::npos ? 0 : end + 1);
  prefixCmd_ = std::move(list);
}

std::string TWebSessionIDApp::CommandWithPrefix(std::string_view command) {
  std::string result(command);
  // The command is expanded before the prefix is read, so the prefix itself is not expanded here.
  if (result.find("%=") != std::string::npos) result = ExpandString(result);
  if (!prefixCmd_.empty()) {
    // Prefix "a,b" and command "c" give "a,b,c". The prefix is then emptied so that it applies to
    // a single command.
    result = result.empty() ? prefixCmd_ : prefixCmd_ + "," + result;
    prefixCmd_.clear();
  }
  return result;
}

// ---- Random suffixes ---------------------------------------------------------

std::string TWebSessionIDApp::Rand() const {
  return std::to_string(SecureRandomBelow(kRandomRange));
}

int TWebSessionIDApp::RandomSuffix() {
  int random = SecureRandomBelow(kRandomRange);
  // The handler gets the number by reference, and what it leaves there is used without another
  // range check.
  OnGetRandom(this, random);
  return random;
}

std::string TWebSessionIDApp::RandomSession() {
  std::string text;
  AssignRandomSession(text);
  return text;
}

// Read for every link of a page: the text is put together in place.
void TWebSessionIDApp::AssignRandomSession(std::string& text) {
  if (PageInExportMode()) {
    text = "%=RandomSession=%";
    return;
  }
  if (session_ == 0 || IsRobotSession()) {
    text.clear();
    return;
  }
  const int random = randomEnable_ ? RandomSuffix() : 0;
  // Room enough for the longest result: 20 characters of a 64-bit number, the dot and 11 of an int
  // make 32.
  char digits[48];
  char* end = digits;
  if (sessionInCookie_) {
    // A random number of 0 leaves end at the start of the buffer, so the text becomes empty.
    if (random != 0) end = std::to_chars(digits, digits + sizeof digits, random).ptr;
    text.assign(digits, end);
    return;
  }
  // The digits are made again only when the number changed; digitsOf_ starts at -1, which no
  // stored session number equals.
  if (digitsOf_ != session_) {
    sessionDigits_.assign(digits, std::to_chars(digits, digits + sizeof digits, session_).ptr);
    digitsOf_ = session_;
  }
  // Session 42 with random number 137 gives "42.137", and with 0 just "42".
  end = std::copy(sessionDigits_.begin(), sessionDigits_.end(), digits);
  if (random != 0) {
    *end++ = '.';
    end = std::to_chars(end, digits + sizeof digits, random).ptr;
  }
  text.assign(digits, end);
}

std::string TWebSessionIDApp::GetSessionPart() {
  // In random mode the cookie and robot cases are left to RandomSession, which may still return a
  // suffix for a cookie session.
  if (session_ > 0) {
    if (randomMode_) return RandomSession();
    if (sessionInCookie_ || IsRobotSession()) return {};
    return std::to_string(session_);
  }
  if (DynamicPage()) return {};
  // Pages made outside a live request: the request that serves the file
  // later puts its own session in.
  return randomMode_ ? "%=RandomSession=%" : "%=Session=%";
}

// ---- Export mode of the current page -------------------------------------------

bool TWebSessionIDApp::PageInExportMode() const {
  const TWebPageInterface* page = CurrentPage();
  return page != nullptr && page->PageMode() == TWebPageMode::pmExport;
}

// Switching off sets the dynamic mode, whatever mode the page had before; without a current page
// nothing happens.
void TWebSessionIDApp::SetPageInExportMode(bool on) {
  if (TWebPageInterface* page = CurrentPage())
    page->SetPageMode(on ? TWebPageMode::pmExport : TWebPageMode::pmDynamic);
}

}  // namespace tralvo
