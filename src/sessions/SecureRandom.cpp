#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <pthread.h>
#include <string>
#include <sys/random.h>

#include "base/TWebException.h"
#include "sessions/webcore.h"

namespace tralvo {

namespace {

// The kernel's generator is read a block at a time: a page with forty links
// asks for a random suffix per link, and a system call per word cost more
// than the rest of the link. Every word is handed out once; a forked child
// starts with an empty block, so it never repeats its parent's words.
constexpr size_t kBlockWords = 256;

struct RandomBlock {
  uint32_t words[kBlockWords];
  size_t next = kBlockWords;  // all used
  uint64_t generation = 0;
};

std::atomic<uint64_t> forkGeneration{0};
thread_local RandomBlock block;

void Refill() {
  static const bool watchesForks =
      ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }) == 0;
  (void)watchesForks;
  auto* bytes = reinterpret_cast<unsigned char*>(block.words);
  size_t filled = 0;
  while (filled < sizeof block.words) {
    const ssize_t got = getrandom(bytes + filled, sizeof block.words - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw TWebException(std::string("No random numbers: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  block.next = 0;
  block.generation = forkGeneration.load();
}

uint32_t RandomWord() {
  if (block.next >= kBlockWords || block.generation != forkGeneration.load()) Refill();
  const uint32_t word = block.words[block.next];
  block.words[block.next++] = 0;  // not left behind in memory once used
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
