// The response text an application process delivers (through the runner's
// mailslot or an output file), read into what a runner answers the browser
// with: the optional "HANDLE: " line, the status line ("HTTP/1.0 200 OK",
// "HTTP/1.0: 200 OK" or "Status: 200 OK"), header lines, "LOCATION: "
// redirects, a "SENDFILE: " instruction, the body. Layout:
// docs/formats/response.md. Any byte sequence reads; header lines that
// could not stand in an HTTP answer are dropped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runner/RequestMapping.h"

namespace tralvo {

struct RunnerResponse {
  int status = 200;
  std::string reason = "OK";
  HeaderList headers;       // to pass on; no Content-Length, Content-Type or hop-by-hop lines
  std::string contentType;  // empty: text/html
  std::string location;     // a redirect target
  std::string sendFile;     // the file the runner sends instead of a body
  std::string handleTag;    // of the "HANDLE: " line: session "=" window handle
  std::string body;
};

RunnerResponse ParseResponseText(std::string_view text);
// The same for a text the caller gives up: the body keeps its buffer.
RunnerResponse ParseResponseTextMoved(std::string&& text);

// The hub's own answers (no process, a process that ended) start with
// "CONNECT: <connect id>" CR LF: a runner that uses its mailslot for one
// request after another tells an answer meant for an earlier request by it.
// The connect id of such a line; nullopt for an answer without one.
std::optional<std::string_view> ConnectIdOf(std::string_view response);
// `response` with the line in front.
std::string TaggedWithConnectId(std::string_view connectId, std::string_view response);

// The standard reason phrase of a status code ("Not Found"); "Unknown" for others.
std::string_view ReasonPhrase(int status);

// True for a header name made of token characters only (RFC 9110).
bool IsHeaderToken(std::string_view name);

// A runner's own answer: the status and a small HTML page.
RunnerResponse PlainPage(int status, std::string_view message);

}  // namespace tralvo
