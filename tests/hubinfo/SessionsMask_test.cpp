/*
 * Checks how a session number and a mask give a file's relative path, and how a sessions directory
 * is rearranged when the mask changes. The mask tests work on text alone. The layout tests put
 * real files in a private tree, call AdjustSessionsLayout and compare everything found on disk.
 * The last tests replace the rename function with one that fails, which forces the moves to copy
 * and delete, and check that no content is lost on that path either.
 */
#include "hubinfo/SessionsMask.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "hubinfo/FileMove.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

namespace fs = std::filesystem;

// A "#" takes one digit, a "*" takes all that remain, and other characters are copied. With 987
// and "s#-#" this gives s, 9, - and 8, then the left-over 7 is appended: s9-87. With 5 and
// "#\##\*.var" the digits end after the first "#", so neither a delimiter nor the extension
// follows.
TEST(ApplySessionsMask, WalksTheMaskOverTheDigits) {
  struct Case {
    const char* digits;
    const char* mask;
    const char* expected;
  } cases[] = {
      {"123456", "*.var", "123456.var"},
      {"123456", "##\\*.var", "12\\3456.var"},
      {"123456", "#\\##\\*.var", "1\\23\\456.var"},
      {"123", "*.var", "123.var"},
      {"123", "x#", "x123"},       // left-over digits are appended
      {"5", "#\\##\\*.var", "5"},  // digits run out: the rest of the mask is dropped
      {"12", "##\\*.var", "12"},   // same, right before the delimiter
      {"123", "", "123"},          // no mask: the number itself
      {"1", "*.var", "1.var"},     // "*" copies the rest of the mask
      {"", "*.var", ""},
      {"987", "s#-#", "s9-87"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplySessionsMask(c.digits, c.mask), c.expected) << c.mask << " " << c.digits;
}

TEST(SessionsMask, ExtensionAndLayout) {
  EXPECT_EQ(SessionsExtension("##\\*.var"), "var");
  // The extension starts after the last dot, and a mask without a dot has none.
  EXPECT_EQ(SessionsExtension("*.a.ses"), "ses");
  EXPECT_EQ(SessionsExtension("##\\*"), "");
  EXPECT_EQ(LayoutOfMask("*.var"), SessionsLayout::kFlat);
  EXPECT_EQ(LayoutOfMask("##\\*.var"), SessionsLayout::kTens);
  EXPECT_EQ(LayoutOfMask("#\\*.var"), SessionsLayout::kUnits);
  EXPECT_EQ(LayoutOfMask("#\\##\\*.var"), SessionsLayout::kUnitsHundreds);
  EXPECT_EQ(LayoutOfMask("s\\*.var"), SessionsLayout::kUnmanaged);
}

// A sessions directory in a private tree, with helpers to see what lies where.
class SessionsLayoutTest : public ::testing::Test {
 protected:
  std::string Dir() const { return tree_.path("sessions") + "/"; }
  void Put(const std::string& relative, const std::string& content) {
    tree_.write("sessions/" + relative, content);
  }
  std::string Read(const std::string& relative) const {
    return test::TempTree::read(tree_.path("sessions/" + relative));
  }
  bool Has(const std::string& relative) const {
    return fs::exists(tree_.path("sessions/" + relative));
  }
  // Every regular file below the sessions directory, as relative paths.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(tree_.path("sessions")))
      if (entry.is_regular_file())
        files.insert(fs::relative(entry.path(), tree_.path("sessions")).string());
    return files;
  }
  // Counts directories at every depth, so 1 and 1/23 are two.
  int Directories() const {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree_.path("sessions")))
      count += entry.is_directory();
    return count;
  }

  test::TempTree tree_;
};

TEST_F(SessionsLayoutTest, FlatToTensAndBackWithRealFiles) {
  Put("123456.var", "session one");
  Put("998877.var", "session two");
  Put("notes.txt", "not a session");
  Put("abc.var", "no number");

  LayoutChange change = AdjustSessionsLayout(Dir(), "##\\*.var");
  EXPECT_EQ(change.moved, 2);
  // All directories from 10 to 99 are made, not just the two that receive a file.
  for (int n = 10; n <= 99; ++n) EXPECT_TRUE(Has(std::to_string(n))) << n;
  EXPECT_EQ(Directories(), 90);
  EXPECT_EQ(Files(), (std::set<std::string>{"12/3456.var", "99/8877.var", "notes.txt", "abc.var"}));
  EXPECT_EQ(Read("12/3456.var"), "session one");

  change = AdjustSessionsLayout(Dir(), "*.var");
  EXPECT_EQ(change.moved, 2);
  EXPECT_EQ(Files(), (std::set<std::string>{"123456.var", "998877.var", "notes.txt", "abc.var"}));
  EXPECT_EQ(Read("998877.var"), "session two");
  EXPECT_EQ(Directories(), 0) << "the emptied directories are removed";
}

TEST_F(SessionsLayoutTest, EveryLayoutReachesEveryOtherWithoutLosingAFile) {
  const std::vector<std::string> numbers = {"123456", "505050", "900001", "100000"};
  for (const std::string& number : numbers) Put(number + ".var", "content " + number);
  // Starting from flat, these eight steps link each pair of the four layouts in at least one
  // direction, and they end flat so that no directory may remain.
  const char* masks[] = {"#\\##\\*.var", "##\\*.var", "#\\*.var",  "#\\##\\*.var",
                         "*.var",        "#\\*.var",  "##\\*.var", "*.var"};
  for (const char* mask : masks) {
    AdjustSessionsLayout(Dir(), mask);
    std::set<std::string> expected;
    for (const std::string& number : numbers) {
      // The expected place comes from the mask function, so naming and moving are held to the same
      // rule. 900001 becomes 9/00/001.var under the first mask, where the zeros must survive the
      // way back.
      std::string relative = ApplySessionsMask(number, mask);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      expected.insert(relative);
      EXPECT_EQ(Read(relative), "content " + number) << mask;
    }
    // Comparing the whole set also catches a file left behind at its old place.
    EXPECT_EQ(Files(), expected) << mask;
  }
  EXPECT_EQ(Directories(), 0);
}

TEST_F(SessionsLayoutTest, UnitsHundredsCreatesItsTreeOnlyWhenMissing) {
  Put("123456.var", "x");
  AdjustSessionsLayout(Dir(), "#\\##\\*.var");
  // Nine directories for the first digit, each with a hundred below it, 00 to 99.
  EXPECT_EQ(Directories(), 9 + 900);
  EXPECT_TRUE(Has("1/23/456.var"));
  EXPECT_TRUE(Has("9/00"));
  EXPECT_TRUE(Has("5/99"));
  // Running again changes nothing.
  const LayoutChange again = AdjustSessionsLayout(Dir(), "#\\##\\*.var");
  EXPECT_EQ(again.moved, 0);
  EXPECT_TRUE(Has("1/23/456.var"));
}

TEST_F(SessionsLayoutTest, ATakenTargetKeepsBothFiles) {
  Put("123456.var", "placed copy");
  AdjustSessionsLayout(Dir(), "##\\*.var");
  // The same session now exists twice, and in the flat layout both files would be named
  // 123456.var.
  Put("123456.var", "flat copy");
  const LayoutChange change = AdjustSessionsLayout(Dir(), "*.var");
  EXPECT_EQ(change.kept, 1);
  EXPECT_EQ(Read("123456.var"), "flat copy");
  EXPECT_EQ(Read("12/3456.var"), "placed copy");
  EXPECT_TRUE(Has("12")) << "a directory that still holds a file stays";
}

TEST_F(SessionsLayoutTest, UnmanagedMaskLeavesTheDirectoryAlone) {
  Put("123456.var", "x");
  AdjustSessionsLayout(Dir(), "s\\*.var");
  EXPECT_EQ(Files(), std::set<std::string>{"123456.var"});
  EXPECT_EQ(Directories(), 0);
}

TEST_F(SessionsLayoutTest, ShortNumbersStayFlat) {
  Put("5.var", "short");
  // The mask needs at least three digits before its "*". For 5 it would give a bare "5" without
  // the extension, so the file has to keep its name.
  AdjustSessionsLayout(Dir(), "#\\##\\*.var");
  EXPECT_EQ(Read("5.var"), "short");
}

int FailingRename(const char*, const char*) {
  // This is the error rename reports when source and target lie on different file systems.
  errno = EXDEV;
  return -1;
}

// Restores the system's rename when the test ends.
struct RenameRefused {
  RenameRefused() { SetRenameFunction(&FailingRename); }
  // The replacement applies to the whole process, so leaving it in place would reach into later
  // tests.
  ~RenameRefused() { SetRenameFunction(nullptr); }
};

TEST_F(SessionsLayoutTest, MovesCopyWhenRenameIsRefused) {
  const std::string big(300 * 1024, 'q');
  Put("123456.var", big);
  Put("654321.var", "small");
  fs::permissions(tree_.path("sessions/654321.var"), fs::perms::owner_read,
                  fs::perm_options::replace);
  RenameRefused refused;
  EXPECT_EQ(AdjustSessionsLayout(Dir(), "##\\*.var").moved, 2);
  // The old names must be gone: a move by copying is complete only once the source is deleted.
  EXPECT_EQ(Files(), (std::set<std::string>{"12/3456.var", "65/4321.var"}));
  EXPECT_EQ(Read("12/3456.var"), big);
  EXPECT_EQ(fs::status(tree_.path("sessions/65/4321.var")).permissions() & fs::perms::all,
            fs::perms::owner_read)
      << "the copy keeps the file's mode";
}

TEST(MoveFileNoLoss, NeverReplacesAndNeverLeavesHalfACopy) {
  test::TempTree tree;
  const std::string from = tree.write("a/from.var", "source");
  const std::string to = tree.write("a/to.var", "target");
  // A plain rename would silently replace an existing target on POSIX systems, so the refusal
  // needs its own check.
  EXPECT_FALSE(MoveFileNoLoss(from, to));
  EXPECT_EQ(test::TempTree::read(from), "source");
  EXPECT_EQ(test::TempTree::read(to), "target");

  // From here to the end of the test each move has to copy, including the successful one at the
  // end.
  RenameRefused refused;
  EXPECT_FALSE(MoveFileNoLoss(from, to)) << "the copy path refuses a taken target too";
  EXPECT_EQ(test::TempTree::read(to), "target");
  // A target directory that does not exist: nothing moves, nothing is left.
  EXPECT_FALSE(MoveFileNoLoss(from, tree.path("missing/x.var")));
  EXPECT_EQ(test::TempTree::read(from), "source");
  // A source that cannot be deleted: the copy is taken back.
  fs::permissions(tree.path("a"), fs::perms::owner_read | fs::perms::owner_exec,
                  fs::perm_options::replace);
  // Deleting a file needs write permission on its directory. With only read and execute left on
  // "a", the source can be copied but not removed.
  const std::string elsewhere = tree.path("b/moved.var");
  fs::create_directories(tree.path("b"));
  // Root is not bound by these permissions and could delete the source, so the case is tried only
  // for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(MoveFileNoLoss(from, elsewhere));
    EXPECT_FALSE(fs::exists(elsewhere));
  }
  // Gives the directory its write permission back, without which the final move could not delete
  // its source.
  fs::permissions(tree.path("a"), fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(test::TempTree::read(from), "source");
  EXPECT_TRUE(MoveFileNoLoss(from, elsewhere));
  EXPECT_EQ(test::TempTree::read(elsewhere), "source");
  EXPECT_FALSE(fs::exists(from));
}

}  // namespace
}  // namespace tralvo
