/*
 * Translates an HTTP request into the text an application process gets: a sectioned description of
 * key=value lines with a one-line message header in front. CollectBody fills a form collector from
 * the body; the description takes the collected form lines, and BuildRequestMessage wraps the
 * finished description. What a client sends in headers and URL is filtered for line breaks on its
 * way into the text, because one stray break would start a line of its own. No state is kept here
 * between calls.
 */
#include "runner/RequestMapping.h"

#include <ctime>
#include <optional>

#include "base/TextUtil.h"
#include "runner/FormDecoding.h"
#include "runner/MultipartBody.h"
#include "server/Base64.h"
#include "server/WebDate.h"

namespace tralvo {
namespace {

constexpr std::string_view kCgiVersion = "CGI/1.3a (Win-compatible; Tralvo)";

void Line(std::string& text, std::string_view key, std::string_view value) {
  AppendSafeLineName(text, key);
  text += '=';
  AppendSafeLineValue(text, value);
  text += "\r\n";
}

void Section(std::string& text, std::string_view name) {
  text += '[';
  text += name;
  text += "]\r\n";
}

// These lines go in unchanged, unlike those of Line, so the form content has to arrive already
// free of stray line breaks.
void Lines(std::string& text, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
}

struct BasicCredentials {
  std::string user;
  std::string password;
  bool present = false;
};

// Credentials count as present only when the scheme is Basic, the Base64 decodes and a colon is
// found; otherwise the request simply goes on without them.
BasicCredentials BasicAuthOf(const HeaderList& headers) {
  BasicCredentials credentials;
  const std::string authorization = HeaderValue(headers, "Authorization");
  if (!StartsText("Basic ", authorization)) return credentials;
  const std::optional<std::string> decoded = Base64Decode(Trim(authorization.substr(6)));
  if (!decoded) return credentials;
  // The first colon separates, so a password may hold colons: ann:x:y gives user ann and password
  // x:y.
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return credentials;
  credentials.user = decoded->substr(0, colon);
  credentials.password = decoded->substr(colon + 1);
  credentials.present = true;
  return credentials;
}

// "text/html, image/*;q=0.8" -> the lines "text/html=Yes", "image/*=Yes".
void AcceptLines(std::string& text, const std::string& accept) {
  size_t start = 0;
  while (start < accept.size()) {
    size_t end = accept.find(',', start);
    if (end == std::string::npos) end = accept.size();
    std::string_view type = std::string_view(accept).substr(start, end - start);
    type = TrimView(type.substr(0, type.find(';')));
    if (!type.empty()) Line(text, type, "Yes");
    start = end + 1;
  }
}

// Content type and length already have their own lines in the CGI section, cookies are joined into
// one line later, and the credential headers must not reach the application in raw form.
bool IsCopiedHeader(std::string_view name) {
  return !SameText(name, "Authorization") && !SameText(name, "Proxy-Authorization") &&
         !SameText(name, "Content-Type") && !SameText(name, "Content-Length") &&
         !SameText(name, "Cookie");
}

std::string ServerNameOf(const HttpRequestFacts& facts) {
  std::string host = HeaderValue(facts.headers, "Host");
  if (host.empty()) return facts.serverName;
  // "[::1]:8080" and "name:8080": the port part goes.
  const size_t bracket = host.find(']');
  // The search starts at the bracket to pass over the colons of an IPv6 address: in [::1]:8080 the
  // bracket is at 4 and the colon at 5, which leaves [::1].
  const size_t colon = host.find(':', bracket == std::string::npos ? 0 : bracket);
  if (colon != std::string::npos) host.erase(colon);
  return host;
}

}  // namespace

std::string HeaderValue(const HeaderList& headers, std::string_view name, std::string_view joiner) {
  std::string value;
  bool found = false;
  for (const auto& [key, text] : headers) {
    if (!SameText(key, name)) continue;
    // The flag, rather than value.empty(), decides about the joiner, so an empty first header
    // still counts: an empty one and b give ", b".
    if (found) value += joiner;
    value += text;
    found = true;
  }
  return value;
}

long LocalGmtOffsetSeconds() {
  // Kept per thread and second: the time conversion takes a lock that all
  // worker threads share.
  return LocalOffsetSeconds(std::time(nullptr));
}

std::string BuildRequestDescription(const HttpRequestFacts& facts, const FormContent& form) {
  const BasicCredentials credentials = BasicAuthOf(facts.headers);
  std::string text;
  text.reserve(2048);
  Section(text, "CGI");
  Line(text, "Request Protocol", facts.protocol);
  Line(text, "Request Method", facts.method);
  Line(text, "Executable Path", facts.scriptPath);
  Line(text, "Logical Path", facts.pathInfo);
  Line(text, "Query String", facts.queryString);
  Line(text, "Server Software", facts.serverSoftware);
  Line(text, "Server Name", ServerNameOf(facts));
  Line(text, "Server Port", facts.serverPort);
  Line(text, "Version", kCgiVersion);
  Line(text, "Remote Host", facts.remoteAddress);
  Line(text, "Remote Address", facts.remoteAddress);
  Line(text, "Referer", HeaderValue(facts.headers, "Referer"));
  Line(text, "From", HeaderValue(facts.headers, "From"));
  Line(text, "User Agent", HeaderValue(facts.headers, "User-Agent"));
  Line(text, "Content Type", facts.contentType);
  Line(text, "Content Length", std::to_string(facts.contentLength));
  if (credentials.present) {
    Line(text, "Authenticated Username", credentials.user);
    Line(text, "Authenticated Password", credentials.password);
    Line(text, "Authentication Method", "Basic");
  }

  Section(text, "System");
  Line(text, "GMT Offset", std::to_string(facts.gmtOffsetSeconds));
  Line(text, "Debug Mode", "No");
  Line(text, "Output File", facts.outputName);
  if (!form.contentFile.empty()) Line(text, "Content File", form.contentFile);

  Section(text, "Accept");
  AcceptLines(text, HeaderValue(facts.headers, "Accept"));

  Section(text, "Extra Headers");
  // A client header named like a CGI key adds its line here and not in the CGI section.
  for (const auto& [name, value] : facts.headers) {
    if (IsCopiedHeader(name)) Line(text, name, value);
  }
  if (const std::string cookies = HeaderValue(facts.headers, "Cookie", "; "); !cookies.empty())
    Line(text, "Cookie", cookies);

  Section(text, "Form Literal");
  Lines(text, form.literals);
  Section(text, "Form External");
  Lines(text, form.externals);
  Section(text, "Form File");
  Lines(text, form.files);
  return text;
}

std::string BuildRequestMessage(std::string_view connectId, std::string_view scriptUrl,
                                std::string_view inputName, std::string_view outputName,
                                std::string_view commandLine, std::string_view description) {
  const auto field = [](std::string& text, std::string_view value) {
    for (const char c : value) {
      if (c != '|' && c != '\r' && c != '\n' && c != '\0') text.push_back(c);
    }
    text += '|';
  };
  std::string message;
  // The 8 covers six bars and the closing CR LF.
  message.reserve(kRunnerSenderTag.size() + connectId.size() + scriptUrl.size() + inputName.size() +
                  outputName.size() + commandLine.size() + description.size() + 8);
  message += kRunnerSenderTag;
  message += '|';
  field(message, connectId);
  // This bar leaves the third field empty: connect id 7.1 and script /app begin the message
  // TRALVORUN|7.1||/app|.
  message += '|';
  field(message, scriptUrl);
  field(message, inputName);
  field(message, outputName);
  // Being last on its line, the command line may keep its bars without shifting a field.
  AppendSafeLineValue(message, commandLine);
  message += "\r\n";
  message += description;
  return message;
}

bool CollectBody(std::string_view contentType, std::string_view body, FormCollector& form,
                 size_t maxFields, int* status, std::string* error) {
  const std::string_view mediaType = TrimView(contentType.substr(0, contentType.find(';')));
  if (SameText(mediaType, "application/x-www-form-urlencoded")) {
    bool truncated = false;
    // The parser may return one field more than the limit: with maxFields 3, a body of 5 fields
    // gives at most 4. The surplus field thus still reaches AddField, where a refusal picks 413 or
    // 500.
    const std::vector<FormField> fields = ParseUrlEncoded(body, maxFields + 1, &truncated);
    for (const FormField& field : fields) {
      if (!form.AddField(field.name, field.value)) {
        *status = form.LimitExceeded() ? 413 : 500;
        *error = form.Error();
        return false;
      }
    }
    return true;
  }
  if (SameText(mediaType, "multipart/form-data")) {
    const std::optional<std::string> boundary = MultipartBoundary(contentType);
    if (!boundary) {
      *status = 400;
      *error = "a multipart body without a usable boundary";
      return false;
    }
    std::optional<std::vector<MultipartPart>> parts =
        ParseMultipartBody(body, *boundary, maxFields, error);
    // Too many parts are reported by the parser as well, so that case gives 400 here, not 413.
    if (!parts) {
      *status = 400;
      return false;
    }
    for (const MultipartPart& part : *parts) {
      // A file input left empty arrives with an empty file name and no content; it counts as added
      // but leaves nothing in the form. An empty name with content is still an upload.
      const bool added = part.hasFileName ? (part.fileName.empty() && part.content.empty()) ||
                                                form.AddUpload(part.name, part.fileName,
                                                               part.contentType, part.content)
                                          : form.AddField(part.name, part.content);
      if (!added) {
        *status = form.LimitExceeded() ? 413 : 500;
        *error = form.Error();
        return false;
      }
    }
    return true;
  }
  if (!form.KeepBody(body)) {
    *status = 500;
    *error = form.Error();
    return false;
  }
  return true;
}

}  // namespace tralvo
