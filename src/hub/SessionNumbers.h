// Fresh session numbers: random from the system's secure source over the
// widest range the application's 32-bit Session property keeps
// (100000000 to 2147483647), never one that is taken (its session file
// exists, or the hub handed it out a moment ago). Main loop of the hub.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>

namespace tralvo {

inline constexpr int64_t kLowestSessionNumber = 100000000;
inline constexpr int64_t kHighestSessionNumber = 2147483647;

class SessionNumbers {
 public:
  using Taken = std::function<bool(int64_t number)>;
  // `sessionFileExists` tells whether a number's session file exists.
  explicit SessionNumbers(Taken sessionFileExists) : fileExists_(std::move(sessionFileExists)) {}

  // A number no session uses; remembered, so that the next few thousand
  // draws never give it again before its session file is written. Throws
  // std::runtime_error when no free number turns up in many draws.
  int64_t Fresh();

 private:
  Taken fileExists_;
  std::unordered_set<int64_t> recent_;
  std::deque<int64_t> recentOrder_;
};

}  // namespace tralvo
