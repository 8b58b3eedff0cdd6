// The main window of tralvo-app as a headless model: its caption, its main
// menu, and the window operations the hub's commands ask for (restore,
// minimise, bring to front, close). The desktop shell replaces it with a
// real window; the framework reaches it only as DesktopMainWindow() and
// through its published properties and methods. Main thread only.
#pragma once

#include <string>

#include "base/TComponent.h"

namespace tralvo {

class TfmTralvoMainForm : public TComponent {
 public:
  // Becomes DesktopMainWindow() (and stops being it when destroyed).
  explicit TfmTralvoMainForm(TComponent* owner);
  ~TfmTralvoMainForm() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }
  bool Minimized() const { return minimized_; }
  bool Closed() const { return closed_; }
  int FrontCount() const { return frontCount_; }

  void Restore() { minimized_ = false; }
  void Minimize() { minimized_ = true; }
  void BringToFront() { ++frontCount_; }
  void Close() { closed_ = true; }

 private:
  std::string caption_;
  bool minimized_ = false;
  bool closed_ = false;
  int frontCount_ = 0;
};

}  // namespace tralvo
