/*
 * Maps the one-letter codes of the form control macros to the functions that build the controls.
 * IsFormControlCode and RunFormControlMacro search the same table, so a new control needs just one
 * entry there and the two can't disagree.
 */
#include "macros/ZnFormControls.h"

#include "macros/FormControlsInternal.h"
#include "macros/znwebapp.h"

namespace tralvo {
namespace {

struct FormControl {
  char code;  // the keyword table's letter
  detail::FormControlBuilder build;
};

constexpr FormControl kFormControls[] = {
    {'D', detail::InputTextControl},
    {'P', detail::InputPasswordControl},
    {'Q', detail::InputNumberControl},
    {'E', detail::InputCheckBoxControl},
    {'F', detail::InputRadioControl},
    {'G', detail::InputTextAreaControl},
    {'H', detail::InputSubmitControl},
    {'Z', detail::InputResetControl},
    {'I', detail::InputImageControl},
    {'J', detail::InputSelectControl},
    {'K', detail::InputSelectRadioControl},
    {'L', detail::InputSelectCheckBoxControl},
    {'M', detail::InputHiddenControl},
    {'N', detail::InputFileControl},
    {'O', detail::InputFormTag},
};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown code.
const FormControl* FindFormControl(char code) {
  for (const FormControl& control : kFormControls)
    if (control.code == code) return &control;
  return nullptr;
}

}  // namespace

bool IsFormControlCode(char code) {
  return FindFormControl(code) != nullptr;
}

// The builder receives text as input, and its result then replaces it. An unknown code returns
// false and leaves text unchanged.
bool RunFormControlMacro(TznWebApp& app, char code, const std::string& p1, std::string& text) {
  const FormControl* control = FindFormControl(code);
  if (control == nullptr) return false;
  // Every control is written: the result stays true.
  text = control->build(app, p1, text);
  return true;
}

}  // namespace tralvo
