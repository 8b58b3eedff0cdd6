#include "server/RequestDescription.h"

#include "base/TextUtil.h"

namespace tralvo {

namespace {

// Position after the line break that ends the line starting at `from`, or
// npos when the line runs to the end of the text.
size_t NextLineStart(std::string_view text, size_t from) {
  const size_t lineFeed = text.find('\n', from);
  return lineFeed == std::string_view::npos ? std::string_view::npos : lineFeed + 1;
}

// The length of the line break that ends at lineStart (LF or CR LF).
size_t BreakLengthBefore(std::string_view text, size_t lineStart) {
  return lineStart >= 2 && text[lineStart - 2] == '\r' ? 2 : 1;
}

// When the line at `start` is a header, its name and where its content
// begins; false otherwise.
bool ReadHeader(std::string_view text, size_t start, std::string_view& name, size_t& contentStart) {
  const size_t close = text.find_first_of("]\r\n", start + 1);
  if (close == std::string_view::npos || text[close] != ']') return false;
  const size_t after = close + 1;
  if (after == text.size()) {
    contentStart = after;
  } else if (text[after] == '\n') {
    contentStart = after + 1;
  } else if (text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n') {
    contentStart = after + 2;
  } else {
    return false;
  }
  name = text.substr(start + 1, close - start - 1);
  return true;
}

}  // namespace

TRequestDescription::TRequestDescription(std::string_view text) {
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t open = kNone;  // index of the part whose content is still running
  // A runner's description has about ten sections.
  parts_.reserve(16);
  for (size_t start = 0; start != std::string_view::npos && start < text.size();
       start = NextLineStart(text, start)) {
    if (text[start] != '[') continue;
    if (open != kNone) {
      std::string_view& content = parts_[open].content;
      const size_t offset = static_cast<size_t>(content.data() - text.data());
      const size_t end = start - BreakLengthBefore(text, start);
      content = end > offset ? text.substr(offset, end - offset) : std::string_view();
      open = kNone;
    }
    std::string_view name;
    size_t contentStart = 0;
    if (!ReadHeader(text, start, name, contentStart)) continue;
    parts_.push_back({name, text.substr(contentStart)});
    open = parts_.size() - 1;
  }
}

const TRequestDescription::Part* TRequestDescription::Find(std::string_view name) const {
  for (const Part& part : parts_)
    if (SameText(part.name, name)) return &part;
  return nullptr;
}

std::string_view TRequestDescription::Section(std::string_view name) const {
  const Part* part = Find(name);
  return part != nullptr ? part->content : std::string_view();
}

bool TRequestDescription::HasSection(std::string_view name) const {
  return Find(name) != nullptr;
}

std::string AdjustForMacros(std::string_view text) {
  // Insertions never make or break a "=%" after the point being examined,
  // so the last "=%" of the original text decides for every "%=".
  const size_t lastClose = text.rfind("=%");
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] != '=') continue;
    out.push_back('=');
    const size_t equals = i + 1;
    ++i;
    const bool dotFollows = equals + 1 < text.size() && text[equals + 1] == '.';
    if (!dotFollows && lastClose != std::string_view::npos && lastClose >= equals)
      out.push_back('.');
  }
  return out;
}

}  // namespace tralvo
