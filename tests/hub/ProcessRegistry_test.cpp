#include "hub/ProcessRegistry.h"

#include <map>
#include <random>
#include <tuple>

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
  EXPECT_EQ(registry.Pick("app", "")->handle, "1") << "serving, before the suspended 3";
  EXPECT_EQ(registry.Pick("APP", "4")->handle, "1");  // 4 serves another AppID
  EXPECT_EQ(registry.Pick("NONE", ""), nullptr);

  // Idle processes take turns, whatever their last status said.
  for (const char* expected : {"1", "2", "1", "2"}) {
    AppProcess* picked = registry.Pick("APP", "");
    EXPECT_EQ(picked->handle, expected);
    registry.CountRouted(*picked);
  }
  // Requests waiting in a mailslot are load: the turn passes it by.
  const auto waiting = [](const AppProcess& p) -> size_t { return p.handle == "2" ? 700 : 0; };
  for (int i = 0; i < 2; ++i) {
    AppProcess* picked = registry.Pick("APP", "", waiting);
    EXPECT_EQ(picked->handle, "1");
    registry.CountRouted(*picked);
  }
  const auto bothWaiting = [](const AppProcess& p) -> size_t {
    return p.handle == "2" ? 700 : 1400;
  };
  EXPECT_EQ(registry.Pick("APP", "", bothWaiting)->handle, "2") << "the fewer waiting wins";

  // The session's home wins among the least busy, or when it has no more
  // than the slack waiting beyond them; never from the suspended ones.
  EXPECT_EQ(registry.Pick("APP", "", {}, "2")->handle, "2");
  EXPECT_EQ(registry.Pick("APP", "", {}, "1")->handle, "1");
  EXPECT_EQ(registry.Pick("APP", "", bothWaiting, "1")->handle, "2");
  EXPECT_EQ(registry.Pick("APP", "", waiting, "2")->handle, "1");
  EXPECT_EQ(registry.Pick("APP", "", bothWaiting, "1", 700)->handle, "1") << "within the slack";
  EXPECT_EQ(registry.Pick("APP", "", waiting, "2", 699)->handle, "1");
  const std::string byTurn = registry.Pick("APP", "")->handle;
  EXPECT_EQ(registry.Pick("APP", "", {}, "3")->handle, byTurn) << "3 is suspended";
  EXPECT_EQ(registry.Pick("APP", "", {}, "4")->handle, byTurn) << "4 serves another AppID";
  EXPECT_EQ(registry.Pick("APP", "2", {}, "1")->handle, "2") << "a named process comes first";

  // Only suspended processes left: they still get the request (and answer
  // with their suspended page).
  registry.Remove("1");
  registry.Remove("2");
  EXPECT_EQ(registry.Pick("APP", "")->handle, "3");
}

// The pick looks at as few loads as it can; what it picks stays the first
// by (suspended, waiting bytes, turn), as a plain comparison of all finds,
// unless the session's home may serve and waits no more than the slack
// beyond that one.
TEST(ProcessRegistry, ThePickIsTheLeastBusyWhicheverLoadsItAsksFor) {
  std::mt19937 random(7);
  for (int round = 0; round < 1000; ++round) {
    ProcessRegistry registry;
    const int count = 1 + static_cast<int>(random() % 5);
    std::map<std::string, size_t> loads;
    for (int i = 0; i < count; ++i) {
      const std::string handle = std::to_string(i);
      registry.Status(handle, "APP", Running(random() % 4 == 0 ? -1 : 0), 100);
      loads[handle] = random() % 3 == 0 ? 0 : 700 * (random() % 3);
    }
    for (int turns = static_cast<int>(random() % 6); turns > 0; --turns)
      registry.CountRouted(*registry.Find(std::to_string(random() % count)));
    // Sometimes the session has a home, sometimes one that is no longer listed.
    const std::string home =
        random() % 3 == 0 ? std::string() : std::to_string(random() % (count + 1));
    const size_t slack = random() % 2 == 0 ? 0 : 700;

    const AppProcess* expected = nullptr;
    const auto rank = [&](const AppProcess& p) {
      return std::make_tuple(p.suspended(), loads[p.handle], p.routedTurn);
    };
    for (const AppProcess& p : registry.Processes())
      if (expected == nullptr || rank(p) < rank(*expected)) expected = &p;
    const AppProcess* homeProcess = home.empty() ? nullptr : registry.Find(home);
    if (homeProcess != nullptr && (!homeProcess->suspended() || expected->suspended()) &&
        loads[home] <= loads[expected->handle] + slack)
      expected = homeProcess;
    int asked = 0;
    const AppProcess* picked = registry.Pick(
        "APP", "",
        [&](const AppProcess& p) {
          ++asked;
          return loads[p.handle];
        },
        home, slack);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->handle, expected->handle) << "round " << round;
    EXPECT_LE(asked, count);
    if (count == 1) {
      EXPECT_EQ(asked, 0) << "no choice, nothing asked";
    }
  }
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
  // Its first status goes out before its application has loaded and names
  // no AppID: it still serves the one it was started for.
  registry.Status("20", "", Running(0), 1500);
  EXPECT_FALSE(registry.Starting("APP"));
  EXPECT_EQ(registry.Pick("APP", "20")->handle, "20");
  registry.Status("20", "APP", Running(0), 1500);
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
