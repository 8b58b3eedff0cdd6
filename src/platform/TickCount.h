// The millisecond tick counter: CLOCK_MONOTONIC in milliseconds. Thread safe.
#pragma once

#include <cstdint>

namespace tralvo {

// Milliseconds, wrapping at 32 bits (about every 49.7 days): compare ticks by
// unsigned difference, never by "<".
uint32_t GetTickCount();

// Milliseconds, never wrapping.
uint64_t GetTickCount64();

}  // namespace tralvo
