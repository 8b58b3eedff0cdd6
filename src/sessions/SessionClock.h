// The clock of the session objects: the local time as a DateTime (days
// since 30 December 1899, the fraction the time of day, milliseconds kept).
// Tests replace it to step through request gaps without waiting. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "base/Value.h"

namespace tralvo {

constexpr double kMillisecondsPerDay = 86400000.0;

// The local time of a moment given in milliseconds since 1970 (UTC).
DateTime LocalDateTimeOf(int64_t unixMilliseconds);
// The current local time, or the test clock's answer while one is set.
DateTime SessionNow();
// An empty function puts the system clock back.
void SetSessionClock(std::function<DateTime()> clock);

}  // namespace tralvo
