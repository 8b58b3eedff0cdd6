/*
 * Translates between the CGI convention and the runner's request and response types.
 * ProcessEnvironment copies the environment into a map, CgiFacts reads the request from that map,
 * and CgiResponseText writes the reply as headers, a blank line and the body. The request body is
 * not among the facts; ReadBody takes it from a stream, given its length.
 */
#include "CgiRequest.h"

#include <cstdlib>

#include "base/TextUtil.h"
#include "runner/FormCollector.h"

extern char** environ;

namespace tralvo {
namespace {

std::string ValueOf(const Environment& environment, const std::string& name) {
  const auto found = environment.find(name);
  return found == environment.end() ? std::string() : found->second;
}

// "USER_AGENT" -> "User-Agent".
std::string HeaderName(std::string_view variable) {
  std::string name;
  bool startOfWord = true;
  for (const char c : variable) {
    if (c == '_') {
      name.push_back('-');
      startOfWord = true;
    } else {
      name.push_back(startOfWord ? UpCase(c) : LowCase(c));
      startOfWord = false;
    }
  }
  return name;
}

}  // namespace

Environment ProcessEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    // Splits at the first "=", so "QUERY_STRING=a=b" keeps the value "a=b"; an entry without one
    // is left out.
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return environment;
}

HttpRequestFacts CgiFacts(const Environment& environment) {
  HttpRequestFacts facts;
  facts.method = ValueOf(environment, "REQUEST_METHOD");
  if (facts.method.empty()) facts.method = "GET";
  facts.protocol = ValueOf(environment, "SERVER_PROTOCOL");
  facts.scriptPath = ValueOf(environment, "SCRIPT_NAME");
  facts.pathInfo = ValueOf(environment, "PATH_INFO");
  facts.queryString = ValueOf(environment, "QUERY_STRING");
  facts.serverName = ValueOf(environment, "SERVER_NAME");
  facts.serverPort = ValueOf(environment, "SERVER_PORT");
  facts.remoteAddress = ValueOf(environment, "REMOTE_ADDR");
  facts.serverSoftware = ValueOf(environment, "SERVER_SOFTWARE");
  facts.contentType = ValueOf(environment, "CONTENT_TYPE");
  // An absent or non-numeric length becomes 0.
  facts.contentLength = std::strtoull(ValueOf(environment, "CONTENT_LENGTH").c_str(), nullptr, 10);
  for (const auto& [name, value] : environment) {
    // HTTP_USER_AGENT is listed as User-Agent, while a bare "HTTP_" leaves no name and is passed
    // over.
    if (name.rfind("HTTP_", 0) == 0 && name.size() > 5)
      facts.headers.emplace_back(HeaderName(std::string_view(name).substr(5)), value);
  }
  facts.gmtOffsetSeconds = LocalGmtOffsetSeconds();
  return facts;
}

std::string CgiResponseText(const RunnerResponse& response, bool headRequest) {
  std::string text =
      "Status: " + std::to_string(response.status) + " " + SafeLineValue(response.reason) + "\r\n";
  for (const auto& [name, value] : response.headers) {
    // A header whose name is not a token is dropped whole.
    if (IsHeaderToken(name)) text += name + ": " + SafeLineValue(value) + "\r\n";
  }
  text += "Content-Type: " +
          SafeLineValue(response.contentType.empty() ? "text/html" : response.contentType) + "\r\n";
  if (!response.location.empty()) text += "Location: " + SafeLineValue(response.location) + "\r\n";
  // The length is that of the full body even for a HEAD request, which gets the headers alone.
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
  if (!headRequest) text += response.body;
  return text;
}

bool ReadBody(std::FILE* input, size_t length, std::string* body) {
  body->resize(length);
  size_t have = 0;
  // One fread may deliver less than asked, so reading goes on until the length is reached or
  // nothing more comes.
  while (have < length) {
    const size_t got = std::fread(body->data() + have, 1, length - have, input);
    if (got == 0) break;
    have += got;
  }
  // With length 10 and 4 bytes received, the body keeps those 4 and the result is false.
  body->resize(have);
  return have == length;
}

}  // namespace tralvo
