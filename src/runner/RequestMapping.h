// From an HTTP request (as the HTTP runner or a CGI environment sees it) to
// the request description text and the request message that goes through
// the hub to an application process. Layout of the text:
// docs/formats/request-description.md; of the message:
// docs/formats/mailslot-messages.md and docs/formats/hub.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/FormCollector.h"

namespace tralvo {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequestFacts {
  std::string method = "GET";
  std::string protocol = "HTTP/1.1";
  std::string scriptPath;   // becomes "Executable Path"; links of the pages start with it
  std::string pathInfo;     // the URL path after the script path
  std::string queryString;  // raw, as it came
  std::string serverName;
  std::string serverPort;
  std::string remoteAddress;
  std::string serverSoftware;
  std::string contentType;
  uint64_t contentLength = 0;
  HeaderList headers;         // as they came, in order
  std::string outputName;     // where the response is expected
  long gmtOffsetSeconds = 0;  // seconds to add to GMT to reach local time
};

// The sender tag of our runners' request messages.
inline constexpr std::string_view kRunnerSenderTag = "TRALVORUN";

// The header value of `name` (ignoring case); the values of repeated
// headers joined with `joiner`; empty when absent.
std::string HeaderValue(const HeaderList& headers, std::string_view name,
                        std::string_view joiner = ", ");

// The whole request description. Every value is made safe for its line:
// no CR, LF or NUL reaches a line, no name starts a section. The password
// of Basic authentication goes only into "Authenticated Password"; the
// Authorization header itself is not copied.
std::string BuildRequestDescription(const HttpRequestFacts& facts, const FormContent& form);

// "TRALVORUN|connectId||scriptUrl|inputName|outputName|commandLine" CR LF
// description. Bars, CR and LF are removed from the first six fields (they
// would shift the fields), CR and LF from the command line.
std::string BuildRequestMessage(std::string_view connectId, std::string_view scriptUrl,
                                std::string_view inputName, std::string_view outputName,
                                std::string_view commandLine, std::string_view description);

// Fills `form` from the body of a request: URL-encoded fields, multipart
// parts (fields and uploads), or any other body kept whole as the content
// file. False (with *error, *status 400 or 413) for a broken multipart body
// or too many fields.
bool CollectBody(std::string_view contentType, std::string_view body, FormCollector& form,
                 size_t maxFields, int* status, std::string* error);

// The local time zone's offset: seconds to add to GMT to reach local time.
long LocalGmtOffsetSeconds();

}  // namespace tralvo
