/*
 * Moves queued texts to the main thread through one worker. Push fills the queue under lock_ and
 * wakes Run, which only sees that something is queued; the text is taken later, by the step that
 * Synchronize runs on the main thread. Stop raises its flag under the same lock and joins.
 */
#include "shell/TWebMessageNext.h"

#include <chrono>
#include <exception>

#include "base/InfoLog.h"
#include "platform/TApplication.h"

namespace tralvo {

TWebMessageNext::TWebMessageNext(Apply apply)
    : apply_(std::move(apply)), thread_([this] { Run(); }) {}

TWebMessageNext::~TWebMessageNext() {
  Stop();
}

void TWebMessageNext::Push(std::string text) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(std::move(text));
  }
  queued_.notify_one();
}

std::size_t TWebMessageNext::Count() const {
  std::lock_guard<std::mutex> lock(lock_);
  return queue_.size();
}

std::string TWebMessageNext::TakeFirst() {
  std::lock_guard<std::mutex> lock(lock_);
  if (queue_.empty()) return {};
  std::string text = std::move(queue_.front());
  queue_.pop_front();
  return text;
}

void TWebMessageNext::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    stopRequested_ = true;
  }
  queued_.notify_one();
  if (!thread_.joinable()) return;
  TApplication& app = TApplication::Instance();
  // A plain join would deadlock here when the worker is blocked in Synchronize, waiting for this
  // very thread.
  if (app.IsMainThread()) {
    while (!finished_) app.WaitAndProcess(10);
  }
  thread_.join();
}

void TWebMessageNext::Run() {
  TApplication& app = TApplication::Instance();
  for (;;) {
    if (app.Terminated()) break;
    {
      std::unique_lock<std::mutex> lock(lock_);
      if (stopRequested_) break;
      if (queue_.empty()) {
        // The timeout brings the loop back to Terminated(), which does not notify queued_.
        queued_.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                         [this] { return stopRequested_ || !queue_.empty(); });
        continue;
      }
    }
    try {
      // Runs with lock_ released, because TakeFirst locks it again and a std::mutex is not
      // recursive.
      app.Synchronize([this] { apply_(TakeFirst()); });
    } catch (const ESynchronizeTerminated&) {
      break;  // the main thread shuts down; nothing will be shown any more
    } catch (const std::exception& error) {
      WriteInfoLog(std::string("WebMessage\t") + error.what());
    } catch (...) {
      WriteInfoLog("WebMessage\tunknown error");
    }
  }
  finished_ = true;
}

}  // namespace tralvo
