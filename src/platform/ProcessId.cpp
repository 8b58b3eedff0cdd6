/*
 * Caches the result of getpid() in an atomic where 0 means not asked yet; a fork handler resets it
 * in the child.
 */
#include "platform/ProcessId.h"

#include <atomic>
#include <pthread.h>
#include <unistd.h>

namespace tralvo {
namespace {

std::atomic<pid_t> processId{0};

}  // namespace

pid_t CurrentProcessId() {
  static const bool renewedAfterFork =
      ::pthread_atfork(nullptr, nullptr, [] { processId = 0; }) == 0;
  (void)renewedAfterFork;
  // Relaxed order is enough, since threads racing here store the same id.
  pid_t id = processId.load(std::memory_order_relaxed);
  if (id == 0) {
    id = ::getpid();
    processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

}  // namespace tralvo
