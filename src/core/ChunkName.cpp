/*
 * Filters a name in one pass, so "My Page (2)" becomes "My_Page_2"; a name made only of removed
 * characters comes out empty.
 */
#include "core/ChunkName.h"

namespace tralvo {

namespace {

constexpr std::string_view kRemovedCharacters = ",;':-()[]{}\\/<>#@~|`";

}  // namespace

std::string NormalizeChunkName(std::string_view name) {
  std::string normal;
  normal.reserve(name.size());
  for (const char c : name) {
    if (c == ' ') {
      normal += '_';
    } else if (kRemovedCharacters.find(c) == std::string_view::npos) {
      normal += c;
    }
  }
  return normal;
}

}  // namespace tralvo
