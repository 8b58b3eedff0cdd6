/*
 * Checks registry reads and writes against a real ini file in a temporary tree, comparing the
 * bytes on disk as well as the values read back. Each test creates its TempTree first, since the
 * file name is worked out from the tree and the environment.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

TEST(RegistryTest, KeysAreSectionsOfTheRegistryFile) {
  test::TempTree tree;
  EXPECT_EQ(RegistryFileName(), tree.path("windows/registry.ini"));
  EXPECT_EQ(RegistryReadString("\\Software\\Vorn Tools\\Tralvo", "Hub"), std::nullopt);
  ASSERT_TRUE(RegistryWriteString("\\Software\\Vorn Tools\\Tralvo", "Hub", "C:\\Tralvo\\hub.ini"));
  ASSERT_TRUE(RegistryWriteString("Software\\Vorn Tools\\Tralvo\\Runner", "Timeout", "30"));
  EXPECT_EQ(test::TempTree::read(tree.path("windows/registry.ini")),
            "[Software\\Vorn Tools\\Tralvo]\r\nHub=C:\\Tralvo\\hub.ini\r\n"
            "[Software\\Vorn Tools\\Tralvo\\Runner]\r\nTimeout=30\r\n");
  // The leading "\" is optional, "/" reads as "\", names ignore case.
  EXPECT_EQ(RegistryReadString("software/vorn tools/TRALVO", "hub"), "C:\\Tralvo\\hub.ini");
  EXPECT_EQ(RegistryReadKey("\\Software\\Vorn Tools\\Tralvo\\Runner"),
            std::vector<std::string>{"Timeout=30"});
  // A missing key reads as an empty list, while a missing value reads as nullopt.
  EXPECT_EQ(RegistryReadKey("\\Software\\Missing"), std::vector<std::string>{});
}

TEST(RegistryTest, FollowsTheEnvironmentAndTheWindowsDirectory) {
  test::TempTree tree;
  tree.setEnv("TRALVO_REGISTRY", tree.path("other.ini"));
  ASSERT_TRUE(RegistryWriteString("Software\\X", "a", "1"));
  EXPECT_EQ(test::TempTree::read(tree.path("other.ini")), "[Software\\X]\r\na=1\r\n");
  tree.unsetEnv("TRALVO_REGISTRY");
  // TRALVO_REGISTRY names the file itself; TRALVO_WINDIR names only the directory, to which
  // registry.ini is added.
  tree.setEnv("TRALVO_WINDIR", tree.path("win2"));
  EXPECT_EQ(RegistryFileName(), tree.path("win2/registry.ini"));
  // The value went into other.ini, so finding nothing here shows that reads follow the current
  // environment, not the file last written.
  EXPECT_EQ(RegistryReadString("Software\\X", "a"), std::nullopt);
}

TEST(RegistryTest, AnUnwritableFileReportsFailure) {
  test::TempTree tree;
  tree.setEnv("TRALVO_REGISTRY", tree.path("no-such-dir/registry.ini"));
  EXPECT_FALSE(RegistryWriteString("Software\\X", "a", "1"));
}

}  // namespace
}  // namespace tralvo
