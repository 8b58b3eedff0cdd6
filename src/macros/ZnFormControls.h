// The form-control macros of TznWebApp (inputtext, inputcheckbox,
// inputradio, inputtextarea, inputsubmit, inputreset, inputimage,
// inputselect, inputselectradio, inputselectcheckbox, inputhidden,
// inputfile, inputform, inputpassword, inputnumber): HTML controls that
// show the surfer's current values from the session and record what the
// page offered.
#pragma once

#include <string>

namespace tralvo {

class TznWebApp;

// True for the keyword-table letters of the form-control macros.
bool IsFormControlCode(char code);

// Runs the form-control macro of `code` with its first parameter `p1`; the
// macro may replace `text`, which the dispatcher writes afterwards when the
// result is true.
bool RunFormControlMacro(TznWebApp& app, char code, const std::string& p1, std::string& text);

}  // namespace tralvo
