/*
 * Gives the session objects their local time, from the system clock or from a function set in its
 * place.
 */
#include "sessions/SessionClock.h"

#include <chrono>
#include <ctime>

#include "server/WebDate.h"

namespace tralvo {

namespace {

std::function<DateTime()>& TestClock() {
  static std::function<DateTime()> clock;
  return clock;
}

DateTime SystemNow() {
  const auto now = std::chrono::system_clock::now();
  return LocalDateTimeOf(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
}

}  // namespace

DateTime LocalDateTimeOf(int64_t unixMilliseconds) {
  constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970
  const std::time_t seconds = static_cast<std::time_t>(unixMilliseconds / 1000);
  // Local wall time, as the session files of every process compare it.
  const double localSeconds =
      static_cast<double>(seconds) + static_cast<double>(LocalOffsetSeconds(seconds));
  return DateTime{kUnixEpochDays +
                  (localSeconds + static_cast<double>(unixMilliseconds % 1000) / 1000.0) / 86400.0};
}

DateTime SessionNow() {
  // An empty function means that no test clock is set; calling it would throw.
  if (TestClock()) return TestClock()();
  return SystemNow();
}

void SetSessionClock(std::function<DateTime()> clock) {
  TestClock() = std::move(clock);
}

}  // namespace tralvo
