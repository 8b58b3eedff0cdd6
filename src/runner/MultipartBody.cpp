/*
 * Splits a multipart/form-data body into parts in one forward walk, from one boundary line to the
 * next. The caller first gets the boundary from the content type, then passes it in with the whole
 * body. Each part's header values are copied into strings, while its content stays a view, so the
 * body must outlive the returned parts. The same parameter reader serves the request's content
 * type and the Content-Disposition of each part. Broken input ends the walk with an error text and
 * no partial result.
 */
#include "runner/MultipartBody.h"

#include "base/TextUtil.h"

namespace tralvo {
namespace {

constexpr size_t kLongestBoundary = 70;

// The media type before any ";", trimmed.
std::string_view MediaType(std::string_view contentType) {
  return TrimView(contentType.substr(0, contentType.find(';')));
}

// One header line "Name: value" of a part; false when it has no ":".
bool SplitHeaderLine(std::string_view line, std::string_view* name, std::string_view* value) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  *name = TrimView(line.substr(0, colon));
  *value = TrimView(line.substr(colon + 1));
  return true;
}

bool ReadPartHeaders(std::string_view headers, MultipartPart* part, std::string* error) {
  size_t start = 0;
  bool sawDisposition = false;
  while (start < headers.size()) {
    size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    // After the last line, end is headers.size(), so start moves past it and the loop stops.
    start = end + 2;
    if (line.empty()) continue;
    std::string_view name;
    std::string_view value;
    // A line without a colon is skipped, not treated as an error; only a missing
    // Content-Disposition fails the part.
    if (!SplitHeaderLine(line, &name, &value)) continue;
    if (SameText(name, "Content-Disposition")) {
      sawDisposition = true;
      part->name = HeaderParameter(value, "name").value_or(std::string());
      if (auto file = HeaderParameter(value, "filename")) {
        part->hasFileName = true;
        part->fileName = std::move(*file);
      }
    } else if (SameText(name, "Content-Type")) {
      part->contentType = std::string(value);
    }
  }
  if (!sawDisposition) *error = "a part has no Content-Disposition";
  return sawDisposition;
}

}  // namespace

std::optional<std::string> MultipartBoundary(std::string_view contentType) {
  if (!SameText(MediaType(contentType), "multipart/form-data")) return std::nullopt;
  std::optional<std::string> boundary = HeaderParameter(contentType, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > kLongestBoundary) return std::nullopt;
  return boundary;
}

std::optional<std::string> HeaderParameter(std::string_view headerValue, std::string_view name) {
  // The text before the first semicolon is the value itself, so the search for parameters starts
  // behind it; a header without a semicolon has none.
  size_t at = headerValue.find(';');
  while (at != std::string_view::npos && at < headerValue.size()) {
    size_t pos = at + 1;
    while (pos < headerValue.size() && (headerValue[pos] == ' ' || headerValue[pos] == '\t')) ++pos;
    const size_t equals = headerValue.find('=', pos);
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = TrimView(headerValue.substr(pos, equals - pos));
    std::string value;
    size_t next = equals + 1;
    if (next < headerValue.size() && headerValue[next] == '"') {
      ++next;
      // A semicolon inside quotes belongs to the value: filename="a;b.txt" yields a;b.txt. The
      // search for the next parameter therefore resumes only from the closing quote.
      while (next < headerValue.size() && headerValue[next] != '"') {
        // Only \" is an escape: old browsers send Windows paths with bare backslashes.
        if (headerValue[next] == '\\' && next + 1 < headerValue.size() &&
            headerValue[next + 1] == '"')
          ++next;
        value.push_back(headerValue[next++]);
      }
      next = headerValue.find(';', next);
    } else {
      const size_t end = headerValue.find(';', next);
      value = Trim(headerValue.substr(next, end == std::string_view::npos ? end : end - next));
      next = end;
    }
    if (SameText(key, name)) return value;
    at = next;
  }
  return std::nullopt;
}

std::optional<std::vector<MultipartPart>> ParseMultipartBody(std::string_view body,
                                                             std::string_view boundary,
                                                             size_t maxParts, std::string* error) {
  const std::string first = "--" + std::string(boundary);
  // The line break before a boundary belongs to the delimiter, so it does not end up in a part's
  // content. Only a boundary at the very start of the body may lack it.
  const std::string delimiter = "\r\n" + first;
  std::vector<MultipartPart> parts;
  size_t at;
  if (body.substr(0, first.size()) == first) {
    at = first.size();
  } else {
    // Text ahead of the first boundary line is skipped.
    const size_t found = body.find(delimiter);
    if (found == std::string_view::npos) {
      *error = "the body has no boundary line";
      return std::nullopt;
    }
    at = found + delimiter.size();
  }
  for (;;) {
    // After a boundary: "--" ends the body, CR LF starts a part.
    if (body.substr(at, 2) == "--") return parts;
    if (body.substr(at, 2) != "\r\n") {
      *error = "a boundary line is followed by junk";
      return std::nullopt;
    }
    at += 2;
    // From the line break before: a part without headers has its empty line at once.
    const size_t headerEnd = body.find("\r\n\r\n", at - 2);
    if (headerEnd == std::string_view::npos) {
      *error = "a part's headers do not end";
      return std::nullopt;
    }
    MultipartPart part;
    // With boundary b and a body starting "--b" CR LF CR LF, at is 5 and headerEnd 3: the headers
    // are empty, and ReadPartHeaders rejects the part for its missing Content-Disposition.
    const std::string_view headers =
        headerEnd < at ? std::string_view() : body.substr(at, headerEnd - at);
    if (!ReadPartHeaders(headers, &part, error)) return std::nullopt;
    const size_t contentStart = headerEnd + 4;
    const size_t next = body.find(delimiter, contentStart);
    if (next == std::string_view::npos) {
      *error = "the closing boundary is missing";
      return std::nullopt;
    }
    // Checked before the push, so exactly maxParts parts still pass.
    if (parts.size() == maxParts) {
      *error = "too many parts";
      return std::nullopt;
    }
    part.content = body.substr(contentStart, next - contentStart);
    parts.push_back(std::move(part));
    at = next + delimiter.size();
  }
}

}  // namespace tralvo
