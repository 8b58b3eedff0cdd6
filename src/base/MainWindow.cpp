/*
 * Holds one unowned component pointer for the process, null until set.
 */
#include "base/MainWindow.h"

namespace tralvo {

namespace {
TComponent* mainWindow = nullptr;
}

TComponent* DesktopMainWindow() {
  return mainWindow;
}

void SetDesktopMainWindow(TComponent* window) {
  mainWindow = window;
}

}  // namespace tralvo
