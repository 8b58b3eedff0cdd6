// A warning that start-up cannot ignore (a second hub information, say).
// Under "/Service" nobody can answer a box, so the process ends with exit
// code 1; otherwise the start-up status display steps aside for a modal
// warning box. The box and the exit are replaceable: the desktop layer
// installs its box, tests observe both. Main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tralvo {

void ShowStartupWarning(std::string_view text);

// Shows text in a modal warning box with an "OK" button and returns when it
// is closed. The headless box writes the text to the info log.
using WarningBox = std::function<void(const std::string& text)>;
void SetWarningBox(WarningBox box);  // empty: the headless box

// Ends the process with the exit code; the default is std::exit.
using ExitHook = std::function<void(int exitCode)>;
void SetExitHook(ExitHook hook);  // empty: std::exit

}  // namespace tralvo
