#include "hub/CorePlan.h"

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(CorePlan, TheSettingIsACountOfCores) {
  const struct {
    const char* text;
    std::optional<int> cores;
  } cases[] = {
      {"", 0},
      {"  ", 0},
      {"0", 0},
      {"2", 2},
      {" 3 ", 3},
      {"64", 64},
      {"65", std::nullopt},
      {"-1", std::nullopt},
      {"two", std::nullopt},
      {"2x", std::nullopt},
      {"1.5", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessCoresOf(c.text), c.cores) << '"' << c.text << '"';
}

// Processes take their slices in order from the cores there are, which
// need not be numbered without gaps; the hub keeps the rest.
TEST(CorePlan, ProcessesTakeSlicesAndTheHubKeepsTheRest) {
  std::string why;
  std::optional<CorePlan> plan = PlanCores({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 2, &why);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->processes, (std::vector<CoreList>{{0, 1}, {2, 3}, {4, 5}, {6, 7}}));
  EXPECT_EQ(plan->hub, (CoreList{8, 9}));

  plan = PlanCores({1, 3, 5, 8, 9}, 2, 1, &why);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->processes, (std::vector<CoreList>{{1}, {3}}));
  EXPECT_EQ(plan->hub, (CoreList{5, 8, 9}));
  EXPECT_TRUE(why.empty());
}

TEST(CorePlan, NoPlanWhenOffOrWhenTheHubWouldBeLeftShort) {
  const CoreList eight = {0, 1, 2, 3, 4, 5, 6, 7};
  std::string why;
  EXPECT_FALSE(PlanCores(eight, 4, 0, &why));
  EXPECT_FALSE(PlanCores(eight, 0, 2, &why));
  EXPECT_TRUE(why.empty()) << "off is not a problem: " << why;

  // Four processes of two cores leave the hub nothing of eight.
  EXPECT_FALSE(PlanCores(eight, 4, 2, &why));
  EXPECT_NE(why.find("10 cores, 8 are available"), std::string::npos) << why;
  // Three leave it two: as much as a process has.
  EXPECT_TRUE(PlanCores(eight, 3, 2, &why));
  EXPECT_FALSE(PlanCores({0, 1}, 1, 2, &why));
}

}  // namespace
}  // namespace tralvo
