/*
 * Moves the sending of responses, notices, trace lines and file writes onto one thread that works
 * through a first-in, first-out queue. Send() queues to the process-wide sender if there is one
 * and otherwise delivers on the calling thread. Run() takes messages out under the mutex but
 * delivers them without it, so callers can go on queueing. The two counters let Flush() tell when
 * its share is done.
 */
#include "hublink/ResponseSender.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <sys/prctl.h>

#include "base/InfoLog.h"
#include "base/TraceFile.h"
#include "hublink/apicall.h"

namespace tralvo {
namespace {

using Clock = std::chrono::steady_clock;

// Guards the process-wide sender's start and stop.
std::mutex lifetime;
int starts = 0;
std::atomic<ResponseSender*> current{nullptr};

bool NothingToSend(const ResponseSender::Message& message) {
  using Kind = ResponseSender::Message::Kind;
  return message.kind == Kind::kResponse && message.prefix.empty() &&
         (!message.body || message.body->empty());
}

void HandOverTraceLines() {
  ResponseSender::Message message;
  message.kind = ResponseSender::Message::Kind::kTraceLines;
  ResponseSender::Send(std::move(message));
}

void HandOverFileWrite(std::unique_ptr<HandedOverWrite> write) {
  ResponseSender::Message message;
  message.kind = ResponseSender::Message::Kind::kFileWrite;
  message.write = std::move(write);
  ResponseSender::Send(std::move(message));
}

}  // namespace

// thread_ is the last member declared, so the mutex, conditions and queue exist before Run()
// touches them.
ResponseSender::ResponseSender() : thread_([this] { Run(); }) {}

ResponseSender::~ResponseSender() {
  {
    // Set under the mutex, so the sender cannot miss the stop between testing the flag and
    // starting to wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeUp_.notify_one();
  thread_.join();
}

void ResponseSender::Queue(Message message) {
  // Counted as the caller would have counted them: a response finished
  // before a TERMINATE still gets its retries.
  if (message.openAttempts == 0)
    message.openAttempts = MailslotOpenAttempts(NothingToSend(message));
  std::unique_lock lock(mutex_);
  if (queue_.size() >= kMostQueued) {
    // Tells Run() that somebody listens to changed_; without waiters it skips the notification.
    ++waiting_;
    changed_.wait(lock, [this] { return queue_.size() < kMostQueued; });
    --waiting_;
  }
  queue_.push_back(std::move(message));
  ++queuedCount_;
  // Only a sleeping sender needs the wake-up; a dozing one finds the message.
  const bool wake = sleeping_;
  // Cleared here and not just by the woken sender, so further callers do not notify it again
  // before it gets to run.
  sleeping_ = false;
  lock.unlock();
  if (wake) wakeUp_.notify_one();
}

void ResponseSender::Flush() {
  std::unique_lock lock(mutex_);
  // A snapshot, so later messages do not prolong the wait: with 7 queued and 5 sent, it returns
  // once the count reaches 7, even if an eighth has arrived.
  const uint64_t queued = queuedCount_;
  ++waiting_;
  changed_.wait(lock, [&] { return sentCount_ >= queued; });
  --waiting_;
}

bool ResponseSender::Deliver(const Message& message) {
  // A message that did not pass through Queue() may still carry 0, and its attempts are then
  // worked out on the calling thread.
  const int attempts = message.openAttempts > 0 ? message.openAttempts
                                                : MailslotOpenAttempts(NothingToSend(message));
  switch (message.kind) {
    case Message::Kind::kResponse: {
      const std::string_view body = message.body ? std::string_view(*message.body) : "";
      if (WriteSlotData(message.mailslot, message.prefix, body.data(), body.size(), attempts))
        return true;
      WriteInfoLog("Could not send the response to " + message.mailslot);
      return false;
    }
    case Message::Kind::kCompletionNotice:
      if (WriteSlotText(message.mailslot, ".", attempts)) return true;
      WriteInfoLog("Could not send the completion notice to " + message.mailslot);
      return false;
    case Message::Kind::kTraceLines:
      FlushTraceLines();
      return true;
    case Message::Kind::kFileWrite:
      if (message.write) message.write->Run();
      return true;
  }
  return false;
}

void ResponseSender::Run() {
  // The naps must end on time: the default timer slack (50 us) would add
  // its length to every response that arrives during one.
  ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
  for (;;) {
    Message message;
    {
      std::unique_lock lock(mutex_);
      if (queue_.empty() && !stopping_) Doze(lock);
      // The loop absorbs spurious wake-ups and sets sleeping_ again before each wait, as Queue()
      // notifies only when it finds the flag set.
      while (queue_.empty() && !stopping_) {
        sleeping_ = true;
        wakeUp_.wait(lock);
      }
      sleeping_ = false;
      if (queue_.empty()) return;  // stopping, and everything has gone out
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      Deliver(message);
    } catch (const std::exception& error) {
      // Nothing leaves this thread; the message is lost like a failed send.
      WriteInfoLog("Could not send to " + message.mailslot + ": " + error.what());
    } catch (...) {
    }
    // Failed messages count too, otherwise Flush() would wait forever for one that was lost.
    // Everybody is notified because changed_ serves both callers waiting for room and those in
    // Flush().
    std::lock_guard lock(mutex_);
    ++sentCount_;
    if (waiting_ > 0) changed_.notify_all();
  }
}

void ResponseSender::Doze(std::unique_lock<std::mutex>& lock) {
  // With naps of 20 us in 250 us, the queue is looked at about 13 times at most before the real
  // sleep. sleeping_ stays false meanwhile, so Queue() sends no wake-up.
  const auto until = Clock::now() + kDozeTime;
  while (queue_.empty() && !stopping_ && Clock::now() < until) wakeUp_.wait_for(lock, kNap);
}

void ResponseSender::Start() {
  std::lock_guard lock(lifetime);
  if (starts++ > 0) return;
  // Published before the hand-over functions are set, as these go through Send() and would
  // otherwise deliver on the calling thread.
  current.store(new ResponseSender, std::memory_order_release);
  SetTraceFlushHandOver(&HandOverTraceLines);
  SetWriteHandOver(&HandOverFileWrite);
}

void ResponseSender::Stop() {
  std::lock_guard lock(lifetime);
  if (starts == 0) return;
  if (--starts > 0) {
    // Other users remain, so the sender keeps running and is just emptied: after two starts, the
    // first stop flushes and the second ends the thread.
    current.load(std::memory_order_acquire)->Flush();
    return;
  }
  SetTraceFlushHandOver(nullptr);
  SetWriteHandOver(nullptr);
  // The pointer becomes null before the destructor drains the queue, so a Send() that loads it
  // from then on delivers directly instead of reaching a dying sender.
  delete current.exchange(nullptr, std::memory_order_acq_rel);  // sends what is queued
}

bool ResponseSender::Send(Message message) {
  if (ResponseSender* sender = current.load(std::memory_order_acquire)) {
    sender->Queue(std::move(message));
    return true;
  }
  return Deliver(message);
}

}  // namespace tralvo
