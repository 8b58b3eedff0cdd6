// multipart/form-data bodies as a CGI runner reads them from standard
// input: the boundary of the content type and the parts of a whole body.
// Pure text work over the caller's bytes; a broken body is an error, never
// a crash. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

struct MultipartPart {
  std::string name;          // form field name of Content-Disposition
  std::string fileName;      // filename parameter; empty for a plain field
  bool hasFileName = false;  // a filename parameter was there (even empty)
  std::string contentType;   // Content-Type of the part; empty when none
  std::string_view content;  // points into the body
};

// The boundary parameter of a "multipart/form-data; boundary=..." content
// type (quotes removed); nullopt when the type is not multipart/form-data or
// the boundary is missing, empty or longer than 70 characters.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

// The value of parameter `name` in a header value such as
// `form-data; name="a"; filename="b.txt"` (quotes removed, \" read as a quote, other backslashes
// kept); nullopt when absent.
std::optional<std::string> HeaderParameter(std::string_view headerValue, std::string_view name);

// Splits a body into its parts. Fails (nullopt, *error says why) when the
// first boundary, a part's header end or the closing boundary is missing,
// or when there are more than maxParts parts.
std::optional<std::vector<MultipartPart>> ParseMultipartBody(std::string_view body,
                                                             std::string_view boundary,
                                                             size_t maxParts, std::string* error);

}  // namespace tralvo
