#include "platform/CpuAffinity.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(CpuAffinity, CoreListsReadAsRanges) {
  const struct {
    CoreList cores;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{3}, "3"},
      {{0, 1}, "0-1"},
      {{0, 1, 2, 4, 6, 7}, "0-2,4,6-7"},
      {{5, 9, 10, 11, 12}, "5,9-12"},
  };
  for (const auto& c : cases) EXPECT_EQ(CoreListText(c.cores), c.text);
}

// A thread bound to one core runs there only, and can be given its old
// cores back.
TEST(CpuAffinity, AThreadBoundToACoreStaysThereUntilMoved) {
  const CoreList before = AllowedCores();
  ASSERT_FALSE(before.empty());
  std::string error;
  ASSERT_TRUE(BindThisThread({before.back()}, &error)) << error;
  EXPECT_EQ(AllowedCores(), CoreList{before.back()});
  ASSERT_TRUE(BindThisThread(before, &error)) << error;
  EXPECT_EQ(AllowedCores(), before);
}

// Threads that run already move with the process; one started later takes
// the cores of the thread that starts it.
TEST(CpuAffinity, AProcessMovesWithAllItsThreads) {
  const CoreList before = AllowedCores();
  std::promise<void> moved;
  std::promise<CoreList> seen;
  std::thread running([&] {
    moved.get_future().wait();
    seen.set_value(AllowedCores());
  });
  std::string error;
  ASSERT_TRUE(BindThisProcess({before.front()}, &error)) << error;
  moved.set_value();
  EXPECT_EQ(seen.get_future().get(), CoreList{before.front()});
  running.join();
  std::promise<CoreList> later;
  std::thread([&] { later.set_value(AllowedCores()); }).join();
  EXPECT_EQ(later.get_future().get(), CoreList{before.front()});
  ASSERT_TRUE(BindThisProcess(before, &error)) << error;
  EXPECT_EQ(AllowedCores(), before);
}

TEST(CpuAffinity, CoresThatAreNotThereAreRefusedAndChangeNothing) {
  const CoreList before = AllowedCores();
  for (const CoreList& cores : {CoreList{}, CoreList{4000}, CoreList{-1}, CoreList{1 << 20}}) {
    std::string error;
    EXPECT_FALSE(BindThisThread(cores, &error)) << CoreListText(cores);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(AllowedCores(), before);
  }
}

}  // namespace
}  // namespace tralvo
