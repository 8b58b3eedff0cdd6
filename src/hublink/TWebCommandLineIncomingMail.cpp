/*
 * Drives the main-thread hand-over of queued messages: each turn counts the queue and sends the
 * status under the worker lock, then either idles or hands over one message without the lock.
 */
#include "hublink/TWebCommandLineIncomingMail.h"

#include <thread>

#include "base/InfoLog.h"
#include "platform/TApplication.h"

namespace tralvo {

TWebCommandLineIncomingMail::TWebCommandLineIncomingMail(MailLink& link)
    : TWebRunnerApiIncomingMail(link) {}

TWebCommandLineIncomingMail::~TWebCommandLineIncomingMail() {
  // The thread must end here, while the members of this class still exist.
  TerminateAndWake();
  TerminateAndWait();
}

void TWebCommandLineIncomingMail::AskForStatus() {
  std::lock_guard lock(Lock());
  SendStatusGuarded();
}

void TWebCommandLineIncomingMail::Execute() {
  while (!Terminated()) {
    size_t waiting;
    {
      std::lock_guard lock(Lock());
      waiting = Count();
      SendStatusGuarded();
    }
    if (waiting == 0) {
      WaitIdle();
      continue;
    }
    try {
      // The worker lock is free here, so the main thread can call AskForStatus while the worker
      // waits for it.
      link_.HandOverMessage(*this);
    } catch (const ESynchronizeTerminated&) {
      return;  // the application ended; nobody takes messages any more
    } catch (const std::exception& error) {
      WriteInfoLog(std::string("incoming mail: handing a message over failed: ") + error.what());
    }
    std::this_thread::yield();
  }
}

}  // namespace tralvo
