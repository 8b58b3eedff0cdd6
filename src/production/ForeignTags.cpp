/*
 * Each search returns offsets into the caller's text, or nothing when no complete block is found,
 * and neither keeps state nor changes the text. The ColdFusion search works backwards from a
 * closing tag to its opener and falls back to a single tag; the Vermeer search only runs forwards.
 */
#include "production/ForeignTags.h"

#include <algorithm>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

constexpr std::string_view kColdFusionClose = "</cf";
constexpr std::string_view kColdFusionOpen = "<cf";
constexpr std::string_view kVermeerOpen = "<!--VERMEER";
constexpr std::string_view kCommentClose = "-->";

bool EndsTagName(std::string_view text, size_t at) {
  // A name cut off by the end of the text counts as whole, and the index below stays in range.
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '>' || c == '/';
}

// The last "<" + name that starts before `before` and is a whole tag name.
size_t FindLastOpeningTag(std::string_view text, std::string_view name, size_t before) {
  // The test comes before the decrement, so offset 0 is still tried and the unsigned index never
  // wraps.
  for (size_t at = before; at-- > 0;) {
    if (text[at] == '<' && SameText(text.substr(at + 1, name.size()), name) &&
        EndsTagName(text, at + 1 + name.size()))
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<TForeignBlock> FindColdFusionBlock(std::string_view text) {
  const size_t close = FindText(text, kColdFusionClose);
  if (close != std::string_view::npos) {
    // Skips only "</", so the name keeps its "cf": in "<cfif a>x</cfif>" close is 9, the name is
    // "cfif" and the block is [0, 16).
    const size_t nameStart = close + 2;
    size_t nameEnd = nameStart;
    while (nameEnd < text.size() && text[nameEnd] != ' ' && text[nameEnd] != '>') ++nameEnd;
    const std::string_view name = text.substr(nameStart, nameEnd - nameStart);
    // Of nested tags with one name this picks the innermost: "<cfif><cfif></cfif></cfif>" gives
    // [6, 19).
    const size_t open = FindLastOpeningTag(text, name, close);
    if (open != std::string_view::npos) {
      // Through the ">" of the closing tag (the character after its name
      // unless blanks stand before the ">").
      const size_t gt = text.find('>', nameEnd);
      const size_t end = gt != std::string_view::npos ? gt + 1 : std::min(nameEnd + 1, text.size());
      return TForeignBlock{open, end};
    }
  }
  // Also reached when a closing tag has no opener before it.
  const size_t open = FindText(text, kColdFusionOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t gt = text.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  return TForeignBlock{open, gt + 1};
}

std::optional<TForeignBlock> FindVermeerBlock(std::string_view text) {
  const size_t open = FindText(text, kVermeerOpen);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t close = text.find(kCommentClose, open + kVermeerOpen.size());
  if (close == std::string_view::npos) return std::nullopt;
  return TForeignBlock{open, close + kCommentClose.size()};
}

}  // namespace tralvo
