#include "macros/ZnFormControls.h"

#include <string_view>

#include "macros/znwebapp.h"

namespace tralvo {

bool IsFormControlCode(char code) {
  static constexpr std::string_view kCodes = "DEFGHZIJKLMNOPQ";
  return kCodes.find(code) != std::string_view::npos;
}

bool RunFormControlMacro(TznWebApp&, char, const std::string&, std::string&) {
  return false;
}

}  // namespace tralvo
