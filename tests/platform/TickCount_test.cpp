#include "platform/TickCount.h"

#include <thread>
#include <time.h>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(TickCountTest, CountsMonotonicMillisecondsAndWrapsAt32Bits) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t before = static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  const uint64_t ticks = GetTickCount64();
  EXPECT_GE(ticks, before);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(GetTickCount64() - ticks, 20u);
  // The 32-bit counter is the low half of the 64-bit one.
  const uint64_t wide = GetTickCount64();
  const uint32_t narrow = GetTickCount();
  EXPECT_LE(static_cast<uint32_t>(narrow - static_cast<uint32_t>(wide)), 1000u);
}

}  // namespace
}  // namespace tralvo
