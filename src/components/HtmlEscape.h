// Database values on pages: HTML-escaped, and with "%" written as a
// character reference so that the expansion engine never reads a value as
// a macro.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

std::string EscapeDataText(std::string_view text);

}  // namespace tralvo
