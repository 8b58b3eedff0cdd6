/*
 * Sorts messages by the first field and the field count of their first line, and takes requests
 * apart and joins them again. ClassifyHubMessage returns early for a common request without
 * copying its fields, which leaves the cutting to SplitRequestLine or, with copies,
 * ParseRequestLine; the two ComposeRequest functions are the way back. No state is shared. The
 * views of a split request point into the caller's message, so that text must stay alive and
 * unchanged while they are used.
 */
#include "hub/HubMessages.h"

#include <algorithm>
#include <charconv>

#include "base/TextUtil.h"
#include "hublink/apicall.h"

namespace tralvo {
namespace {

// The highest field a status is read for is f[9], so ten fields must be there before any is
// touched.
constexpr size_t kStatusFieldCount = 10;
// Six fields and the command line, which means at least six dividers.
constexpr size_t kRequestFieldCount = 7;

// The whole trimmed text must be a number: "-1" is read, while "", "12x" and a value too large for
// 64 bits give the fallback.
int64_t NumberOr(std::string_view text, int64_t fallback) {
  text = TrimView(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// Without a line feed the whole message is the line. One CR at its end is dropped either way.
std::string_view FirstLine(std::string_view message) {
  const size_t end = message.find('\n');
  std::string_view line = message.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// "\\.\mailslot\WebApp.4711" or "4711" -> "4711".
std::string HandleOf(std::string_view name) {
  const size_t at = FindText(name, "\\mailslot\\WebApp.");
  // The text searched for is 17 characters long, so the cut ends right before the handle; the two
  // must change together.
  if (at != std::string_view::npos) name.remove_prefix(at + 17);
  return std::string(name);
}

}  // namespace

// Gives at least one field, even for an empty line, so callers may read f[0] unasked. Empty fields
// are kept: "a||b" gives "a", "" and "b".
std::vector<std::string> FirstLineFields(std::string_view message) {
  const std::string_view line = FirstLine(message);
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t bar = line.find('|', start);
    fields.emplace_back(line.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return fields;
}

std::string ProcessMailslot(std::string_view handle) {
  return std::string(kMailslotPrefix) + "WebApp." + std::string(handle);
}

HubMessage ClassifyHubMessage(std::string_view message) {
  HubMessage result;
  if (message.empty()) {
    result.kind = HubMessageKind::kWakeUp;
    return result;
  }
  // A request, the common message, is told by its first field and its
  // count of dividers; its router splits it itself.
  const std::string_view line = FirstLine(message);
  const std::string_view first = line.substr(0, line.find('|'));
  // The four words are ruled out first because a status has ten fields and would pass the count
  // too. More than seven fields are fine, as a command line may contain "|" itself.
  if (first != "CMD" && first != "API" && first != "ADM" && first != "RUN" &&
      static_cast<size_t>(std::count(line.begin(), line.end(), '|')) + 1 >= kRequestFieldCount) {
    result.kind = HubMessageKind::kRequest;
    return result;
  }
  result.fields = FirstLineFields(message);
  const std::vector<std::string>& f = result.fields;
  if (f[0] == "CMD" || f[0] == "API") {
    if (f.size() == 4 && (f[3] == "HELO" || f[3] == "EXIT")) {
      result.kind = f[3] == "HELO" ? HubMessageKind::kHello : HubMessageKind::kGoodbye;
      result.handle = HandleOf(f[2]);
    } else if (f.size() >= kStatusFieldCount && f[0] == "CMD") {
      result.kind = HubMessageKind::kStatus;
      result.handle = HandleOf(f[2]);
      result.appId = f[3];
      result.figures.tripLast10 = NumberOr(f[4], 0);
      result.figures.calls = NumberOr(f[5], 0);
      result.figures.running = NumberOr(f[6], 0);
      result.figures.exceptions = NumberOr(f[8], 0);
      result.figures.upTimeMs = NumberOr(f[9], 0);
    }
    // Without a handle there is no process to apply the message to, so even a well-formed hello
    // ends up unknown.
    if (result.handle.empty()) result.kind = HubMessageKind::kUnknown;
    return result;
  }
  if (f[0] == "ADM" && f.size() >= 3) {
    result.kind = HubMessageKind::kOperator;
  } else if (f[0] == "RUN" && f.size() >= 3 && f[1] == "AFFINITY") {
    result.kind = HubMessageKind::kAffinity;
  } else if (f.size() >= kRequestFieldCount) {
    // Of the lines that get this far, only a RUN line whose second field is not AFFINITY can have
    // seven fields.
    result.kind = HubMessageKind::kRequest;
  }
  return result;
}

// Only CR LF ends the line here; without it the whole message is the line and the description is
// empty. Fewer than six dividers give nullopt.
std::optional<RequestLineView> SplitRequestLine(std::string_view message) {
  size_t lineEnd = message.find("\r\n");
  RequestLineView request;
  request.hasLineEnd = lineEnd != std::string_view::npos;
  const size_t bodyStart = request.hasLineEnd ? lineEnd + 2 : message.size();
  if (!request.hasLineEnd) lineEnd = message.size();
  const std::string_view line = message.substr(0, lineEnd);
  std::string_view* const fields[] = {&request.sender,    &request.connectId, &request.unused,
                                      &request.scriptUrl, &request.inputName, &request.outputName};
  size_t start = 0;
  for (std::string_view* field : fields) {
    const size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return std::nullopt;
    *field = line.substr(start, bar - start);
    start = bar + 1;
  }
  // Later dividers stay in the command line: "s|c|u|/p|in|out|a|b" gives the command line "a|b".
  request.commandLine = line.substr(start);
  request.description = message.substr(bodyStart);
  return request;
}

// Copies every view, so the result may outlive the message.
std::optional<RequestLine> ParseRequestLine(std::string_view message) {
  const std::optional<RequestLineView> view = SplitRequestLine(message);
  if (!view) return std::nullopt;
  RequestLine request;
  request.sender = std::string(view->sender);
  request.connectId = std::string(view->connectId);
  request.unused = std::string(view->unused);
  request.scriptUrl = std::string(view->scriptUrl);
  request.inputName = std::string(view->inputName);
  request.outputName = std::string(view->outputName);
  request.commandLine = std::string(view->commandLine);
  request.description = std::string(view->description);
  return request;
}

std::string ComposeRequest(const RequestLine& line) {
  std::string message = line.sender + "|" + line.connectId + "|" + line.unused + "|" +
                        line.scriptUrl + "|" + line.inputName + "|" + line.outputName + "|" +
                        line.commandLine + "\r\n";
  message += line.description;
  return message;
}

// Needs a view made by SplitRequestLine: the head is measured from the start of the sender to the
// start of the command line, which works only when both lie in the same message. It includes the
// sixth divider. CR LF is written even if the message had none.
std::string ComposeRequest(const RequestLineView& line, std::string_view commandLine) {
  // The fields up to the command line stand in the message as they are.
  const std::string_view head(line.sender.data(),
                              static_cast<size_t>(line.commandLine.data() - line.sender.data()));
  std::string message;
  message.reserve(head.size() + commandLine.size() + 2 + line.description.size());
  message += head;
  message += commandLine;
  message += "\r\n";
  message += line.description;
  return message;
}

}  // namespace tralvo
