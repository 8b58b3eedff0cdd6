#include "sessions/SessionClock.h"

#include <ctime>

#include <gtest/gtest.h>

#include "support/TimeZoneScope.h"

namespace tralvo {
namespace {

using test::TimeZoneScope;

// 29 March 2026, when British clocks go from 01:00 GMT to 02:00 BST.
constexpr int64_t kSummerTimeStartsMs = 1774746000LL * 1000;
constexpr double kMarch29Days = 46110.0;  // days from 30 December 1899

double WallSeconds(DateTime when) {
  return (when.days - kMarch29Days) * 86400.0;
}

// Moments in one second share its offset; the next second has its own,
// even when the offset changes right there.
TEST(SessionClock, EachSecondHasItsOwnOffsetAcrossAClockChange) {
  TimeZoneScope london("GMT0BST,M3.5.0/1,M10.5.0");
  struct Case {
    int64_t ms;          // from the change
    double wallSeconds;  // local time of day on 29 March
  } cases[] = {
      {-1000, 59 * 60 + 59.0}, {-500, 59 * 60 + 59.5}, {-1, 59 * 60 + 59.999},    {0, 2 * 3600.0},
      {250, 2 * 3600 + 0.25},  {-1, 59 * 60 + 59.999}, {3600 * 1000, 3 * 3600.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(WallSeconds(LocalDateTimeOf(kSummerTimeStartsMs + c.ms)), c.wallSeconds, 1e-4)
        << c.ms;
  }
}

}  // namespace
}  // namespace tralvo
