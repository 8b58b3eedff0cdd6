// The worker of the application's command line: hands each queued message to
// the main thread by the link's dispatch mode (MailLink::HandOverMessage)
// and asks for the status message on every turn and every idle time-out, so
// that the hub hears from an idle process once per idle interval.
#pragma once

#include <atomic>
#include <functional>

#include "hublink/TWebRunnerApiIncomingMail.h"

namespace tralvo {

class TWebCommandLineIncomingMail : public TWebRunnerApiIncomingMail {
 public:
  explicit TWebCommandLineIncomingMail(MailLink& link);
  ~TWebCommandLineIncomingMail() override;

  // For the dispatch modes: runs fn on the main thread and waits (the
  // worker's Synchronize). Worker thread only.
  void SynchronizeCall(const std::function<void()>& fn) { Synchronize(fn); }

  // A message has been marked for the main thread. Any thread.
  bool MessagePending() const { return messagePending_; }
  void SetMessagePending(bool pending) { messagePending_ = pending; }
  // A hand-over is running. Any thread.
  bool HandOverInProgress() const { return handOverInProgress_; }
  void SetHandOverInProgress(bool inProgress) { handOverInProgress_ = inProgress; }
  // Under the worker lock, the link's status message, as the worker asks for
  // it before each hand-over (the link limits it to once per idle interval).
  // Any thread.
  void AskForStatus();

 protected:
  void Execute() override;

 private:
  std::atomic<bool> messagePending_{false};
  std::atomic<bool> handOverInProgress_{false};
};

}  // namespace tralvo
