/*
 * Draws random numbers until one is neither remembered nor reported as taken, and throws after
 * kDraws failed attempts.
 */
#include "hub/SessionNumbers.h"

#include <stdexcept>

#include "runner/SecureRandom.h"

namespace tralvo {
namespace {

constexpr int kDraws = 64;
constexpr size_t kRemembered = 65536;

}  // namespace

int64_t SessionNumbers::Fresh() {
  for (int draw = 0; draw < kDraws; ++draw) {
    const auto number =
        static_cast<int64_t>(SecureRandomBetween(kLowestSessionNumber, kHighestSessionNumber));
    if (recent_.count(number) != 0 || (fileExists_ && fileExists_(number))) continue;
    recent_.insert(number);
    recentOrder_.push_back(number);
    // Set and queue hold the same numbers and shrink together; the oldest number may then be drawn
    // again.
    if (recentOrder_.size() > kRemembered) {
      recent_.erase(recentOrder_.front());
      recentOrder_.pop_front();
    }
    return number;
  }
  throw std::runtime_error("no free session number found");
}

}  // namespace tralvo
