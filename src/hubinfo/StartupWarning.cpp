/*
 * Delivers a start-up warning in one of two ways: under "/Service" it logs the text and ends the
 * process through the exit hook or std::exit; otherwise it hides the splash, shows or logs the
 * warning, then allows status messages again. Both replaceable functions live in function-local
 * statics.
 */
#include "hubinfo/StartupWarning.h"

#include <cstdlib>

#include "base/InfoLog.h"
#include "hubinfo/ProcessArguments.h"
#include "shell/StatusDisplay.h"

namespace tralvo {

namespace {

WarningBox& CurrentWarningBox() {
  static WarningBox box;
  return box;
}

ExitHook& CurrentExitHook() {
  static ExitHook hook;
  return hook;
}

}  // namespace

void SetWarningBox(WarningBox box) {
  CurrentWarningBox() = std::move(box);
}

void SetExitHook(ExitHook hook) {
  CurrentExitHook() = std::move(hook);
}

void ShowStartupWarning(std::string_view text) {
  if (HasSwitch("Service")) {
    WriteInfoLog("Ending with exit code 1: " + std::string(text));
    if (CurrentExitHook())
      CurrentExitHook()(1);
    else
      std::exit(1);
    return;  // only a test's hook comes back
  }
  HideSplash();
  if (CurrentWarningBox())
    CurrentWarningBox()(std::string(text));
  else
    WriteInfoLog("Warning: " + std::string(text));
  AllowStatusMessages();
}

}  // namespace tralvo
