/*
 * Runs Execute on a thread that can park itself, be asked to end, be waited for and run calls on
 * the main thread. Synchronize publishes a call in the shared Channel and also queues it with the
 * application; the main thread takes it from whichever place it reaches first, its queue or
 * WaitFor. Termination is only a flag, so Execute has to look at it. One mutex guards the
 * channel's state, and one condition variable reports its changes.
 */
#include "hublink/TqkThread.h"

#include <chrono>
#include <stdexcept>

#include "base/Exception.h"
#include "base/InfoLog.h"
#include "platform/TApplication.h"

namespace tralvo {
namespace {

// How often a thread waiting for the main thread looks whether the
// application has ended (TApplication has no notification for it).
constexpr auto kTerminationCheck = std::chrono::milliseconds(20);

}  // namespace

// Held by shared pointers because the application's queue may still contain a call after the
// thread object is gone. Such a late call finds its state done or cancelled and leaves the dead
// method pointer alone.
struct TqkThread::Channel {
  struct Call {
    enum class State { kWaiting, kRunning, kDone, kCancelled };
    const std::function<void()>* method = nullptr;  // lives on the waiting thread's stack
    State state = State::kWaiting;
    std::exception_ptr error;
  };

  // Runs the call unless it already ran or was given up. Main thread.
  static void Run(const std::shared_ptr<Channel>& channel, const std::shared_ptr<Call>& call) {
    {
      std::lock_guard lock(channel->mutex);
      // A call can be reached from the queue and from WaitFor. The change from waiting to running
      // happens under the mutex, so only the first of them runs the method.
      if (call->state != Call::State::kWaiting) return;
      call->state = Call::State::kRunning;
    }
    std::exception_ptr error;
    // The mutex is free during the method, which may therefore call Resume() or ThreadId() on this
    // thread. An exception is carried back to the waiting thread.
    try {
      (*call->method)();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(channel->mutex);
    call->error = std::move(error);
    call->state = Call::State::kDone;
    channel->changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<Call> pending;  // the call the thread waits for
  bool suspended = false;
  bool exited = false;
  std::thread::id id;
};

TqkThread::TqkThread() : channel_(std::make_shared<Channel>()) {}

// A derived class must end the thread in its own destructor if Execute uses its members; by now
// those are destroyed.
TqkThread::~TqkThread() {
  TerminateAndWait();
  if (thread_.joinable()) thread_.join();
}

void TqkThread::Resume() {
  // The lock is held until the id is stored, so a new thread that calls Suspend at once compares
  // against the right id.
  std::lock_guard lock(channel_->mutex);
  if (!started_) {
    started_ = true;
    thread_ = std::thread(&TqkThread::ThreadBody, this);
    channel_->id = thread_.get_id();
    return;
  }
  channel_->suspended = false;
  channel_->changed.notify_all();
}

void TqkThread::Suspend() {
  if (TApplication::Instance().IsMainThread()) throw Exception("Do not suspend the main thread");
  std::unique_lock lock(channel_->mutex);
  if (std::this_thread::get_id() != channel_->id)
    throw std::logic_error("TqkThread::Suspend: a thread can only suspend itself");
  channel_->suspended = true;
  channel_->changed.notify_all();
  // The condition variable also reports calls and the thread's end, so a wake-up counts only once
  // suspended is false.
  channel_->changed.wait(lock, [this] { return !channel_->suspended; });
}

void TqkThread::Terminate() {
  terminated_ = true;
}

bool TqkThread::Suspended() const {
  std::lock_guard lock(channel_->mutex);
  return channel_->suspended;
}

std::thread::id TqkThread::ThreadId() const {
  std::lock_guard lock(channel_->mutex);
  return channel_->id;
}

std::string TqkThread::FatalError() const {
  std::lock_guard lock(channel_->mutex);
  return fatalError_;
}

int TqkThread::WaitFor() {
  if (!started_) return returnValue_;
  if (std::this_thread::get_id() == ThreadId())
    throw std::logic_error("TqkThread::WaitFor: a thread cannot wait for itself");
  const bool onMainThread = TApplication::Instance().IsMainThread();
  std::unique_lock lock(channel_->mutex);
  // Without running pending calls here, the main thread would wait for the exit while the thread
  // waits in Synchronize for the main thread. Other waiting threads just wait.
  while (!channel_->exited) {
    auto call = channel_->pending;
    if (onMainThread && call && call->state == Channel::Call::State::kWaiting) {
      // Run takes the same mutex, which is not recursive. The copied pointer keeps the call alive
      // after the thread resets pending.
      lock.unlock();
      Channel::Run(channel_, call);
      lock.lock();
      continue;
    }
    channel_->changed.wait(lock);
  }
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}

int TqkThread::TerminateAndWait() {
  Terminate();
  if (!started_) return returnValue_;
  // Frees a thread parked in Suspend, which could not see the flag otherwise. The check above
  // keeps this from starting a thread that never ran.
  Resume();
  return WaitFor();
}

void TqkThread::Synchronize(const std::function<void()>& method) {
  TApplication& application = TApplication::Instance();
  if (application.IsMainThread()) {
    method();
    return;
  }
  using State = Channel::Call::State;
  auto call = std::make_shared<Channel::Call>();
  call->method = &method;
  {
    std::lock_guard lock(channel_->mutex);
    channel_->pending = call;
    channel_->changed.notify_all();  // an owner in WaitFor runs it
  }
  application.Queue([channel = channel_, call] { Channel::Run(channel, call); });
  std::unique_lock lock(channel_->mutex);
  while (call->state != State::kDone) {
    // Only a call not yet begun can be given up. A running one must be waited for, because its
    // method belongs to the caller of this function.
    if (call->state == State::kWaiting && application.Terminated()) {
      call->state = State::kCancelled;
      channel_->pending.reset();
      throw ESynchronizeTerminated();
    }
    // The time limit lets the loop notice the application's end, which notifies nobody here.
    channel_->changed.wait_for(lock, kTerminationCheck);
  }
  channel_->pending.reset();
  if (call->error) std::rethrow_exception(call->error);
}

void TqkThread::ThreadBody() {
  std::string fatal;
  try {
    Execute();
  } catch (const std::exception& error) {
    fatal = error.what();
  } catch (...) {
    fatal = "unknown exception";
  }
  if (!fatal.empty()) {
    WriteInfoLog("thread ended by an exception: " + fatal);
    std::lock_guard lock(channel_->mutex);
    fatalError_ = fatal;
  }
  // Set before the handler, which thus sees Finished() as true, while exited follows it, so
  // WaitFor also covers the handler.
  finished_ = true;
  if (onTerminate_) {
    try {
      Synchronize(onTerminate_);
    } catch (const std::exception& error) {
      WriteInfoLog(std::string("thread's on-terminate handler failed: ") + error.what());
    } catch (...) {
      WriteInfoLog("thread's on-terminate handler failed");
    }
  }
  std::lock_guard lock(channel_->mutex);
  // WaitFor still joins after seeing this, so the object outlives the last steps of the thread.
  channel_->exited = true;
  channel_->changed.notify_all();
}

}  // namespace tralvo
