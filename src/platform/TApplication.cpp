/*
 * Runs work from any thread on one main thread, together with timers and message hooks.
 * Synchronize, Queue and PostThreadMessage append to work_ under mutex_ and signal wakeUp_;
 * WaitAndProcess sleeps on that signal, then takes items off the queue and fires due timers.
 * Callbacks run with mutex_ released, so they may call back into this object. queuedWork_ is
 * updated with each change of the queue, so its length can be read without the lock. Terminate
 * cancels waiting synchronized calls and lets Run leave its loop.
 */
#include "platform/TApplication.h"

#include <cstdio>

#include "platform/BriefLook.h"

namespace tralvo {

ESynchronizeTerminated::ESynchronizeTerminated()
    : std::runtime_error(
          "Synchronize: the application was terminated before the call could run on the main "
          "thread; it did not run") {}

// One piece of main-thread work. A synchronized call's waiter sleeps on
// `finishedSignal` until `finished` or `cancelled` (both under the
// application's mutex_).
struct TApplication::Work {
  enum class Kind { kCall, kSynchronized, kMessage };
  Kind kind = Kind::kCall;
  std::function<void()> call;                 // kCall
  // A bare pointer is enough: the caller stays blocked in Synchronize until the call has finished
  // or is cancelled, so the function outlives its use.
  const std::function<void()>* synchronized;  // kSynchronized: the waiting caller's function
  Message message{};                          // kMessage
  bool finished = false;
  bool cancelled = false;
  std::exception_ptr error;
  std::condition_variable finishedSignal;
};

TApplication& TApplication::Instance() {
  static TApplication application;
  return application;
}

TApplication::TApplication() : mainThread_(std::this_thread::get_id()) {}

bool TApplication::IsMainThread() const {
  return mainThread_.load() == std::this_thread::get_id();
}

void TApplication::BindMainThread() {
  mainThread_ = std::this_thread::get_id();
}

void TApplication::RequireMainThread(const char* operation) const {
  if (!IsMainThread())
    throw std::logic_error(std::string("TApplication::") + operation +
                           " must be called on the main thread");
}

void TApplication::Synchronize(const std::function<void()>& fn) {
  // Queuing from the main thread would block it on work that only it can run.
  if (IsMainThread()) {
    fn();
    return;
  }
  auto work = std::make_shared<Work>();
  work->kind = Work::Kind::kSynchronized;
  work->synchronized = &fn;
  std::unique_lock lock(mutex_);
  // Terminate sets the flag and clears the queue under this same lock, so a call is either queued
  // in time to be cancelled or stopped here; none is left waiting.
  if (terminated_) throw ESynchronizeTerminated();
  work_.push_back(work);
  queuedWork_ = work_.size();
  wakeUp_.notify_all();
  // The wait releases mutex_, which the main thread needs to take the item and report back.
  work->finishedSignal.wait(lock, [&] { return work->finished || work->cancelled; });
  if (work->cancelled) throw ESynchronizeTerminated();
  // Taken out under the lock: the exception then lives in this thread only.
  std::exception_ptr error = std::move(work->error);
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void TApplication::Queue(std::function<void()> fn) {
  auto work = std::make_shared<Work>();
  work->kind = Work::Kind::kCall;
  work->call = std::move(fn);
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  queuedWork_ = work_.size();
  wakeUp_.notify_all();
}

void TApplication::PostThreadMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  auto work = std::make_shared<Work>();
  work->kind = Work::Kind::kMessage;
  work->message = Message{msg, wParam, lParam};
  std::lock_guard lock(mutex_);
  work_.push_back(std::move(work));
  queuedWork_ = work_.size();
  wakeUp_.notify_all();
}

int TApplication::AddMessageHook(MessageHook hook) {
  std::lock_guard lock(mutex_);
  // Hooks and timers share this rising counter, so the order of hook ids is also their order of
  // age.
  const int id = nextId_++;
  hooks_.emplace(id, std::move(hook));
  return id;
}

void TApplication::RemoveMessageHook(int id) {
  std::lock_guard lock(mutex_);
  hooks_.erase(id);
}

// Newest first; a hook removed meanwhile (by an earlier hook) is skipped.
void TApplication::OfferMessage(const Message& message) {
  std::vector<int> ids;
  {
    // Only the ids are collected here; each hook is looked up again before its turn, because it
    // runs without the lock and may change hooks_.
    std::lock_guard lock(mutex_);
    for (auto hook = hooks_.rbegin(); hook != hooks_.rend(); ++hook) ids.push_back(hook->first);
  }
  for (int id : ids) {
    MessageHook hook;
    {
      std::lock_guard lock(mutex_);
      auto found = hooks_.find(id);
      if (found == hooks_.end()) continue;
      // The copy keeps the function alive while it runs, even if the hook removes itself.
      hook = found->second;
    }
    // Stays false when the hook throws, so the next older hook is still offered the message.
    bool handled = false;
    RunGuarded([&] { handled = hook(message); });
    if (handled) return;
  }
}

// Keeps an exception from ending the main loop when no handler is set: it is thrown again inside a
// second try, just to find out whether it carries a text to print.
void TApplication::RunGuarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (...) {
    if (onException_) {
      onException_(std::current_exception());
      return;
    }
    try {
      throw;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "tralvo: unhandled exception on the main thread: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "tralvo: unhandled exception on the main thread\n");
    }
  }
}

// Runs the work that was queued when it started, one item at a time, so that
// a Terminate() raised by one item still fails the synchronized calls behind it.
bool TApplication::RunPendingWork() {
  // Fixing the count bounds the pass: with three items queued, a fourth added by the first waits
  // for the next call, so work that queues itself again cannot starve the timers.
  size_t remaining;
  {
    std::lock_guard lock(mutex_);
    remaining = work_.size();
  }
  bool ran = false;
  for (; remaining > 0; --remaining) {
    std::shared_ptr<Work> work;
    {
      std::lock_guard lock(mutex_);
      // An item that calls Terminate removes synchronized calls already counted, so the queue can
      // run out early.
      if (work_.empty()) break;
      work = work_.front();
      work_.pop_front();
      queuedWork_ = work_.size();
    }
    ran = true;
    switch (work->kind) {
      case Work::Kind::kCall:
        RunGuarded(work->call);
        break;
      case Work::Kind::kMessage:
        OfferMessage(work->message);
        break;
      case Work::Kind::kSynchronized: {
        // Bypasses RunGuarded, because this exception belongs to the waiting caller and not to the
        // handler for the main thread.
        std::exception_ptr error;
        try {
          (*work->synchronized)();
        } catch (...) {
          error = std::current_exception();
        }
        // The result is stored under the lock the waiter tests it with, so the wake-up cannot slip
        // between its test and its sleep.
        std::lock_guard lock(mutex_);
        work->error = std::move(error);
        work->finished = true;
        work->finishedSignal.notify_all();
        break;
      }
    }
  }
  return ran;
}

// A timer late by several intervals fires once and is due again one interval
// after now.
bool TApplication::FireDueTimers() {
  // Handlers run unlocked and may stop other timers, so due ids are collected first and looked up
  // again; a timer stopped meanwhile is skipped.
  std::vector<int> due;
  const auto now = Clock::now();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, timer] : timers_)
      if (timer.due <= now) due.push_back(id);
  }
  for (int id : due) {
    std::shared_ptr<std::function<void()>> onTimer;
    {
      std::lock_guard lock(mutex_);
      auto found = timers_.find(id);
      if (found == timers_.end()) continue;
      // Set before the handler runs and counted from the start of the pass: a 100 ms timer due at
      // 1000 and reached at 1350 fires once and is next due at 1450.
      found->second.due = now + std::chrono::milliseconds(found->second.intervalMs);
      // Sharing the function keeps it alive when the handler stops its own timer.
      onTimer = found->second.onTimer;
    }
    RunGuarded(*onTimer);
  }
  return !due.empty();
}

size_t TApplication::PendingWorkCount() const {
  std::lock_guard lock(mutex_);
  return work_.size();
}

bool TApplication::HasWaitingWork() const {
  std::lock_guard lock(mutex_);
  return HasDueWork(Clock::now());
}

void TApplication::ProcessMessages() {
  RequireMainThread("ProcessMessages");
  RunPendingWork();
  FireDueTimers();
}

bool TApplication::HasDueWork(Clock::time_point now) const {
  if (!work_.empty() || terminated_) return true;
  for (const auto& entry : timers_)
    if (entry.second.due <= now) return true;
  return false;
}

// Reads atomics without the lock, so the answer may be out of date; that does no harm, as
// WaitAndProcess checks again under mutex_ before it sleeps.
void TApplication::AwaitWorkBriefly() const {
  LookBriefly([this] { return queuedWork_.load(std::memory_order_relaxed) != 0 || terminated_; });
}

bool TApplication::WaitAndProcess(uint32_t timeoutMs) {
  RequireMainThread("WaitAndProcess");
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // With a timeout of 0 the deadline has already come, so the loop below ends at its first test
  // and only pending work is processed.
  if (timeoutMs > 0) AwaitWorkBriefly();
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto now = Clock::now();
      if (HasDueWork(now) || now >= deadline) break;
      auto wakeAt = deadline;
      // Sleeps until the nearest event: with 60000 ms left and a timer due in 250 ms, it wakes
      // after 250.
      for (const auto& entry : timers_) wakeAt = std::min(wakeAt, entry.second.due);
      wakeUp_.wait_until(lock, wakeAt);
    }
  }
  // Two separate variables make both calls run; joined directly with ||, finished work would skip
  // the timers.
  const bool ranWork = RunPendingWork();
  const bool firedTimers = FireDueTimers();
  return ranWork || firedTimers;
}

int TApplication::Run() {
  RequireMainThread("Run");
  constexpr uint32_t kLongWaitMs = 60'000;  // the wait ends early on any work anyway
  while (!terminated_) WaitAndProcess(kLongWaitMs);
  return exitCode_;
}

void TApplication::Terminate(int exitCode) {
  std::lock_guard lock(mutex_);
  // A later call cannot change the code: Terminate(3) followed by Terminate(5) leaves 3.
  if (!terminated_) exitCode_ = exitCode;
  terminated_ = true;
  // Nobody may be left waiting for a main thread that is shutting down.
  for (auto work = work_.begin(); work != work_.end();) {
    // Queued calls and messages have no thread waiting on them, so they stay for a later pass.
    if ((*work)->kind != Work::Kind::kSynchronized) {
      ++work;
      continue;
    }
    (*work)->cancelled = true;
    (*work)->finishedSignal.notify_all();
    // The waiter holds its own reference, so the item outlives its removal from the queue.
    work = work_.erase(work);
  }
  queuedWork_ = work_.size();
  wakeUp_.notify_all();
}

bool TApplication::Terminated() const {
  return terminated_;
}

bool TApplication::IsTerminating() const {
  return terminated_;
}

void TApplication::ResetTerminated() {
  std::lock_guard lock(mutex_);
  terminated_ = false;
  exitCode_ = 0;
}

std::string TApplication::Title() const {
  std::lock_guard lock(mutex_);
  return title_;
}

void TApplication::SetTitle(std::string title) {
  std::lock_guard lock(mutex_);
  title_ = std::move(title);
}

int TApplication::StartTimer(uint32_t intervalMs, std::function<void()> onTimer) {
  // An interval of 0 would leave the timer due at every check, and the loop would never sleep.
  const uint32_t interval = std::max<uint32_t>(intervalMs, 1);
  std::lock_guard lock(mutex_);
  const int id = nextId_++;
  timers_.emplace(id, Timer{interval, Clock::now() + std::chrono::milliseconds(interval),
                            std::make_shared<std::function<void()>>(std::move(onTimer))});
  // A loop already asleep worked out its wake-up time without this timer and must do so again.
  wakeUp_.notify_all();
  return id;
}

void TApplication::StopTimer(int id) {
  std::lock_guard lock(mutex_);
  // A handler that is running at this moment finishes, since FireDueTimers holds its own reference
  // to it.
  timers_.erase(id);
}

void TApplication::SetOnDeactivate(std::function<void()> handler) {
  onDeactivate_ = std::move(handler);
}

const std::function<void()>& TApplication::OnDeactivate() const {
  return onDeactivate_;
}

void TApplication::Deactivate() {
  if (!IsMainThread()) {
    // The queued call comes back here on the main thread, so onDeactivate_ is read there alone and
    // needs no lock.
    Queue([this] { Deactivate(); });
    return;
  }
  // A copy: the handler may replace itself while it runs.
  const std::function<void()> handler = onDeactivate_;
  if (handler) RunGuarded(handler);
}

void TApplication::Beep() {
  ++beepCount_;
}

int TApplication::BeepCount() const {
  return beepCount_;
}

void TApplication::SetOnException(ExceptionHandler handler) {
  onException_ = std::move(handler);
}

}  // namespace tralvo
