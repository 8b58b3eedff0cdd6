/*
 * Checks how lines of a setups list become launch specs and how a supervisor keeps the processes
 * of such specs running. The first test starts no process. The other two run real /bin/sh children
 * and call Poll with the current tick count, again and again while they wait for an ended child to
 * be replaced. Those waits have a deadline of five seconds, so a missing restart fails the test
 * instead of hanging it.
 */
#include "hub/ProcessStarter.h"

#include <algorithm>
#include <filesystem>
#include <signal.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/TickCount.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

TEST(ProcessStarter, SetupsFieldsChooseWhatRunsAndHow) {
  test::TempTree tree;
  const std::string bin = tree.write("bin/fake-app", "#!/bin/sh\n");
  tree.write("setups/tools/other", "#!/bin/sh\n");
  std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  std::filesystem::permissions(tree.path("setups/tools/other"), std::filesystem::perms::owner_all);
  const std::vector<std::string> lines = {
      "Shop=.,shop.ini,1,TShopApp,3,fake-app /APPINI=shop.ini \"two words\"",
      "Shop.TEST=.,shop.ini,Y,TShopApp,99,tools\\other",
      "Idle=.,idle.ini,0,TIdleApp,1,fake-app",
      "Blank=.,blank.ini,,TBlankApp",
      "Broken=.,b.ini,1,TB,1,missing-program",
      "; comment",
  };
  std::vector<std::string> errors;
  // With no setup name only Shop yields a spec. Idle has 0 and Blank has nothing in the third
  // field, Shop.TEST belongs to a named setup, and Broken is switched on but its program is not
  // found.
  std::vector<LaunchSpec> launches =
      LaunchSpecsOf(lines, "", tree.path("setups"), tree.path("bin"), &errors);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].appId, "Shop");
  EXPECT_EQ(launches[0].instances, 3);
  EXPECT_EQ(launches[0].program, bin);
  EXPECT_EQ(launches[0].arguments, (std::vector<std::string>{"/APPINI=shop.ini", "two words"}));
  // Entries that are switched off are passed over without an error, so Broken alone is reported.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("missing-program"), std::string::npos);

  // The name "test" finds Shop.TEST although the case differs, and "Y" switches an entry on just
  // as 1 does. The backslash in tools\other separates directories, and the 99 instances asked for
  // become kMostInstances.
  launches = LaunchSpecsOf(lines, "test", tree.path("setups"), tree.path("bin"), &errors);
  ASSERT_GE(launches.size(), 1u);
  EXPECT_EQ(launches[0].program, tree.path("setups/tools/other"));
  EXPECT_EQ(launches[0].instances, kMostInstances);
}

// A child that ends is started again; one that keeps dying young waits longer
// each time; StopAll leaves none behind.
TEST(ProcessStarter, EndedChildrenAreStartedAgainAndAllEndAtStop) {
  LaunchSpec quick{"Quick", 1, "/bin/sh", {"-c", "exit 3"}};
  // A signal ignored by the shell stays ignored across exec, so the sleep ignores SIGTERM as well
  // and keeps the pid the supervisor knows.
  LaunchSpec lasting{"Lasting", 2, "/bin/sh", {"-c", "trap '' TERM; exec sleep 30"}};
  int started = 0;
  int ended = 0;
  ProcessSupervisor supervisor(
      {quick, lasting}, [&](pid_t, const std::string&) { ++started; },
      [&](pid_t, const std::string& appId) { ended += appId == "Quick"; });
  supervisor.Poll(GetTickCount64());
  EXPECT_EQ(started, 3);
  const uint64_t deadline = GetTickCount64() + 5000;
  while (ended < 2 && GetTickCount64() < deadline) {
    supervisor.Poll(GetTickCount64());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ended, 2);  // ended, restarted after its pause, ended again
  // Three first starts plus at least one restart of Quick. A further restart may still be held
  // back by its pause, so the exact number is left open.
  EXPECT_GE(started, 4);

  // The pids are copied first because the list of children is empty after StopAll.
  std::vector<pid_t> pids;
  for (const auto& child : supervisor.Children()) pids.push_back(child.pid);
  supervisor.StopAll([](pid_t) {}, 100);  // the lasting ones ignore SIGTERM: SIGKILL ends them
  EXPECT_TRUE(supervisor.Children().empty());
  // Signal 0 delivers nothing and only tests whether the pid exists. A dead child that was not
  // waited for would still be found, so this also shows that StopAll reaped them.
  for (const pid_t pid : pids) EXPECT_NE(::kill(pid, 0), 0) << pid;
}

// Each instance runs on its own cores, a restarted one on the cores of the
// one it replaces; the starting thread keeps its own.
TEST(ProcessStarter, ChildrenRunOnTheCoresOfTheirPlace) {
  const CoreList mine = AllowedCores();
  if (mine.size() < 3) GTEST_SKIP() << "needs three cores, has " << mine.size();
  LaunchSpec one{"One", 1, "/bin/sh", {"-c", "exec sleep 30"}};
  LaunchSpec two{"Two", 2, "/bin/sh", {"-c", "exec sleep 30"}};
  // Places are numbered through all specs in order: One has place 0, Two has places 1 and 2.
  const std::vector<CoreList> places = {{mine[0]}, {mine[1]}, {mine[2]}};
  ProcessSupervisor supervisor({one, two}, nullptr, nullptr, places);
  supervisor.Poll(GetTickCount64());
  ASSERT_EQ(supervisor.Children().size(), 3u);
  EXPECT_EQ(AllowedCores(), mine);
  for (const auto& child : supervisor.Children())
    EXPECT_EQ(AllowedCores(child.pid), places[child.place]) << child.pid;

  // The first of Two's instances ends: its successor takes its cores.
  const auto& children = supervisor.Children();
  const auto first = std::find_if(children.begin(), children.end(),
                                  [](const auto& child) { return child.place == 1; });
  ASSERT_NE(first, children.end());
  // The pid is copied because polling may change the list and leave the iterator invalid.
  const pid_t ended = first->pid;
  ::kill(ended, SIGKILL);
  const uint64_t deadline = GetTickCount64() + 5000;
  // The killed child can stay listed until a poll notices its end, so only a different pid at
  // place 1 counts. 0 means there is none yet.
  auto replacement = [&] {
    for (const auto& child : supervisor.Children())
      if (child.place == 1 && child.pid != ended) return child.pid;
    return pid_t{0};
  };
  while (replacement() == 0 && GetTickCount64() < deadline) {
    supervisor.Poll(GetTickCount64());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(replacement(), 0);
  EXPECT_EQ(AllowedCores(replacement()), places[1]);
  EXPECT_EQ(supervisor.Children().size(), 3u);
  supervisor.StopAll([](pid_t) {}, 100);
}

}  // namespace
}  // namespace tralvo
