/*
 * Checks that request paths lead only to regular files below a root directory, however the path is
 * written, and that content types follow the file extension. Real files and symbolic links are
 * used, because the answer depends on where a path finally ends.
 */
#include "runner/ConfinedFiles.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

class ConfinedFilesTest : public ::testing::Test {
 protected:
  ConfinedFilesTest() {
    tree_.write("root/pages/home.htm", "home");
    tree_.write("secret.txt", "secret");
    // One link leads out of the root and the other stays within it, so a link is judged by its
    // target and not refused as such.
    std::filesystem::create_symlink(tree_.path("secret.txt"), tree_.path("root/link.txt"));
    std::filesystem::create_symlink(tree_.path("root/pages/home.htm"),
                                    tree_.path("root/inner.htm"));
  }
  std::string Root() const { return tree_.path("root"); }
  test::TempTree tree_;
};

TEST_F(ConfinedFilesTest, OnlyRegularFilesBelowTheRootAreReached) {
  struct Case {
    const char* path;
    bool found;
  };
  // The secret file exists, so the rows that climb to it fail because of its place and not because
  // it is missing. Backslashes separate directories too, and a directory is not a result.
  const Case cases[] = {
      {"/pages/home.htm", true},
      {"pages\\home.htm", true},
      {"/inner.htm", true},
      {"/../secret.txt", false},
      {"/pages/../../secret.txt", false},
      {"/link.txt", false},
      {"/pages", false},
      {"/", false},
      {"/missing.htm", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConfinedFile(Root(), c.path).has_value(), c.found) << c.path;
  // An empty root allows nothing; it does not stand for the current directory.
  EXPECT_FALSE(ConfinedFile("", "/pages/home.htm"));
}

TEST_F(ConfinedFilesTest, SendFileTakesAbsolutePathsOnlyInsideTheRoot) {
  EXPECT_TRUE(ConfinedSendFile(Root(), tree_.path("root/pages/home.htm")));
  // A path that does not name a file inside the root as it stands is looked up below the root.
  EXPECT_TRUE(ConfinedSendFile(Root(), "\\pages\\home.htm"));
  EXPECT_FALSE(ConfinedSendFile(Root(), tree_.path("secret.txt")));
  EXPECT_FALSE(ConfinedSendFile(Root(), "/etc/passwd"));
  EXPECT_FALSE(ConfinedSendFile(Root(), "..\\secret.txt"));
}

TEST(ContentTypes, ByExtensionIgnoringCase) {
  EXPECT_EQ(ContentTypeOf("/a/B.HTM"), "text/html");
  EXPECT_EQ(ContentTypeOf("x.png"), "image/png");
  // Unknown and missing extensions share the generic binary type.
  EXPECT_EQ(ContentTypeOf("x.unknown"), "application/octet-stream");
  EXPECT_EQ(ContentTypeOf("noext"), "application/octet-stream");
}

}  // namespace
}  // namespace tralvo
