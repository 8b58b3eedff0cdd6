// ASCII text helpers. Texts are single bytes; "ignoring case" means ASCII
// letter case only, whatever the locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

constexpr char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
constexpr char LowCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// <0, 0, >0 like strcmp, ignoring case.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view text);
bool EndsText(std::string_view suffix, std::string_view text);
// Position of `needle` in `text` ignoring case, or npos.
size_t FindText(std::string_view text, std::string_view needle, size_t from = 0);
// Blanks and control characters removed from both ends.
std::string_view TrimView(std::string_view text);
std::string Trim(std::string_view text);

// The elements of a comma-separated list, empty ones included ("" gives one
// empty element). The views point into `text`.
std::vector<std::string_view> SplitCommas(std::string_view text);
// The list without the elements equal to `element`, ignoring case.
std::string WithoutCommaElement(std::string_view list, std::string_view element);

}  // namespace tralvo
