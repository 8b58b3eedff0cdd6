#include "hubinfo/PickDialog.h"

#include "base/InfoLog.h"

namespace tralvo {

namespace {

PickDialog& CurrentPickDialog() {
  static PickDialog dialog;
  return dialog;
}

}  // namespace

void SetPickDialog(PickDialog dialog) {
  CurrentPickDialog() = std::move(dialog);
}

std::optional<std::string> RunPickDialog(const std::string& title,
                                         const std::vector<std::string>& entries,
                                         const std::string& preselected) {
  if (CurrentPickDialog()) return CurrentPickDialog()(title, entries, preselected);
  WriteInfoLog(title + " " + preselected + " (no desktop: kept)");
  return preselected;
}

}  // namespace tralvo
