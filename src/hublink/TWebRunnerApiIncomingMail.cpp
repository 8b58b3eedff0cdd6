/*
 * Keeps a locked message queue and the thread that empties it through the link. Enqueue stores a
 * message and then sets an event; Execute takes one message per turn under the worker lock and
 * calls WaitIdle only when it found none. Exceptions from the link are logged, so one bad message
 * does not end the thread.
 */
#include "hublink/TWebRunnerApiIncomingMail.h"

#include "base/InfoLog.h"
#include "platform/BriefLook.h"

namespace tralvo {

TWebRunnerApiIncomingMail::TWebRunnerApiIncomingMail(MailLink& link) : link_(link) {}

TWebRunnerApiIncomingMail::~TWebRunnerApiIncomingMail() {
  TerminateAndWake();
  TerminateAndWait();
}

void TWebRunnerApiIncomingMail::Enqueue(std::string message) {
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(message));
    waiting_.store(queue_.size(), std::memory_order_relaxed);
  }
  // Set after the queue lock is released, so the woken worker does not run straight into it.
  queued_.SetEvent();
}

std::string TWebRunnerApiIncomingMail::Dequeue() {
  std::lock_guard lock(queueMutex_);
  // A queued empty message gives the same result, so Execute asks Count() first.
  if (queue_.empty()) return {};
  std::string first = std::move(queue_.front());
  queue_.pop_front();
  waiting_.store(queue_.size(), std::memory_order_relaxed);
  return first;
}

size_t TWebRunnerApiIncomingMail::Count() const {
  std::lock_guard lock(queueMutex_);
  return queue_.size();
}

void TWebRunnerApiIncomingMail::TerminateAndWake() {
  Terminate();
  queued_.SetEvent();
}

void TWebRunnerApiIncomingMail::WaitIdle() {
  // The relaxed counter is only a hint to stop looking; the message itself is read under
  // queueMutex_.
  LookBriefly([this] { return waiting_.load(std::memory_order_relaxed) != 0 || Terminated(); });
  // The event can still be set from a message already taken. The wait then returns at once, the
  // caller finds the queue empty and the next wait is a real one.
  if (queued_.WaitFor(link_.IdleInterval()) || Terminated()) return;
  std::lock_guard lock(workerLock_);
  SendStatusGuarded();
}

void TWebRunnerApiIncomingMail::SendStatusGuarded() {
  try {
    link_.SendStatus();
  } catch (const std::exception& error) {
    WriteInfoLog(std::string("incoming mail: the status message failed: ") + error.what());
  }
}

void TWebRunnerApiIncomingMail::Execute() {
  while (!Terminated() && link_.ComponentStateIsEmpty()) {
    bool processed = false;
    {
      std::lock_guard lock(workerLock_);
      if (Count() > 0) {
        const std::string message = Dequeue();
        try {
          link_.ProcessQueuedMessage(message);
        } catch (const std::exception& error) {
          WriteInfoLog(std::string("incoming mail: processing a message failed: ") + error.what());
        }
        processed = true;
      }
    }
    if (!processed) WaitIdle();
  }
}

}  // namespace tralvo
