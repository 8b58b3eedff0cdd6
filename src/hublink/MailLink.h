// What the hub link's threads need of the link component that owns them.
// The command line component implements it; the threads call it from their
// own threads, so each member says which thread calls it.
#pragma once

#include <cstdint>
#include <string>

namespace tralvo {

class TWebCommandLineIncomingMail;

class MailLink {
 public:
  virtual ~MailLink() = default;

  // Worker thread, under the worker lock, on every turn of the worker and on
  // every idle time-out. The link itself limits the status message to one
  // per idle interval.
  virtual void SendStatus() = 0;

  // Worker thread: hand one queued message to the main thread by the link's
  // dispatch mode (a synchronous call through worker.SynchronizeCall, or a
  // posted thread message and worker.Suspend()). On the main thread the link
  // takes the message with worker.Dequeue() under worker.Lock().
  virtual void HandOverMessage(TWebCommandLineIncomingMail& worker) = 0;

  // How long the worker waits for a message before it asks for the status
  // message again (1500 ms). Any thread.
  virtual uint32_t IdleInterval() const = 0;

  // The basic worker processes messages on its own thread: this stores the
  // message as the link's current message and processes it. Worker thread,
  // under the worker lock.
  virtual void ProcessQueuedMessage(const std::string& message) = 0;

  // False once the link component is being destroyed (its component state is
  // no longer empty); the basic worker then ends. Any thread.
  virtual bool ComponentStateIsEmpty() const = 0;

  // "MAIL" + the sender tag of the last request, empty before the first.
  // Main thread (hello and goodbye are sent from there).
  virtual std::string MailTag() const = 0;
};

}  // namespace tralvo
