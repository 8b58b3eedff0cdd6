/*
 * Splits a cost suffix off a macro definition, searches comma lists and builds the error notes.
 * The split returns views into its argument, which must outlive the result; the notes are new
 * strings that share one head.
 */
#include "production/MacroText.h"

#include <charconv>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

constexpr std::string_view kCostMarker = "|$=";

// A whole decimal number, blanks around allowed; 0 for anything else,
// including numbers out of range.
int NumberOrZero(std::string_view text) {
  text = TrimView(text);
  // std::from_chars takes a minus sign but no plus, so " +12 " becomes "12" before it is parsed.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that does not fit, so "12x" leaves `end` short of the
  // text's end and gives 0.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

std::string ErrorHead(size_t position, std::string_view chunk) {
  std::string text = "<h4>KW-HTML Error, pos(";
  text += std::to_string(position);
  text += ") in [";
  text += chunk;
  text += "]: ";
  return text;
}

}  // namespace

TMacroDefinition SplitMacroCost(std::string_view definition) {
  const size_t at = definition.find(kCostMarker);
  if (at == std::string_view::npos) return {definition, 0};
  // The first marker decides: "abc|$=5" gives "abc" and 5.
  return {definition.substr(0, at), NumberOrZero(definition.substr(at + kCostMarker.size()))};
}

bool IsCommaListElement(std::string_view list, std::string_view item) {
  // Without this test an empty list would count as one empty element and match an empty item.
  if (list.empty()) return false;  // no elements at all
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // For the last element `comma` is npos; the huge count is clamped by substr to the end of the
    // list.
    const std::string_view element = list.substr(start, comma - start);
    if (SameText(element, item)) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

std::string KwHtmlErrorText(size_t position, std::string_view chunk, std::string_view token) {
  std::string text = ErrorHead(position, chunk);
  text += '(';
  text += token;
  text += ")</h4>";
  return text;
}

std::string KwHtmlOpenErrorText(size_t position, std::string_view chunk, int depth,
                                std::string_view token) {
  std::string text = ErrorHead(position, chunk);
  text += std::to_string(depth);
  text += " levels remaining: (";
  text += token;
  text += ")</h4>";
  return text;
}

}  // namespace tralvo
