/*
 * Runs the form's close timer on the application's timers and keeps at most one alive: starting
 * replaces the old timer, and destruction stops it.
 */
#include "shell/TWebMessageForm.h"

#include "platform/TApplication.h"

namespace tralvo {

TWebMessageForm::~TWebMessageForm() {
  StopCloseTimer();
}

void TWebMessageForm::StartCloseTimer(std::function<void()> onTimer) {
  StopCloseTimer();
  timerId_ = TApplication::Instance().StartTimer(kCloseDelayMs, std::move(onTimer));
}

void TWebMessageForm::StopCloseTimer() {
  if (timerId_ == 0) return;
  TApplication::Instance().StopTimer(timerId_);
  timerId_ = 0;
}

}  // namespace tralvo
