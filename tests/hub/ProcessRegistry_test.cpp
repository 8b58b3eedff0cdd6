#include "hub/ProcessRegistry.h"

#include <gtest/gtest.h>

namespace tralvo {
namespace {

ProcessFigures Running(int64_t running) {
  ProcessFigures figures;
  figures.running = running;
  return figures;
}

TEST(ProcessRegistry, ANamedProcessWinsElseTheLeastBusyThatServes) {
  ProcessRegistry registry;
  registry.Status("1", "APP", Running(3), 100);
  registry.Status("2", "APP", Running(0), 100);
  registry.Status("3", "APP", Running(-1), 100);  // suspended
  registry.Status("4", "OTHER", Running(0), 100);

  EXPECT_EQ(registry.Pick("APP", "1")->handle, "1");
  EXPECT_EQ(registry.Pick("app", "")->handle, "2");
  EXPECT_EQ(registry.Pick("APP", "4")->handle, "2");  // 4 serves another AppID
  EXPECT_EQ(registry.Pick("NONE", ""), nullptr);

  // Requests routed since the last status count as load; ties go to the
  // one routed longest ago.
  AppProcess* two = registry.Pick("APP", "");
  for (int i = 0; i < 4; ++i) registry.CountRouted(*two, 200 + i);
  EXPECT_EQ(registry.Pick("APP", "")->handle, "1");

  // Only suspended processes left: they still get the request (and answer
  // with their suspended page).
  registry.Remove("1");
  registry.Remove("2");
  EXPECT_EQ(registry.Pick("APP", "")->handle, "3");
}

TEST(ProcessRegistry, ProcessesThatFallSilentAreGoneButChildrenWaitForTheirEnd) {
  ProcessRegistry registry;
  registry.Hello("10", 0);
  registry.Status("10", "APP", Running(0), 1000);
  registry.Started(20, "APP", 1000);
  EXPECT_TRUE(registry.Starting("APP"));
  EXPECT_EQ(registry.Pick("APP", "20")->handle, "10");  // 20 has not said hello
  registry.Hello("20", 1500);
  EXPECT_FALSE(registry.Starting("APP"));
  EXPECT_EQ(registry.Pick("APP", "20")->handle, "20");

  EXPECT_TRUE(registry.Expire(1000 + ProcessRegistry::kSilenceMs).empty());
  const std::vector<AppProcess> gone = registry.Expire(1001 + ProcessRegistry::kSilenceMs);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].handle, "10");
  EXPECT_NE(registry.Find("20"), nullptr);

  const std::string list = ProcessListText(registry.Processes(), 5000);
  EXPECT_NE(list.find("20|APP|20|0|0|0|0|3"), std::string::npos) << list;
}

}  // namespace
}  // namespace tralvo
