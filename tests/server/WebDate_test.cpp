#include "server/WebDate.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tralvo
