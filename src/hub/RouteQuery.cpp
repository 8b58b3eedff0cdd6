/*
 * Splits a request's command line into its routing fields, writes such a line back with a given
 * session number, and finds a session number among the request's cookies. Parsing works on views
 * that CutAt shortens from the front, so the order of the cuts decides which field is which.
 * Nothing is kept between calls.
 */
#include "hub/RouteQuery.h"

#include <algorithm>
#include <charconv>

#include "base/TextUtil.h"
#include "server/RequestDescription.h"

namespace tralvo {
namespace {

// The integer before the first "." with blanks trimmed; nullopt for junk.
std::optional<int64_t> LeadingNumber(std::string_view text) {
  // Without a "." find gives npos and substr keeps the whole text. "12.7" yields 12, while ".5"
  // leaves nothing and yields nullopt.
  text = TrimView(text.substr(0, text.find('.')));
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the text: "55x" stops early and counts as junk, as does a value too large
  // for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Cuts `text` at the first `divider`: the part before, and the rest after it.
std::string_view CutAt(std::string_view& text, char divider) {
  const size_t at = text.find(divider);
  const std::string_view before = text.substr(0, at);
  // Without a divider the whole text is the part before and the rest becomes empty, so missing
  // fields come out empty.
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return before;
}

}  // namespace

RouteQuery ParseRouteQuery(std::string_view commandLine, std::string_view defaultAppId) {
  std::string text(commandLine);
  // Slashes divide only when there is no colon: "APP/PAGE/55" reads like "APP:PAGE:55", but
  // "APP:PAGE:55:a/b" keeps its slash in the command.
  if (text.find(':') == std::string::npos) std::replace(text.begin(), text.end(), '/', ':');
  std::string_view rest = text;
  std::string appField(CutAt(rest, ':'));
  std::string pageId(CutAt(rest, ':'));
  std::string sessionText(CutAt(rest, ':'));
  std::string command(rest);

  RouteQuery query;
  if (!appField.empty() && appField.front() == '-') {
    appField.erase(0, 1);
    query.hiddenHandle = true;
  }
  std::optional<int64_t> number = LeadingNumber(
      !sessionText.empty() && sessionText.front() == '!' ? sessionText.substr(1) : sessionText);
  // "PAGE:55:x": no AppID, the fields move one place.
  if (!number && LeadingNumber(pageId).value_or(-1) >= 0) {
    // Moved from the last field to the first, as each assignment overwrites what the one before it
    // has read. "PAGE:55:x" ends as page "PAGE", session 55 and command "x".
    command = sessionText;
    sessionText = pageId;
    pageId = appField;
    appField.clear();
    number = LeadingNumber(sessionText);
  }
  // The mark counts even without a number: "APP:PAGE:!" asks for a new session with session 0.
  if (!sessionText.empty() && sessionText.front() == '!') query.newSession = true;
  if (appField.empty()) appField = std::string(defaultAppId);
  // Split after the default is filled in, so a default AppID may carry a handle too.
  const size_t dot = appField.find('.');
  query.appId = appField.substr(0, dot);
  if (dot != std::string::npos) query.handle = appField.substr(dot + 1);
  query.pageId = std::move(pageId);
  query.session = number.value_or(0) > 0 ? *number : 0;
  query.command = std::move(command);
  return query;
}

// The number and the mark come from the arguments, not from query.session or query.newSession. A
// hidden handle H1 of APP, page PAGE and a fresh 55 give "-APP.H1:PAGE:!55".
std::string ComposeCommandLine(const RouteQuery& query, int64_t session, bool fresh) {
  std::string line = query.hiddenHandle ? "-" : "";
  line += query.appId;
  if (!query.handle.empty()) line += "." + query.handle;
  line += ":" + query.pageId + ":" + (fresh ? "!" : "") + std::to_string(session);
  if (!query.command.empty()) line += ":" + query.command;
  return line;
}

std::optional<int64_t> SessionCookieNumber(std::string_view description) {
  const TRequestDescription request(description);
  const std::string_view headers = request.Section("Extra Headers");
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t separator = line.find_first_of("=:");
    if (separator == std::string_view::npos ||
        !SameText(TrimView(line.substr(0, separator)), "Cookie"))
      continue;
    std::string_view cookies = line.substr(separator + 1);
    // CutAt takes one cookie off in each round, so a junk value does not end the search:
    // "Session=abc; Session=55" returns 55.
    while (!cookies.empty()) {
      const std::string_view piece = TrimView(CutAt(cookies, ';'));
      const size_t equals = piece.find('=');
      if (equals == std::string_view::npos ||
          !SameText(TrimView(piece.substr(0, equals)), "Session"))
        continue;
      const std::string_view value = TrimView(piece.substr(equals + 1));
      int64_t number = 0;
      const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (error == std::errc() && at == value.data() + value.size() && number > 0) return number;
    }
  }
  return std::nullopt;
}

}  // namespace tralvo
