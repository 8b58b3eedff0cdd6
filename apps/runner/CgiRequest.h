// The CGI side of tralvo-runner: the request a web server describes in the
// environment and on standard input, and the answer in the CGI response
// form on standard output.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "runner/RequestMapping.h"
#include "runner/ResponseText.h"

namespace tralvo {

using Environment = std::map<std::string, std::string>;

// The process's environment.
Environment ProcessEnvironment();

// The request facts of a CGI environment: method, script name, path info,
// query string, server and remote values, content type and length, and
// every HTTP_* variable as a header ("HTTP_USER_AGENT" -> "User-Agent").
HttpRequestFacts CgiFacts(const Environment& environment);

// "Status: 200 OK", the headers, Content-Type, Location and Content-Length,
// an empty line and the body (none for HEAD).
std::string CgiResponseText(const RunnerResponse& response, bool headRequest);

// Reads exactly `length` bytes of standard input; false when it ends early.
bool ReadBody(std::FILE* input, size_t length, std::string* body);

}  // namespace tralvo
