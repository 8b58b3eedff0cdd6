#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/random.h>

#include "base/TWebException.h"
#include "sessions/webcore.h"

namespace tralvo {

namespace {

// The kernel's generator is read a block at a time: a page with forty links
// asks for a random suffix per link, and a system call per draw cost more
// than the rest of the link. The block is handed out in 16-bit halves, so
// that a suffix below 65536 takes two bytes of it instead of four. Every
// half is handed out once; a forked child starts with an empty block, so it
// never repeats its parent's numbers.
constexpr size_t kBlockHalves = 512;

struct RandomBlock {
  uint16_t halves[kBlockHalves];
  size_t next = kBlockHalves;  // all used
  uint64_t generation = 0;
};

std::atomic<uint64_t> forkGeneration{0};
thread_local RandomBlock block;

void Refill() {
  static const bool watchesForks =
      ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }) == 0;
  (void)watchesForks;
  auto* bytes = reinterpret_cast<unsigned char*>(block.halves);
  size_t filled = 0;
  while (filled < sizeof block.halves) {
    const ssize_t got = getrandom(bytes + filled, sizeof block.halves - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw TWebException(std::string("No random numbers: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  block.next = 0;
  block.generation = forkGeneration.load();
}

uint32_t RandomHalf() {
  if (block.next >= kBlockHalves || block.generation != forkGeneration.load()) Refill();
  const uint32_t half = block.halves[block.next];
  block.halves[block.next++] = 0;  // not left behind in memory once used
  return half;
}

// A draw below `bound` from numbers of 16 or 32 bits; rejection keeps every
// value equally likely (no modulo bias).
template <typename Draw>
int DrawBelow(uint64_t numbers, uint32_t bound, Draw draw) {
  const uint64_t limit = numbers - numbers % bound;
  uint32_t number = draw();
  while (number >= limit) number = draw();
  return static_cast<int>(number % bound);
}

}  // namespace

int SecureRandomBelow(int range) {
  if (range <= 1) return 0;
  const auto bound = static_cast<uint32_t>(range);
  if (bound <= 0x10000) return DrawBelow(0x10000, bound, RandomHalf);
  return DrawBelow(uint64_t{1} << 32, bound, [] { return (RandomHalf() << 16) | RandomHalf(); });
}

}  // namespace tralvo
