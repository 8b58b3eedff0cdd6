// The incoming-mail worker: a first-in first-out queue of whole messages,
// filled by the listener thread, and a thread that hands them on. This basic
// worker processes each message on its own thread through the link (the
// runner side); TWebCommandLineIncomingMail hands them to the main thread.
//
// Two locks: the queue's own short lock (Enqueue, Dequeue, Count; never held
// while anything else runs, so the listener never waits behind a request),
// and the worker lock, Lock(), held while the link sends its status message
// and while a message is processed.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "hublink/KernelObjects.h"
#include "hublink/MailLink.h"
#include "hublink/TqkThread.h"

namespace tralvo {

class TWebRunnerApiIncomingMail : public TqkThread {
 public:
  // Created suspended; Resume() starts it. The link outlives the worker.
  explicit TWebRunnerApiIncomingMail(MailLink& link);
  ~TWebRunnerApiIncomingMail() override;

  // Appends the message and sets the event. Any thread.
  void Enqueue(std::string message);
  // Removes and returns the first message; an empty text when none. Any thread.
  std::string Dequeue();
  // Messages waiting. Any thread.
  size_t Count() const;

  TqkCriticalSection& Lock() { return workerLock_; }
  MailLink& Link() { return link_; }

  // Terminate() and wake the thread from its idle wait. Any thread.
  void TerminateAndWake();

 protected:
  void Execute() override;
  // Looks briefly for a message (platform/BriefLook.h), then waits for the
  // event up to the idle interval; on a time-out without termination asks
  // for the status message under the worker lock.
  void WaitIdle();
  // The link's SendStatus; a failure goes to the info log. Caller holds Lock().
  void SendStatusGuarded();

  MailLink& link_;

 private:
  mutable std::mutex queueMutex_;
  std::deque<std::string> queue_;
  std::atomic<size_t> waiting_{0};  // queue_.size(), readable without the lock
  TqkEvent queued_;                 // auto-reset, set by Enqueue
  TqkCriticalSection workerLock_;
};

}  // namespace tralvo
