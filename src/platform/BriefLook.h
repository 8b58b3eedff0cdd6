// A thread about to sleep for want of work looks for it a while first.
// Under load the next piece of work mostly comes within a few hundred
// microseconds, and waking a sleeping thread costs about as long on a
// virtual machine. The look yields, so the threads that bring the work keep
// the core on a small machine.
#pragma once

#include <chrono>
#include <thread>

namespace tralvo {

inline constexpr std::chrono::microseconds kBriefLook{500};

// Yields until `found()` is true or kBriefLook has passed.
template <typename Found>
void LookBriefly(const Found& found) {
  const auto until = std::chrono::steady_clock::now() + kBriefLook;
  while (!found() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

}  // namespace tralvo
