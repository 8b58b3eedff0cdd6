/*
 * Checks that a named shared memory block is created once, then shared, and that its system name
 * depends on the runtime directory in force. Each test works inside a TempTree, which supplies
 * that directory.
 */
#include "platform/SharedMemory.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

TEST(SharedMemory, ASecondOpenSeesTheFirstOnesBytesAndOnlyTheAccountMayOpenIt) {
  test::TempTree tree;
  // Clears any leftover block, which would otherwise make created come out false.
  SharedMemory::Remove("KWRUNNERS");
  bool created = false;
  auto first = SharedMemory::OpenOrCreate("KWRUNNERS", 4096, &created);
  EXPECT_TRUE(created);
  ASSERT_EQ(first->Size(), 4096u);
  const auto* bytes = static_cast<const unsigned char*>(first->Data());
  EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096) << "a new block is zero-filled";
  std::memcpy(first->Data(), "settings", 8);

  auto second = SharedMemory::OpenOrCreate("KWRUNNERS", 4096, &created);
  EXPECT_FALSE(created);
  EXPECT_EQ(std::memcmp(second->Data(), "settings", 8), 0);

  struct stat info {};
  // SystemName starts with a slash, so this yields a path under /dev/shm.
  ASSERT_EQ(::stat(("/dev/shm" + first->SystemName()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(SharedMemory::Remove("KWRUNNERS"));
}

TEST(SharedMemory, TwoRuntimeDirectoriesNeverShareABlock) {
  std::string nameA, nameB;
  {
    test::TempTree treeA;
    nameA = SharedMemory::SystemNameFor("KWRUNNERS");
  }
  {
    test::TempTree treeB;
    nameB = SharedMemory::SystemNameFor("KWRUNNERS");
    // The search starts at 1 to skip the leading slash; no further slash may follow, even for
    // "a/b".
    EXPECT_EQ(nameB.find('/', 1), std::string::npos) << nameB;
    EXPECT_EQ(SharedMemory::SystemNameFor("a/b").find('/', 1), std::string::npos);
  }
  EXPECT_NE(nameA, nameB);
}

}  // namespace
}  // namespace tralvo
