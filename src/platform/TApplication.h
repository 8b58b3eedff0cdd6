// The desktop application object, headless backend: a main-thread loop over
// a queue of work (synchronized calls, queued calls, posted thread messages)
// and main-thread timers. Other threads hand work to the main thread only
// through this object. Each member says from which thread it may be called;
// "any thread" members are thread safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tralvo {

// Thrown by Synchronize in a thread other than the main thread when the
// application is terminated before the call ran: the call did not run and
// never will. The waiting thread must not hang while the main thread shuts
// down (and may be joining it).
class ESynchronizeTerminated : public std::runtime_error {
 public:
  ESynchronizeTerminated();
};

class TApplication {
 public:
  // The one application object. The main thread is the thread that first
  // called Instance(). Any thread.
  static TApplication& Instance();

  // Any thread.
  bool IsMainThread() const;
  // Makes the calling thread the main thread (tests, and a program whose
  // loop runs elsewhere). Call it while no other thread uses the object.
  void BindMainThread();

  // Runs fn on the main thread and waits until it has run; on the main thread
  // runs it directly. An exception raised by fn is rethrown in the caller.
  // When the application is terminated before fn ran (pending at Terminate(),
  // or called afterwards) throws ESynchronizeTerminated without running fn;
  // on the main thread fn always runs. Any thread.
  void Synchronize(const std::function<void()>& fn);

  // Queues fn for the main thread without waiting; it runs in order with the
  // other work, also after Terminate() when the loop is processed again. An
  // exception raised by fn is caught and dropped. Any thread.
  void Queue(std::function<void()> fn);

  // Posted thread messages and the message hook chain. A posted message is
  // offered to the hooks on the main thread, newest hook first, until one
  // returns true; nobody handling it drops it.
  struct Message {
    uint32_t msg;
    uintptr_t wParam;
    intptr_t lParam;
  };
  using MessageHook = std::function<bool(const Message&)>;  // true: handled, stop the chain
  // Any thread.
  void PostThreadMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // Returns an id (never 0) for RemoveMessageHook. Any thread; a hook added
  // or removed while a message is offered takes effect from the next message.
  int AddMessageHook(MessageHook hook);
  // Unknown ids are ignored. Any thread.
  void RemoveMessageHook(int id);

  // Queued calls, waiting Synchronize calls and posted messages not yet run.
  // Any thread.
  size_t PendingWorkCount() const;
  // Work is queued or a timer is due (or the application terminates). Any thread.
  bool HasWaitingWork() const;

  // Runs everything pending now (work queued and timers due), returns.
  // Work queued while it runs waits for the next call. Main thread.
  void ProcessMessages();
  // Waits up to timeoutMs for work or a due timer, then processes what is
  // pending. True when something ran. Returns early on Terminate(). Main thread.
  bool WaitAndProcess(uint32_t timeoutMs);
  // The loop, until Terminate(); returns the exit code Terminate() gave.
  // Main thread.
  int Run();

  // Ends Run(), fails the pending and later Synchronize calls of other threads
  // (see Synchronize). The first exit code given counts. Any thread.
  void Terminate(int exitCode = 0);
  // Any thread.
  bool Terminated() const;
  bool IsTerminating() const;  // same as Terminated()
  // Back to running, exit code 0 (tests). Any thread.
  void ResetTerminated();

  // Any thread.
  std::string Title() const;
  void SetTitle(std::string title);

  // Main-thread timers, fired from ProcessMessages / WaitAndProcess / Run.
  // Repeating every intervalMs (at least 1) from the start. A late loop fires
  // a timer once, not once per missed interval. Returns an id (never 0).
  // Any thread.
  int StartTimer(uint32_t intervalMs, std::function<void()> onTimer);
  // Unknown ids are ignored. Any thread; on the main thread the timer never
  // fires after this returns (also when called from its own handler).
  void StopTimer(int id);

  // Activation: the desktop backend calls Deactivate() when the application
  // loses activation; it runs the handler (main thread directly, other
  // threads queue it). Set the handler on the main thread.
  void SetOnDeactivate(std::function<void()> handler);
  const std::function<void()>& OnDeactivate() const;
  void Deactivate();

  // Headless: counts. Any thread.
  void Beep();
  int BeepCount() const;

  // Receives the exceptions that escape queued calls, message hooks, timer
  // handlers and the deactivation handler, on the main thread; the loop goes
  // on. Without a handler the text goes to standard error. Main thread.
  using ExceptionHandler = std::function<void(std::exception_ptr)>;
  void SetOnException(ExceptionHandler handler);

 private:
  TApplication();

  struct Work;
  struct Timer {
    uint32_t intervalMs;
    std::chrono::steady_clock::time_point due;
    std::shared_ptr<std::function<void()>> onTimer;
  };
  using Clock = std::chrono::steady_clock;

  void RequireMainThread(const char* operation) const;
  bool HasDueWork(Clock::time_point now) const;  // mutex_ held
  void AwaitWorkBriefly() const;                 // before a wait sleeps (BriefLook.h)
  bool RunPendingWork();
  bool FireDueTimers();
  void OfferMessage(const Message& message);
  void RunGuarded(const std::function<void()>& fn);

  mutable std::mutex mutex_;
  std::condition_variable wakeUp_;
  std::deque<std::shared_ptr<Work>> work_;
  std::atomic<size_t> queuedWork_{0};  // work_.size(), readable without mutex_
  std::map<int, MessageHook> hooks_;   // ascending id: newest last
  std::map<int, Timer> timers_;
  int nextId_ = 1;
  std::string title_;
  std::function<void()> onDeactivate_;
  ExceptionHandler onException_;
  std::atomic<std::thread::id> mainThread_;
  std::atomic<bool> terminated_{false};
  std::atomic<int> exitCode_{0};
  std::atomic<int> beepCount_{0};
};

}  // namespace tralvo
