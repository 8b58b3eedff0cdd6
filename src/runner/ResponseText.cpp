/*
 * Turns the text of an application's answer into a RunnerResponse, and builds the small pages a
 * runner answers with itself. Both parse functions rely on ReadResponseHead, which fills in what
 * stands before the body and returns the body's offset. The head is read in a fixed order: connect
 * line, handle line, then either a sendfile line, which ends the reading, or a status line and
 * header lines. The helpers pass views into the caller's text, while the response holds its own
 * strings.
 */
#include "runner/ResponseText.h"

#include <charconv>

#include "base/TextUtil.h"
#include "server/HtmlText.h"

namespace tralvo {
namespace {

// Limits only the lines stored in `headers`; further ones are skipped without failing the
// response, and Location, Content-Type and Status still count after that.
constexpr size_t kMostHeaderLines = 200;

// The next line of `text` from *at (without its CR LF or LF); *at moves past it.
std::string_view NextLine(std::string_view text, size_t* at) {
  const size_t start = *at;
  size_t end = text.find('\n', start);
  // A last line without LF is returned too: "a\r\nb" gives "a" with *at 3, then "b" with *at 4. An
  // empty result may be a blank line or the end of the text, so loops test *at against the size.
  if (end == std::string_view::npos) {
    *at = text.size();
    end = text.size();
  } else {
    *at = end + 1;
  }
  std::string_view line = text.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "200 OK" -> 200 and "OK"; false when no three-digit code comes first.
bool ReadStatus(std::string_view rest, int* status, std::string* reason) {
  rest = TrimView(rest);
  if (rest.size() < 3) return false;
  int code = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + 3, code);
  // All three characters must be digits of the code: "20x" stops after two and is refused. The
  // outputs are set only on success, so a bad Status header leaves the earlier status in place.
  if (error != std::errc() || end != rest.data() + 3 || code < 100 || code > 599) return false;
  *status = code;
  *reason = Trim(rest.substr(3));
  return true;
}

// "HTTP/1.0 200 OK", "HTTP/1.0: 200 OK", "http/1.1 404 Not Found".
bool ReadHttpStatusLine(std::string_view line, int* status, std::string* reason) {
  if (!StartsText("HTTP/", line)) return false;
  // The version ends at the first space or colon, so "HTTP/1.0: 200 OK" leaves ": 200 OK", and the
  // loop below strips that to "200 OK".
  const size_t versionEnd = line.find_first_of(" :");
  if (versionEnd == std::string_view::npos) return false;
  std::string_view rest = line.substr(versionEnd);
  while (!rest.empty() && (rest.front() == ':' || rest.front() == ' ')) rest.remove_prefix(1);
  return ReadStatus(rest, status, reason);
}

// Splits at the first colon only, so a URL in the value keeps its own. The outputs may be written
// even when the name is then refused; use them only after true.
bool SplitHeader(std::string_view line, std::string_view* name, std::string_view* value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  *name = line.substr(0, colon);
  *value = TrimView(line.substr(colon + 1));
  return IsHeaderToken(*name);
}

std::string HeaderText(std::string_view value) {
  std::string clean;
  for (const char c : value) {
    // Without this a stray CR inside a value could reach the answer's header block. The cast keeps
    // bytes from 0x80 up, which are negative where char is signed.
    if (c == '\t' || static_cast<unsigned char>(c) >= ' ') clean.push_back(c);
  }
  return clean;
}

// These names describe the length or the connection of a single hop, so passing them on could
// contradict the answer they end up in.
bool IsDroppedHeader(std::string_view name) {
  for (const char* dropped : {"Content-Length", "Connection", "Keep-Alive", "Transfer-Encoding",
                              "Upgrade", "Proxy-Connection", "TE", "Trailer"}) {
    if (SameText(name, dropped)) return true;
  }
  return false;
}

void ReadHeaderLine(std::string_view name, std::string_view value, RunnerResponse* response) {
  if (SameText(name, "Location")) {
    response->location = HeaderText(value);
    // A redirect needs a 3xx status, so a plain 200 becomes 302, while "HTTP/1.0 301 Moved" keeps
    // its 301. A Status header that follows still replaces the 302, for example with 303.
    if (response->status == 200) {
      response->status = 302;
      response->reason = "Found";
    }
  } else if (SameText(name, "Content-Type")) {
    response->contentType = HeaderText(value);
  } else if (SameText(name, "Status")) {
    ReadStatus(value, &response->status, &response->reason);
  } else if (!IsDroppedHeader(name) && response->headers.size() < kMostHeaderLines) {
    // Repeated names are kept as separate entries in their order, whereas a second Location or
    // Content-Type replaces the first.
    response->headers.emplace_back(std::string(name), HeaderText(value));
  }
}

}  // namespace

bool IsHeaderToken(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    // Plain character ranges keep the test independent of the locale; spaces, control characters
    // and bytes above 127 fail.
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

std::optional<std::string_view> ConnectIdOf(std::string_view response) {
  constexpr std::string_view kTag = "CONNECT: ";
  // The match is exact, case included. The result is a view into `response` and lives only as long
  // as that buffer; for "CONNECT: 42\r\n" it is "42".
  if (response.substr(0, kTag.size()) != kTag) return std::nullopt;
  const size_t end = response.find_first_of("\r\n");
  return response.substr(kTag.size(),
                         (end == std::string_view::npos ? response.size() : end) - kTag.size());
}

// The id must hold no CR or LF, because ConnectIdOf ends it at the first of them.
std::string TaggedWithConnectId(std::string_view connectId, std::string_view response) {
  std::string tagged = "CONNECT: ";
  tagged.append(connectId);
  tagged += "\r\n";
  tagged.append(response);
  return tagged;
}

namespace {

constexpr size_t kNoBody = std::string_view::npos;

// Reads everything before the body into *response; the offset of the body
// in `whole`, kNoBody for a SENDFILE response.
size_t ReadResponseHead(std::string_view whole, RunnerResponse* response) {
  std::string_view text = whole;
  size_t at = 0;
  if (ConnectIdOf(text)) {
    NextLine(text, &at);
    text.remove_prefix(at);
    // `at` counts from the start of `text`, so it goes back to 0 whenever the front of `text` is
    // cut off.
    at = 0;
  }
  if (StartsText("HANDLE: ", text)) {
    response->handleTag = Trim(NextLine(text, &at).substr(8));
    text.remove_prefix(at);
    at = 0;
  }
  // Callers cut the body out of `whole`, so the prefix lines removed so far are added back: after
  // "HANDLE: a=1\r\n" this is 13.
  const size_t textStart = whole.size() - text.size();
  if (StartsText("SENDFILE: ", text)) {
    std::string file = Trim(NextLine(text, &at).substr(10));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
      file = file.substr(1, file.size() - 2);
    response->sendFile = std::move(file);
    return kNoBody;
  }

  // A status line, or header lines straight away (CGI style), or no header
  // block at all (a bare body).
  size_t probe = 0;
  // Read with a separate offset because, without a status line, this line is itself a header and
  // the loop below has to read it again.
  const std::string_view first = NextLine(text, &probe);
  std::string_view name;
  std::string_view value;
  if (ReadHttpStatusLine(first, &response->status, &response->reason)) {
    at = probe;
  } else {
    const bool hasBlankLine = text.find("\n\r\n") != std::string_view::npos ||
                              text.find("\n\n") != std::string_view::npos;
    // A colon alone does not make a header: the bare body "Note: hello" has no blank line after
    // it, so it is returned whole with the default status 200.
    if (!SplitHeader(first, &name, &value) || !hasBlankLine) return textStart;
  }
  // Lines that are not headers are skipped and do not start the body; only a blank line does.
  // After a status line with no blank line following, the whole text is head and the body is
  // empty.
  while (at < text.size()) {
    const std::string_view line = NextLine(text, &at);
    if (line.empty()) break;
    if (SplitHeader(line, &name, &value)) ReadHeaderLine(name, value, response);
  }
  // Covers a status given as a bare number, such as "HTTP/1.0 404".
  if (response->reason.empty()) response->reason = std::string(ReasonPhrase(response->status));
  // For "HTTP/1.0 200 OK\r\n\r\nHi" the status line ends at 17 and the blank line at 19, where the
  // body starts.
  return textStart + std::min(at, text.size());
}

}  // namespace

RunnerResponse ParseResponseText(std::string_view text) {
  RunnerResponse response;
  const size_t body = ReadResponseHead(text, &response);
  if (body != kNoBody) response.body = std::string(text.substr(body));
  return response;
}

RunnerResponse ParseResponseTextMoved(std::string&& text) {
  RunnerResponse response;
  const size_t body = ReadResponseHead(text, &response);
  if (body != kNoBody) {
    // The head fields are copies, so moving the bytes within `text` does not disturb them.
    text.erase(0, body);
    response.body = std::move(text);
  }
  return response;
}

// The views point at string literals and stay valid for the whole run.
std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Unknown";
  }
}

RunnerResponse PlainPage(int status, std::string_view message) {
  RunnerResponse response;
  response.status = status;
  response.reason = std::string(ReasonPhrase(status));
  response.contentType = "text/html";
  const std::string title = std::to_string(status) + " " + response.reason;
  // The message is encoded so that markup characters in it show as text; the title consists of a
  // number and a fixed phrase.
  response.body = "<HTML>\r\n<HEAD>\r\n<TITLE>" + title + "</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<H2>" +
                  title + "</H2>\r\n<p>" + HtmlEncode(std::string(message), 0) +
                  "</p>\r\n</BODY>\r\n</HTML>\r\n";
  return response;
}

}  // namespace tralvo
