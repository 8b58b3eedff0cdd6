/*
 * Tests values against wildcard patterns and parses macro text into name and value items or
 * numbers. Both item parsers finish their items through FinishItem, so they trim alike and differ
 * in how they treat backslashes. An empty text gives no items, but a trailing comma adds an empty
 * one.
 */
#include "macros/WildcardMatch.h"

#include <charconv>

#include "base/TextUtil.h"

namespace tralvo {

bool WildcardMatch(std::string_view value, std::string_view pattern) {
  if (pattern.empty()) return false;
  // Without this line an empty value would match "*", because the loop below is skipped and the
  // trailing stars are passed over.
  if (pattern.find_first_not_of('*') == std::string_view::npos) return !value.empty();
  constexpr size_t kNone = std::string_view::npos;
  size_t v = 0;
  size_t p = 0;
  size_t star = kNone;  // the last star seen
  size_t resume = 0;    // where the value restarts after that star
  while (v < value.size()) {
    // The rest of the value lies behind the pattern: a prefix match.
    if (p == pattern.size()) return true;
    if (pattern[p] == '*') {
      star = p++;
      resume = v;
    } else if (pattern[p] == '?' || pattern[p] == value[v]) {
      ++p;
      ++v;
    } else if (star != kNone) {
      // Let the last star take one character more and try again from there.
      p = star + 1;
      // With value aab and pattern *ab, the second a fails against b; the star then takes the
      // first a, and ab matches from position 1.
      v = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool IsWildcardPattern(std::string_view name) {
  return name.find_first_of("?*") != std::string_view::npos;
}

bool IsBareMacroName(std::string_view name) {
  return !name.empty() && name.find_first_of("|%=<>") == std::string_view::npos;
}

namespace {

TNameValueItem FinishItem(std::string name, std::string value) {
  size_t blanks = 0;
  while (blanks < value.size() && (value[blanks] == ' ' || value[blanks] == '\t')) ++blanks;
  value.erase(0, blanks);
  return {Trim(name), std::move(value)};
}

}  // namespace

std::vector<TNameValueItem> ParseEscapedItems(std::string_view text) {
  std::vector<TNameValueItem> items;
  if (text.empty()) return items;
  std::string name;
  std::string value;
  bool inValue = false;
  auto current = [&]() -> std::string& { return inValue ? value : name; };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      size_t run = 0;
      while (i + run < text.size() && text[i + run] == '\\') ++run;
      const size_t after = i + run;
      const bool beforeSeparator =
          after < text.size() && (text[after] == ',' || text[after] == '=');
      if (!beforeSeparator) {
        current().append(run, '\\');
        i = after;
        continue;
      }
      // Two backslashes before a comma give one backslash, and the comma still separates. Three
      // give one backslash and a comma that belongs to the text.
      current().append(run / 2, '\\');
      i = after;
      if (run % 2 == 1) {
        current() += text[after];
        ++i;
      }
      continue;
    }
    if (c == ',') {
      items.push_back(FinishItem(std::move(name), std::move(value)));
      name.clear();
      value.clear();
      // Later "=" signs belong to the value, so a=b=c gives the name a and the value b=c.
      inValue = false;
    } else if (c == '=' && !inValue) {
      inValue = true;
    } else {
      current() += c;
    }
    ++i;
  }
  items.push_back(FinishItem(std::move(name), std::move(value)));
  return items;
}

std::vector<TNameValueItem> ParsePlainItems(std::string_view text) {
  std::vector<TNameValueItem> items;
  if (text.empty()) return items;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // For the last item comma is npos, and substr cuts the oversized count to the end of the text.
    const std::string_view item = text.substr(start, comma - start);
    const size_t equals = item.find('=');
    items.push_back(FinishItem(
        std::string(item.substr(0, equals)),
        equals == std::string_view::npos ? std::string() : std::string(item.substr(equals + 1))));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  std::string_view digits = TrimView(text);
  // from_chars accepts a minus but no plus sign, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first character that doesn't fit, so without the test of end "12a"
  // would pass as 12.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace tralvo
