/*
 * Checks how the platform directories are found from the environment and when the runtime
 * directory is accepted. Each test works on its own temporary tree, changes variables or
 * permissions there and calls the functions again, which works because they read the environment
 * on every call. A runtime directory that others can only read is closed to mode 0700, while one
 * that others can write to, that is no real directory or that belongs to another user is refused
 * with an exception.
 */
#include "platform/Directories.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Paths.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

mode_t ModeOf(const std::string& path) {
  // Gives 0 when the path cannot be read, which no test expects as a mode. The mask keeps the
  // permission bits with the set-id and sticky bits and drops the file type.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The error text must name the directory it refused.
void ExpectRefused(const std::string& path, const std::string& fault) {
  // The caller must have pointed the environment at the path already, since RuntimeDirectory takes
  // no argument.
  try {
    RuntimeDirectory();
    ADD_FAILURE() << "accepted " << path;
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(fault), std::string::npos) << error.what();
  }
}

TEST(DirectoriesTest, ReadTheEnvironmentOnEveryCall) {
  test::TempTree tree;
  EXPECT_EQ(WindowsDirectory(), tree.path("windows"));
  EXPECT_EQ(SystemDirectory(), tree.path("windows"));
  EXPECT_EQ(TemporaryDirectory(), tree.path("tmp"));
  // The trailing slash must not appear in the result.
  tree.setEnv("TRALVO_WINDIR", tree.path("moved/win") + "/");
  EXPECT_EQ(WindowsDirectory(), tree.path("moved/win"));
  EXPECT_TRUE(DirectoryExists(tree.path("moved/win")));  // created when missing
  tree.unsetEnv("TRALVO_WINDIR");
  tree.setEnv("HOME", tree.path("home"));
  EXPECT_EQ(WindowsDirectory(), tree.path("home/.config/tralvo"));
  tree.unsetEnv("TMPDIR");
  EXPECT_EQ(TemporaryDirectory(), "/tmp");
}

TEST(DirectoriesTest, RuntimeDirectoryFallsBackAndIsPrivate) {
  test::TempTree tree;
  // With this variable gone the XDG directory is used, with a subdirectory of its own. Once the
  // variable is set again below, it wins although the other one is still there.
  tree.unsetEnv("TRALVO_RUNTIME_DIR");
  tree.setEnv("XDG_RUNTIME_DIR", tree.path("xdg"));
  ::mkdir(tree.path("xdg").c_str(), 0700);
  EXPECT_EQ(RuntimeDirectory(), tree.path("xdg/tralvo"));
  EXPECT_EQ(ModeOf(tree.path("xdg/tralvo")), 0700u);

  tree.setEnv("TRALVO_RUNTIME_DIR", tree.path("fresh"));
  EXPECT_EQ(RuntimeDirectory(), tree.path("fresh"));
  EXPECT_EQ(ModeOf(tree.path("fresh")), 0700u);
  EXPECT_EQ(RuntimeSubdirectory("locks"), tree.path("fresh/locks"));
  EXPECT_EQ(ModeOf(tree.path("fresh/locks")), 0700u);
}

TEST(DirectoriesTest, ReadableRuntimeDirectoryOfOursIsClosed) {
  test::TempTree tree;
  ::chmod(tree.path("runtime").c_str(), 0755);
  // Mode 0755 lets others read but not write, so nobody else can have changed the contents and
  // tightening the mode is enough.
  EXPECT_EQ(RuntimeDirectory(), tree.path("runtime"));
  EXPECT_EQ(ModeOf(tree.path("runtime")), 0700u);
}

TEST(DirectoriesTest, UntrustworthyRuntimeDirectoryIsRefused) {
  test::TempTree tree;
  ::chmod(tree.path("runtime").c_str(), 0777);
  ExpectRefused(tree.path("runtime"), "lets other users write");
  EXPECT_EQ(ModeOf(tree.path("runtime")), 0777u);  // not "repaired" behind anybody's back

  ::chmod(tree.path("runtime").c_str(), 0730);
  ExpectRefused(tree.path("runtime"), "lets other users write");

  // The link leads to a real directory and is still refused, so the check looks at the link
  // itself.
  std::filesystem::create_symlink(tree.path("tmp"), tree.path("link"));
  tree.setEnv("TRALVO_RUNTIME_DIR", tree.path("link"));
  ExpectRefused(tree.path("link"), "not a directory");

  tree.write("plain", "");
  tree.setEnv("TRALVO_RUNTIME_DIR", tree.path("plain"));
  ExpectRefused(tree.path("plain"), "not a directory");

  ::chmod(tree.path("runtime").c_str(), 0700);
  // The parent is made acceptable again, so that the exception can come only from the
  // subdirectory. Its mode is set a second time because mkdir applies the umask.
  tree.setEnv("TRALVO_RUNTIME_DIR", tree.path("runtime"));
  ::mkdir(tree.path("runtime/locks").c_str(), 0777);
  ::chmod(tree.path("runtime/locks").c_str(), 0777);
  EXPECT_THROW(RuntimeSubdirectory("locks"), std::runtime_error);
}

TEST(DirectoriesTest, RuntimeDirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  test::TempTree tree;
  ::chmod(tree.path("runtime").c_str(), 0700);
  // The mode is already 0700 here, so the owner is the only thing left to object to.
  ASSERT_EQ(::chown(tree.path("runtime").c_str(), 65534, 65534), 0);
  ExpectRefused(tree.path("runtime"), "owned by user 65534");
}

TEST(DirectoriesTest, ProgramPathIsThisTestProgram) {
  const std::string program = ProgramPath();
  EXPECT_TRUE(IsAbsolutePath(program));
  // Tied to the name of the test binary, so renaming that target means changing this test too.
  EXPECT_EQ(ExtractFileName(program), "tralvo_platform_tests");
  EXPECT_EQ(ProgramDirectory() + "/tralvo_platform_tests", program);
}

}  // namespace
}  // namespace tralvo
