/*
 * Draws numbers from the kernel's random source and maps them evenly onto a range.
 */
#include "runner/SecureRandom.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace tralvo {

uint64_t SecureRandomU64() {
  uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  size_t have = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on until all eight are filled.
  while (have < sizeof value) {
    const ssize_t got = ::getrandom(bytes + have, sizeof value - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the system's random source failed");
    }
    have += static_cast<size_t>(got);
  }
  return value;
}

uint64_t SecureRandomBetween(uint64_t low, uint64_t high) {
  if (high <= low) return low;
  const uint64_t span = high - low;
  // For the full range, span + 1 would wrap to 0 and the modulo would divide by zero.
  if (span == UINT64_MAX) return SecureRandomU64();
  const uint64_t count = span + 1;
  // Reject the top partial range so that every value is equally likely.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % count);
  uint64_t value = 0;
  // For 0 to 9 the limit is 18446744073709551610, so the six highest values are drawn again.
  do {
    value = SecureRandomU64();
  } while (value >= limit);
  return low + value % count;
}

}  // namespace tralvo
