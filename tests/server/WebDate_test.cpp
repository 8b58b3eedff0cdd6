#include "server/WebDate.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/TimeZoneScope.h"

namespace tralvo {
namespace {

TEST(WebDate, FormatsTheFrameworkPatterns) {
  std::tm time{};
  time.tm_year = 2004 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_wday = 1;
  time.tm_hour = 14;
  time.tm_min = 3;
  time.tm_sec = 9;
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {"ddd dd mmm yyyy hh:mm:ss \"GMT\"", "Mon 05 Jan 2004 14:03:09 GMT"},
      {"dddd, dd-mmm-yyyy hh:mm:ss", "Monday, 05-Jan-2004 14:03:09"},
      {"d/m/yy h:n:s", "5/1/04 14:3:9"},
      {"mmmm 'mm' MM", "January mm 01"},
      {"hh 'x' mm", "14 x 03"},  // minutes also after quoted text following an hour
      {"ddd dd mmm yyyy hh:mm:ss \"", "Mon 05 Jan 2004 14:03:09 "},  // open quote runs to the end
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, time), c.text) << c.pattern;
}

using test::TimeZoneScope;

// The kept answer belongs to its moment and zone: moments on either side of
// a daylight saving change, asked one after the other and again, each get
// their own offset, and so does the same moment in another zone.
TEST(WebDate, LocalOffsetFollowsTheMomentAcrossDaylightSaving) {
  const TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    std::time_t moment;
    long offset;
  };
  const Case cases[] = {
      {1704067200, 3600},  // 1 January 2024 00:00 GMT
      {1704067200, 3600},  // the same second again
      {1719792000, 7200},  // 1 July 2024
      {1711846799, 3600},  // 31 March 2024 00:59:59 GMT, the last winter second
      {1711846800, 7200},  // the first summer second
      {1704067200, 3600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalOffsetSeconds(c.moment), c.offset) << c.moment;
    EXPECT_EQ(LocalOffsetSeconds(c.moment), LocalTime(c.moment).tm_gmtoff) << c.moment;
  }
  const std::time_t moment = 1719792000;
  ASSERT_EQ(LocalOffsetSeconds(moment), 7200);
  struct Zone {
    const char* tz;
    long offset;
  };
  const Zone zones[] = {{"EST5", -18000},
                        {"UTC", 0},
                        {"EST5EDT,M3.2.0,M11.1.0", -14400},
                        {"CET-1CEST,M3.5.0,M10.5.0/3", 7200}};
  for (const Zone& z : zones) {
    const TimeZoneScope other(z.tz);
    EXPECT_EQ(LocalOffsetSeconds(moment), z.offset) << z.tz;
  }
}

}  // namespace
}  // namespace tralvo
