// Base64 (RFC 4648, standard alphabet) for Basic authentication.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tralvo {

// The decoded bytes; blanks around the text are ignored, padding is
// optional; nullopt for any other character or a dangling single digit.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace tralvo
