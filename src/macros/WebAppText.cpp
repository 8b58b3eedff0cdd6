/*
 * Cuts parts out of macro texts and classifies short ones by their characters, each function on
 * its own and without shared state.
 */
#include "macros/WebAppText.h"

#include "base/TextUtil.h"

namespace tralvo {

std::string QuotedPart(std::string_view text) {
  const size_t open = text.find('"');
  if (open == std::string_view::npos) return std::string(text);
  const size_t close = text.find('"', open + 1);
  // Without a closing quote the part runs to the end: a"bc gives bc.
  return std::string(
      text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
}

bool HoldsLineBreak(std::string_view text) {
  // The length 3 keeps the NUL in the set; a view made from the bare literal would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view WithoutOuterLineBreaks(std::string_view text) {
  const size_t first = text.find_first_not_of("\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of("\r\n");
  return text.substr(first, last - first + 1);
}

bool IsMailtoFlag(std::string_view text) {
  return !text.empty() && FindText("yesnotruefalse", text) != std::string_view::npos;
}

bool IsTrueText(std::string_view text) {
  if (text.empty()) return false;
  const char first = UpCase(text.front());
  return first == '1' || first == 'J' || first == 'Y' || first == 'T';
}

}  // namespace tralvo
