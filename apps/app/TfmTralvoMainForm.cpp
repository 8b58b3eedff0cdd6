/*
 * Makes the form the process's desktop main window for its lifetime and publishes part of its
 * state and operations by name, through a class description built on the first StaticClass call.
 */
#include "TfmTralvoMainForm.h"

#include "base/ClassInfo.h"
#include "base/MainWindow.h"

namespace tralvo {

TfmTralvoMainForm::TfmTralvoMainForm(TComponent* owner) : TComponent(owner) {
  SetDesktopMainWindow(this);
}

TfmTralvoMainForm::~TfmTralvoMainForm() {
  // Another form may have registered since, so the slot is cleared only while it still points
  // here.
  if (DesktopMainWindow() == this) SetDesktopMainWindow(nullptr);
}

const ClassInfo& TfmTralvoMainForm::StaticClass() {
  using C = TfmTralvoMainForm;
  static const ClassInfo info = ClassBuilder<C>("TfmTralvoMainForm", &TComponent::StaticClass())
                                    .Creator()
                                    .Property("Caption", &C::Caption, &C::SetCaption)
                                    .ReadOnly("Minimized", &C::Minimized)
                                    .Method("Restore", &C::Restore)
                                    .Method("Minimize", &C::Minimize)
                                    .Method("BringToFront", &C::BringToFront)
                                    .Method("Close", &C::Close)
                                    .Build();
  return info;
}

}  // namespace tralvo
