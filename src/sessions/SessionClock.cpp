#include "sessions/SessionClock.h"

#include <chrono>
#include <ctime>

namespace tralvo {

namespace {

std::function<DateTime()>& TestClock() {
  static std::function<DateTime()> clock;
  return clock;
}

DateTime SystemNow() {
  constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Local wall time, as the session files of every process compare it.
  const double localSeconds = static_cast<double>(seconds) + static_cast<double>(local.tm_gmtoff);
  return DateTime{kUnixEpochDays +
                  (localSeconds + static_cast<double>(ms % 1000) / 1000.0) / 86400.0};
}

}  // namespace

DateTime SessionNow() {
  if (TestClock()) return TestClock()();
  return SystemNow();
}

void SetSessionClock(std::function<DateTime()> clock) {
  TestClock() = std::move(clock);
}

}  // namespace tralvo
