#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "sessions/webcore.h"

namespace tralvo {
namespace {

// Draws stay below their range and spread over all of it, both for ranges
// that take 16 bits and for wider ones, which take two halves.
TEST(SecureRandom, DrawsSpreadOverTheWholeRangeAndNoFurther) {
  struct Case {
    int range;
    int draws;
  };
  const Case cases[] = {{2, 200},         {7, 2000},        {10000, 20000},
                        {0x10000, 20000}, {0x10001, 20000}, {1 << 30, 2000}};
  for (const Case& c : cases) {
    std::set<int> seen;
    bool upperHalf = false;  // a draw in the range's upper half
    for (int i = 0; i < c.draws; ++i) {
      const int value = SecureRandomBelow(c.range);
      ASSERT_GE(value, 0) << c.range;
      ASSERT_LT(value, c.range) << c.range;
      seen.insert(value);
      upperHalf = upperHalf || value >= c.range / 2;
    }
    EXPECT_TRUE(upperHalf) << c.range;
    if (c.range <= 7)
      EXPECT_EQ(static_cast<int>(seen.size()), c.range);
    else  // a stuck or narrow source repeats itself far more
      EXPECT_GT(static_cast<int>(seen.size()), std::min(c.range, c.draws) / 2) << c.range;
  }
}

TEST(SecureRandom, RangesOfOneOrLessDrawZero) {
  for (const int range : {1, 0, -5}) EXPECT_EQ(SecureRandomBelow(range), 0) << range;
}

}  // namespace
}  // namespace tralvo
