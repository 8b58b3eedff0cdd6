/*
 * Finds the lines of a request text that carry secrets and hides their values. MaskSecrets cuts
 * the text at its line breaks and passes each line to AppendMaskedLine, which asks IsSecretKey
 * about the part before the first delimiter.
 */
#include "server/cgivars.h"

#include <string>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

constexpr std::array<std::string_view, 7> kSecretKeys = {
    "Authenticated Password",  "Auth Pass",          "Authorization",
    "HTTP_AUTHORIZATION",      "HTTP AUTHORIZATION", "Proxy-Authorization",
    "HTTP_PROXY_AUTHORIZATION"};

// Appends one line (without its break) with a secret value masked.
void AppendMaskedLine(std::string& out, std::string_view line) {
  // The first "=" or ":" ends the name, so "Auth Pass=a:b" becomes "Auth Pass=********". A line
  // with nothing after the delimiter stays as it is.
  const size_t delimiter = line.find_first_of("=:");
  if (delimiter != std::string_view::npos && IsSecretKey(line.substr(0, delimiter)) &&
      delimiter + 1 < line.size()) {
    out.append(line.substr(0, delimiter + 1));
    out.append(kSecretMask);
    return;
  }
  out.append(line);
}

}  // namespace

bool IsSecretKey(std::string_view name) {
  const std::string_view trimmed = TrimView(name);
  for (std::string_view key : kSecretKeys)
    if (SameText(trimmed, key)) return true;
  return false;
}

std::string MaskSecrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    AppendMaskedLine(out, text.substr(start, end - start));
    size_t next = end;
    // CR, LF and CR LF each count as one break and are copied unchanged.
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') ++next;
    out.append(text.substr(end, next - end));
    start = next;
  }
  return out;
}

}  // namespace tralvo
