/*
 * Yields a wait length from a replaceable function or, while none is set, from a random generator
 * kept per thread, and can sleep for it.
 */
#include "hublink/RetryPause.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace tralvo {
namespace {

std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}

RetryPauseSource& Source() {
  static RetryPauseSource source;
  return source;
}

uint32_t RandomPause(uint32_t minMs, uint32_t maxMs) {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(minMs, maxMs)(generator);
}

}  // namespace

void SetRetryPauseSource(RetryPauseSource source) {
  std::lock_guard lock(SourceMutex());
  Source() = std::move(source);
}

uint32_t RetryPauseMs(uint32_t minMs, uint32_t maxMs) {
  RetryPauseSource source;
  {
    // The lock covers only the copy. The source runs after it is released, so a source may call
    // SetRetryPauseSource itself without a deadlock.
    std::lock_guard lock(SourceMutex());
    source = Source();
  }
  return source ? source(minMs, maxMs) : RandomPause(minMs, maxMs);
}

void PauseForRetry(uint32_t minMs, uint32_t maxMs) {
  const uint32_t pause = RetryPauseMs(minMs, maxMs);
  if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

}  // namespace tralvo
