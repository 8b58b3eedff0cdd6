// The desktop main window as the component base sees it: a component whose
// owned components the partner lookup searches after the referrer's owner.
// The shell sets it when the main window exists and clears it before the
// window goes. Main thread only.
#pragma once

namespace tralvo {

class TComponent;

// nullptr while there is no main window.
TComponent* DesktopMainWindow();
void SetDesktopMainWindow(TComponent* window);

}  // namespace tralvo
