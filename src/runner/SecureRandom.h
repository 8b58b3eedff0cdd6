// Numbers from the system's secure random source (getrandom), for names
// and numbers that an outsider must not guess: session numbers, spool file
// names. Any thread.
#pragma once

#include <cstdint>

namespace tralvo {

// A uniformly random number. Throws std::runtime_error when the system's
// source fails (it does not on a running Linux system).
uint64_t SecureRandomU64();

// Uniform in [low, high] (inclusive), without modulo bias.
uint64_t SecureRandomBetween(uint64_t low, uint64_t high);

}  // namespace tralvo
