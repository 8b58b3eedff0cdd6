// The thread base of the hub link's threads (listener, incoming-mail
// worker). A thread object is created suspended: nothing runs until the
// first Resume(), so a derived class is complete before its Execute() starts.
//
// Exceptions never leave the thread: one that escapes Execute() ends the
// thread, goes to the info log and is kept as FatalError(). The only way a
// failure crosses threads is Synchronize(), which raises the main thread's
// failure again in the calling thread.
//
// Control members (Resume, Terminate, WaitFor, ...) are for the owning thread
// (normally the main thread) unless they say otherwise.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tralvo {

class TqkThread {
 public:
  TqkThread();
  // Requests termination, resumes a suspended thread, waits for it (running
  // its pending main-thread calls when on the main thread) and joins it.
  // A derived class whose Execute() uses its own members must call
  // TerminateAndWait() in its destructor, before those members go.
  virtual ~TqkThread();
  TqkThread(const TqkThread&) = delete;
  TqkThread& operator=(const TqkThread&) = delete;

  // Starts the thread on the first call; later calls wake a thread that
  // suspended itself. Any thread.
  void Resume();
  // Suspends the calling thread, which must be this thread itself (Linux
  // cannot stop another thread safely), until Resume(). Throws Exception
  // "Do not suspend the main thread" on the main thread, std::logic_error
  // from any other foreign thread.
  void Suspend();
  // Asks Execute() to end; it checks Terminated(). Any thread.
  void Terminate();
  // Waits until the thread has ended and returns its exit code. On the main
  // thread it runs the thread's Synchronize() calls meanwhile, so a thread
  // waiting for the main thread cannot deadlock its owner. A thread that was
  // never started returns at once.
  int WaitFor();
  // Terminate() + Resume() + WaitFor().
  int TerminateAndWait();

  // Any thread.
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  bool Suspended() const;
  bool Started() const { return started_; }
  std::thread::id ThreadId() const;
  // The message of the exception that ended Execute(); empty otherwise.
  std::string FatalError() const;

  // Runs on the main thread after Execute() ended. Set before Resume().
  void SetOnTerminate(std::function<void()> handler) { onTerminate_ = std::move(handler); }

 protected:
  // The thread body.
  virtual void Execute() = 0;
  // Runs method on the main thread and waits for it; on the main thread runs
  // it directly. A failure raised there is raised again here. Throws
  // ESynchronizeTerminated (without running it) when the application ends
  // before the call could run. This thread only.
  void Synchronize(const std::function<void()>& method);
  void SetReturnValue(int value) { returnValue_ = value; }

 private:
  struct Channel;  // the pending main-thread call, shared with the queued runner

  void ThreadBody();

  std::shared_ptr<Channel> channel_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> returnValue_{0};
  std::function<void()> onTerminate_;
  std::string fatalError_;  // written by the thread before it exits (channel mutex)
};

}  // namespace tralvo
