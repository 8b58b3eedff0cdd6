/*
 * Takes a runner's query string apart into its fields and works out which field is which when the
 * AppID was left out. Parsing splits at the dividers, strips the "-" and "!" flags, and then uses
 * the numbers it finds to decide whether the fields have to move by one place.
 */
#include "sessions/QueryString.h"

#include <charconv>
#include <limits>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

struct Split {
  std::string_view before;
  std::string_view after;
  bool found;
};

Split SplitAt(std::string_view text, char divider) {
  const size_t at = text.find(divider);
  if (at == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, at), text.substr(at + 1), true};
}

// Session numbers are 32-bit integers, as the session files and their
// names know them; anything larger is junk, not a session.
std::optional<int64_t> IntegerOf(std::string_view text) {
  // from_chars accepts neither blanks nor a leading plus, so both are taken off first.
  text = TrimView(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up: "12x" stops before the "x" and is refused, as is a number
  // beyond 32 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

}  // namespace

std::string QueryFields::Normalised() const {
  return appId + ":" + pageId + ":" + sessionText + ":" + command;
}

std::optional<int64_t> SessionNumberOf(std::string_view sessionText) {
  return IntegerOf(SplitAt(sessionText, '.').before);
}

QueryFields ParseQueryString(std::string_view query, std::string_view defaultAppId) {
  QueryFields fields;
  // A copy, since slashes may be rewritten in it. The views taken below point into it, so it must
  // not change after the final split.
  std::string text(query);
  Split first = SplitAt(text, ':');
  if (!first.found) {
    for (char& c : text)
      if (c == '/') c = ':';
    first = SplitAt(text, ':');
  }

  std::string_view appPart = first.before;
  if (!appPart.empty() && appPart.front() == '-') {
    appPart.remove_prefix(1);
    fields.hiddenHandle = true;
  }
  // Also reached by a lone "-", which hides the handle of the default AppID.
  if (appPart.empty()) appPart = defaultAppId;
  const Split app = SplitAt(appPart, '.');
  fields.appId = std::string(app.before);
  fields.handle = std::string(app.after);

  const Split page = SplitAt(first.after, ':');
  const Split session = SplitAt(page.after, ':');
  fields.pageId = std::string(page.before);
  std::string sessionText(session.before);
  fields.command = std::string(session.after);

  if (!sessionText.empty() && sessionText.front() == '!') {
    sessionText.erase(0, 1);
    fields.newSession = true;
  }

  // -1 stands for "no number here".
  int64_t number = SessionNumberOf(sessionText).value_or(-1);
  const std::optional<int64_t> pageNumber = IntegerOf(SplitAt(fields.pageId, '.').before);
  // "Menu:12:Show:x" was first read as AppID "Menu", page "12" and session "Show". As "Show" is no
  // number but "12" is, the page becomes "Menu", the session 12 and the command "Show:x".
  if (number == -1 && pageNumber && *pageNumber >= 0) {
    // No AppID in the URL: page:session[:command]. The first field is the
    // page (dots included), and the command keeps everything after the
    // second divider.
    std::string command = sessionText;
    if (session.found) command += ":" + fields.command;
    sessionText = fields.pageId;
    fields.pageId = fields.handle.empty() ? fields.appId : fields.appId + "." + fields.handle;
    fields.appId.clear();
    fields.handle.clear();
    fields.command = std::move(command);
    number = SessionNumberOf(sessionText).value_or(-1);
  }

  // Zero asks for a new session too but stays in sessionText as "0", while a negative number
  // leaves it empty.
  if (number <= 0) fields.newSession = true;
  fields.sessionText = number < 0 ? std::string() : std::to_string(number);
  return fields;
}

}  // namespace tralvo
