// Finding blocks of foreign template languages in a text, so that the
// engine can hand them to the application instead of expanding them:
// ColdFusion tags (<cfif ...>...</cfif>, or a single <cf...>) and FrontPage
// ("Vermeer") comments. Tag names match ignoring case.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tralvo {

// [begin, end) of a block in the text.
struct TForeignBlock {
  size_t begin = 0;
  size_t end = 0;
};

// The first closing "</cf..." tag together with the last opening tag of
// that name before it, up to the end of the closing tag. Without such a
// pair, the first "<cf" up to the next ">".
std::optional<TForeignBlock> FindColdFusionBlock(std::string_view text);
// "<!--VERMEER" up to the end of the next "-->".
std::optional<TForeignBlock> FindVermeerBlock(std::string_view text);

}  // namespace tralvo
