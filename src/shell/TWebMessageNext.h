// The status display's worker thread. Callers on any thread queue texts;
// the worker hands them to the main thread one at a time, each with a
// blocking TApplication::Synchronize, so they are applied in queue order
// and only while the main thread processes messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tralvo {

class TWebMessageNext {
 public:
  using Apply = std::function<void(const std::string& text)>;

  // How long the idle worker waits for a text before it looks again.
  static constexpr int kIdleWaitMs = 720;

  // Starts the thread. `apply` runs on the main thread, once per text.
  explicit TWebMessageNext(Apply apply);
  ~TWebMessageNext();  // Stop()
  TWebMessageNext(const TWebMessageNext&) = delete;
  TWebMessageNext& operator=(const TWebMessageNext&) = delete;

  // Any thread; never blocks for longer than the queue lock.
  void Push(std::string text);
  std::size_t Count() const;

  // Tells the worker to stop and waits until it has. Called on the main
  // thread it keeps processing messages meanwhile, so that a step waiting
  // in Synchronize can finish. Texts still queued are dropped.
  void Stop();
  // True once the thread has left its loop (stopped, or the application
  // terminated).
  bool Finished() const { return finished_; }

 private:
  void Run();
  // The step the main thread runs: the first text, or an empty one when
  // the queue has been emptied meanwhile.
  std::string TakeFirst();

  Apply apply_;
  mutable std::mutex lock_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;
  bool stopRequested_ = false;  // guarded by lock_
  std::atomic<bool> finished_{false};
  std::thread thread_;  // last: starts after everything above exists
};

}  // namespace tralvo
