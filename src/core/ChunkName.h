// The normal form of chunk, page and file ids: what a name in a template
// or a configuration line becomes before it is looked up.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// Blanks become "_"; the characters , ; ' : - ( ) [ ] { } \ / < > # @ ~ |
// and the grave accent are removed. Letter case is kept.
std::string NormalizeChunkName(std::string_view name);

}  // namespace tralvo
