/*
 * Tests the path functions, first those that only work on text and then those that reach the file
 * system. The text functions accept both "/" and "\" as well as drive prefixes. NativePath turns
 * such a path into a real one by looking up the drive's directory in the environment, which
 * TempTree points into its own folders, and the last test checks the file helpers through the same
 * mapping.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

struct TextCase {
  const char* path;
  const char* filePath;
  const char* fileName;
  const char* fileExt;
  const char* withDelimiter;
  bool absolute;
};

// In each row filePath and fileName joined give the path again. The extension starts at the last
// dot of the file name, so the dot in "dir.v2/name" does not count. "C:Temp.INI" is absolute
// because of its drive prefix, and the empty path gets no delimiter.
TEST(PathsTest, TextFunctionsSplitOnBothDelimitersAndDrivePrefixes) {
  const TextCase cases[] = {
      {"C:\\Apps\\Hub.INI", "C:\\Apps\\", "Hub.INI", ".INI", "C:\\Apps\\Hub.INI\\", true},
      {"/srv/site/home.htm", "/srv/site/", "home.htm", ".htm", "/srv/site/home.htm/", true},
      {"\\chunks\\main", "\\chunks\\", "main", "", "\\chunks\\main\\", true},
      {"a/b\\c.d.txt", "a/b\\", "c.d.txt", ".txt", "a/b\\c.d.txt/", false},
      {"C:Temp.INI", "C:", "Temp.INI", ".INI", "C:Temp.INI\\", true},
      {"dir.v2/name", "dir.v2/", "name", "", "dir.v2/name/", false},
      {"name", "", "name", "", "name/", false},
      {"C:\\", "C:\\", "", "", "C:\\", true},
      {"/", "/", "", "", "/", true},
      {"", "", "", "", "", false},
      {".profile", "", ".profile", ".profile", ".profile/", false},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath);
    EXPECT_EQ(ExtractFileName(c.path), c.fileName);
    EXPECT_EQ(ExtractFileExt(c.path), c.fileExt);
    EXPECT_EQ(IncludeTrailingDelimiter(c.path), c.withDelimiter);
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
  }
}

// After a drive prefix "\" is added. Otherwise "\" is added only if the path has backslashes and
// no "/", so "mixed\and/slash" and a bare name both get "/".
TEST(PathsTest, IncludeTrailingDelimiterKeepsTheStyleInUse) {
  EXPECT_EQ(IncludeTrailingDelimiter("sessions\\2024"), "sessions\\2024\\");
  EXPECT_EQ(IncludeTrailingDelimiter("C:/temp"), "C:/temp\\");  // a drive prefix means "\"
  EXPECT_EQ(IncludeTrailingDelimiter("mixed\\and/slash"), "mixed\\and/slash/");
  EXPECT_EQ(IncludeTrailingDelimiter("ends\\"), "ends\\");
  EXPECT_EQ(ExcludeTrailingDelimiter("/a/b//"), "/a/b");
  // The root keeps its delimiter, since removing it would leave an empty path.
  EXPECT_EQ(ExcludeTrailingDelimiter("/"), "/");
}

// Only the last extension is replaced, so "a.b.c" with "" gives "a.b". A name without one gets the
// new extension appended, even if its directory contains a dot.
TEST(PathsTest, ChangeFileExtTouchesOnlyTheFileName) {
  EXPECT_EQ(ChangeFileExt("C:\\Apps\\tralvo.exe", ".INI"), "C:\\Apps\\tralvo.INI");
  EXPECT_EQ(ChangeFileExt("/usr/bin/tralvo-app", ".info.log"), "/usr/bin/tralvo-app.info.log");
  EXPECT_EQ(ChangeFileExt("dir.d/name", ".ini"), "dir.d/name.ini");
  EXPECT_EQ(ChangeFileExt("a.b.c", ""), "a.b");
}

TEST(PathsTest, NativePathMapsDrivesToTheirDirectories) {
  test::TempTree tree;
  EXPECT_EQ(NativePath("C:\\Temp.INI"), tree.path("drive-c") + "/Temp.INI");
  // The drive letter's case does not matter, and the missing delimiter after the colon is added.
  EXPECT_EQ(NativePath("c:Temp.INI"), tree.path("drive-c") + "/Temp.INI");
  EXPECT_EQ(NativePath("C:"), tree.path("drive-c"));
  // A drive without its own variable falls back to the temporary directory.
  tree.unsetEnv("TRALVO_DRIVE_D");
  EXPECT_EQ(NativePath("D:\\x\\y.txt"), tree.path("tmp") + "/x/y.txt");
  // The variable ends in "/", yet the result must not contain a double slash.
  tree.setEnv("TRALVO_DRIVE_D", tree.path("d") + "/");
  EXPECT_EQ(NativePath("d:\\x"), tree.path("d") + "/x");
  EXPECT_EQ(NativePath("\\srv\\a\\b"), "/srv/a/b");
  EXPECT_EQ(NativePath("rel\\a"), "rel/a");
}

TEST(PathsTest, FileSystemHelpersTakeSystemStylePaths) {
  test::TempTree tree;
  EXPECT_TRUE(ForceDirectories("C:\\one\\two\\three"));
  // Looks with the real path, to prove that the directories were made under the mapped drive.
  EXPECT_TRUE(DirectoryExists(tree.path("drive-c/one/two/three")));
  EXPECT_TRUE(DirectoryExists("C:\\one\\two"));
  EXPECT_FALSE(FileExists("C:\\one\\two"));

  tree.write("drive-c/one/file.txt", "x");
  EXPECT_TRUE(FileExists("C:\\one\\file.txt"));
  EXPECT_FALSE(DirectoryExists("C:\\one\\file.txt"));
  // A plain file stands where a directory is needed, so this must fail. The error text is read
  // right after it.
  EXPECT_FALSE(ForceDirectories("C:\\one\\file.txt\\below"));
  EXPECT_FALSE(LastErrorText().empty());

  EXPECT_FALSE(IsFileReadOnly("C:\\one\\file.txt"));
  EXPECT_TRUE(SetFileReadOnly("C:\\one\\file.txt", true));
  EXPECT_TRUE(IsFileReadOnly("C:\\one\\file.txt"));
  EXPECT_TRUE(SetFileReadOnly("C:\\one\\file.txt", false));
  EXPECT_FALSE(IsFileReadOnly("C:\\one\\file.txt"));
  EXPECT_FALSE(SetFileReadOnly("C:\\missing", true));
  // A missing file gives false here too, so false alone does not tell that the file exists and is
  // writable.
  EXPECT_FALSE(IsFileReadOnly("C:\\missing"));
}

}  // namespace
}  // namespace tralvo
