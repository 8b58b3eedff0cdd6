#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <sys/random.h>

#include "base/TWebException.h"
#include "sessions/webcore.h"

namespace tralvo {

namespace {

uint32_t RandomWord() {
  uint32_t word = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&word);
  size_t filled = 0;
  while (filled < sizeof word) {
    const ssize_t got = getrandom(bytes + filled, sizeof word - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw TWebException(std::string("No random numbers: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return word;
}

}  // namespace

int SecureRandomBelow(int range) {
  if (range <= 1) return 0;
  const auto bound = static_cast<uint32_t>(range);
  // Rejection keeps every value equally likely (no modulo bias).
  const uint32_t limit =
      std::numeric_limits<uint32_t>::max() - std::numeric_limits<uint32_t>::max() % bound;
  uint32_t word = RandomWord();
  while (word >= limit) word = RandomWord();
  return static_cast<int>(word % bound);
}

}  // namespace tralvo
