// The text pieces shared by the form-control builders.
#include <cctype>

#include "macros/FormControlsInternal.h"
#include "production/WebSend.h"
#include "server/HtmlText.h"
#include "server/RequestDescription.h"
#include "server/webserv.h"

namespace tralvo::detail {

// The final resize lets callers index all `count` parts unchecked: "city,20" cut in 3 gives
// "city", "20" and an empty part, while "a,b,c" cut in 2 gives "a" and "b,c". The parts point into
// p1.
std::vector<std::string_view> FormParts(std::string_view p1, size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t comma = p1.find(',');
    if (comma == std::string_view::npos) break;
    parts.push_back(p1.substr(0, comma));
    p1.remove_prefix(comma + 1);
  }
  parts.push_back(p1);
  parts.resize(count);
  return parts;
}

// Adds its blank even when rest already begins with one, unlike RestJoined.
std::string RestAppended(std::string_view rest) {
  return rest.empty() ? std::string() : " " + std::string(rest);
}

std::string RestJoined(std::string_view rest) {
  if (rest.empty()) return {};
  if (rest.size() > 1 && rest.front() == ' ') return std::string(rest);
  return " " + std::string(rest);
}

std::string NameAttribute(std::string_view name) {
  return "name=\"" + std::string(name) + "\"";
}

std::string BareOrQuoted(std::string_view value) {
  bool bare = !value.empty();
  // The cast matters because isalnum is undefined for negative char values, which bytes above 127
  // can be. An empty value is not bare and comes out as a pair of quotes.
  for (const char c : value) bare = bare && std::isalnum(static_cast<unsigned char>(c)) != 0;
  return bare ? std::string(value) : "\"" + HtmlEncode(value, 0) + "\"";
}

std::string CommaLines(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the pair counts: a lone CR or LF is copied unchanged, also a CR at the very end.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      result += ',';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::vector<FormOption> FormOptions(std::string_view list) {
  std::vector<FormOption> options;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    // The first dash divides the item, so "1-A-B" has value "1" and label "A-B". Both are views
    // into the caller's list.
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos)
      options.push_back({item, item});
    else
      options.push_back({item.substr(0, dash), item.substr(dash + 1)});
  }
  return options;
}

std::string LiteralOf(TWebOutputApp& app, std::string_view name) {
  const TWebValueList* literals = app.SessionLiterals();
  return literals == nullptr ? std::string() : literals->ValueOf(name);
}

std::string EncodedValue(TWebOutputApp& app, std::string_view text) {
  std::string encoded = HtmlEncode(text, 0);
  const TWebServer* server = app.WebServer();
  // Without a server object the text is encoded only.
  if (server != nullptr && server->AdjustForMacros()) encoded = AdjustForMacros(encoded);
  return encoded;
}

}  // namespace tralvo::detail
