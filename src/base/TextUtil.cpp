/*
 * Compares, searches, trims and splits byte strings with ASCII case folding. The comparing helpers
 * all rest on CompareText through SameText, so they agree on what counts as equal. Functions
 * returning views copy nothing, so the caller's text must outlive the result.
 */
#include "base/TextUtil.h"

namespace tralvo {

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpCase(c);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowCase(c);
  return result;
}

int CompareText(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned values make bytes above 127 sort after ASCII even where char is signed.
    const unsigned char x = static_cast<unsigned char>(UpCase(a[i]));
    const unsigned char y = static_cast<unsigned char>(UpCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // When one text begins the other, the shorter sorts first: "ab" against "ABC" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) {
  return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

size_t FindText(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  // An empty needle matches at the starting position itself, the end of the text included.
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  // Most places differ in their first character: the rest is compared only
  // where that one matches.
  const char first = UpCase(needle.front());
  for (size_t i = from; i + needle.size() <= text.size(); ++i)
    if (UpCase(text[i]) == first && SameText(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

// A text of blanks only gives an empty view. Bytes above 127 are kept, since they are compared
// unsigned.
std::string_view TrimView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // Without a further comma the count is npos, which takes the rest: "a,,b" gives "a", "" and
    // "b".
    parts.push_back(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

std::string WithoutCommaElement(std::string_view list, std::string_view element) {
  std::string kept;
  bool first = true;
  for (std::string_view item : SplitCommas(list)) {
    if (SameText(item, element)) continue;
    // The flag is needed because the first kept element may be empty: removing "b" from ",a,b"
    // must give ",a", and testing kept for emptiness would lose the comma.
    if (!first) kept += ',';
    kept += item;
    first = false;
  }
  return kept;
}

}  // namespace tralvo
