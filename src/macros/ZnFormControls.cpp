#include "macros/ZnFormControls.h"

#include "macros/FormControlsInternal.h"
#include "macros/znwebapp.h"

namespace tralvo {

bool IsFormControlCode(char code) {
  static constexpr std::string_view kCodes = "DEFGHZIJKLMNOPQ";
  return kCodes.find(code) != std::string_view::npos;
}

bool RunFormControlMacro(TznWebApp& app, char code, const std::string& p1, std::string& text) {
  using namespace detail;
  switch (code) {
    case 'D':
      text = InputTextControl(app, "text", p1, text);
      return true;
    case 'P':
      text = InputTextControl(app, "password", p1, text);
      return true;
    case 'Q':
      text = InputTextControl(app, "number", p1, text);
      return true;
    case 'E':
      text = InputCheckBoxControl(app, p1, text);
      return true;
    case 'F':
      text = InputRadioControl(app, p1, text);
      return true;
    case 'G':
      text = InputTextAreaControl(app, p1, text);
      return true;
    case 'H':
      text = InputButtonControl("submit", p1, text);
      return true;
    case 'Z':
      text = InputButtonControl("reset", p1, text);
      return true;
    case 'I':
      text = InputImageControl(p1, text);
      return true;
    case 'J':
      text = InputSelectControl(app, p1, text);
      return true;
    case 'K':
      text = InputSelectRadioControl(app, p1, text);
      return true;
    case 'L':
      text = InputSelectCheckBoxControl(app, p1, text);
      return true;
    case 'M':
      text = InputHiddenControl(app, p1, text);
      return true;
    case 'N':
      text = InputFileControl(p1, text);
      return true;
    case 'O':
      text = InputFormTag(app, p1, text);
      return true;
    default:
      return false;
  }
}

}  // namespace tralvo
