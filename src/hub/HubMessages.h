// The messages that reach the hub's mailslot, told apart by their first
// line: hello, goodbye and status of application processes, requests (from
// runners, and those that processes hand back), operator commands and the
// runners' session affinity notes. Formats: docs/formats/hub.md. Pure text
// work; any byte sequence is classified (unknown when nothing fits).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

enum class HubMessageKind {
  kWakeUp,
  kHello,
  kGoodbye,
  kStatus,
  kRequest,
  kOperator,
  kAffinity,
  kUnknown
};

// The figures of a status message's statistics summary.
struct ProcessFigures {
  int64_t tripLast10 = 0;
  int64_t calls = 0;
  int64_t running = 0;  // -1 while the process is suspended
  int64_t exceptions = 0;
  int64_t upTimeMs = 0;
};

struct HubMessage {
  HubMessageKind kind = HubMessageKind::kUnknown;
  std::string handle;  // hello, goodbye, status: the process's window handle (or its AppID)
  std::string appId;   // status
  ProcessFigures figures;
  std::vector<std::string> fields;  // the first line cut at "|" (empty for a request)
};

HubMessage ClassifyHubMessage(std::string_view message);

// The first line (up to CR LF or LF) cut at every "|".
std::vector<std::string> FirstLineFields(std::string_view message);

// The mailslot of a process: "\\.\mailslot\WebApp." + handle.
std::string ProcessMailslot(std::string_view handle);

// A request message: the six fields of its first line, the command line
// (the rest of that line) and the request description after CR LF.
struct RequestLine {
  std::string sender;
  std::string connectId;
  std::string unused;
  std::string scriptUrl;
  std::string inputName;
  std::string outputName;
  std::string commandLine;
  std::string description;
};

std::optional<RequestLine> ParseRequestLine(std::string_view message);
// The message again, with whatever changed.
std::string ComposeRequest(const RequestLine& line);

// The same split without copies: views into the message.
struct RequestLineView {
  std::string_view sender;
  std::string_view connectId;
  std::string_view unused;
  std::string_view scriptUrl;
  std::string_view inputName;
  std::string_view outputName;
  std::string_view commandLine;
  std::string_view description;
  bool hasLineEnd = false;  // the first line ends with CR LF
};

std::optional<RequestLineView> SplitRequestLine(std::string_view message);
// ComposeRequest of the split message with another command line.
std::string ComposeRequest(const RequestLineView& line, std::string_view commandLine);

}  // namespace tralvo
