/*
 * Runs IniFile against real files in a temporary tree and compares results and file bytes exactly.
 * The reading tests share one sample text and look at it through single values, whole sections and
 * section names. The writing tests run an edit, then check three things together: the returned
 * flag, the bytes on disk and the content held in memory. IniFile loads its content when
 * constructed and keeps that copy until it edits or reloads, so a test must write its input file
 * before it makes the object. The later tests cover refused names, failing writes, file modes,
 * links and drive letters.
 */
#include "platform/IniFile.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Input shared by the two tests that follow, with one line for each parsing rule. Adding or moving
// a line inside [Tralvo] also changes the expected list in the ReadSection test and the position
// erased there.
constexpr char kSample[] =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Tralvo]\r\n"
    "  Directory = C:\\Tralvo\\  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mismatched=\"x'\r\n"
    "Lone=\"\r\n"
    "; a comment inside\r\n"
    "NoEquals line\r\n"
    "\r\n"
    "Empty=\r\n"
    "Eq=a=b\r\n"
    "directory=second occurrence loses\r\n"
    "[half header\r\n"
    "\r\n"
    "[ Pages ]   trailing text\r\n"
    "Home=home.htm\r\n"
    "[tralvo]\r\n"
    "Late=duplicate section is hidden\r\n"
    "[]\r\n"
    "InEmpty=yes\r\n";

struct ReadCase {
  const char* section;
  const char* key;
  // No value means the key was not found, while an empty string means it was found with nothing
  // after its "=". The row for "Empty" needs this difference.
  std::optional<std::string> value;
};

TEST(IniFileTest, ReadStringFollowsTheProfileRules) {
  test::TempTree tree;
  const IniFile ini(tree.write("a.ini", kSample));
  const ReadCase cases[] = {
      {"Tralvo", "Directory", "C:\\Tralvo\\"},
      {"TRALVO", "directory", "C:\\Tralvo\\"},  // case of section and key ignored, first wins
      {" tralvo ", " DIRECTORY ", "C:\\Tralvo\\"},
      {"Tralvo", "Quoted", "  spaced  "},  // quotes protect the blanks inside
      {"Tralvo", "Single", "x"},
      {"Tralvo", "Mismatched", "\"x'"},
      {"Tralvo", "Lone", "\""},
      {"Tralvo", "Empty", ""},
      {"Tralvo", "Eq", "a=b"},
      {"Tralvo", "NoEquals line", std::nullopt},  // a line without "=" has no value
      {"Tralvo", "; a comment inside", std::nullopt},
      {"Tralvo", "Late", std::nullopt},  // only the first [tralvo] counts
      {"Tralvo", "Missing", std::nullopt},
      {"Pages", "Home", "home.htm"},
      {"", "InEmpty", "yes"},
      {"", "orphan", std::nullopt},  // lines before the first header belong to no section
      {"Nowhere", "Home", std::nullopt},
      {"half header", "x", std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ini.ReadString(c.section, c.key), c.value);
  }
}

TEST(IniFileTest, ReadSectionReturnsEveryLineInFileOrder) {
  test::TempTree tree;
  const IniFile ini(tree.write("a.ini", kSample));
  const Lines all = {"Directory=C:\\Tralvo\\",
                     "Quoted=\"  spaced  \"",
                     "Single='x'",
                     "Mismatched=\"x'",
                     "Lone=\"",
                     "; a comment inside",
                     "NoEquals line",
                     "Empty=",
                     "Eq=a=b",
                     "directory=second occurrence loses",
                     "[half header"};  // a header without "]" is a plain line
  EXPECT_EQ(ini.ReadSection("tralvo"), all);
  Lines noComments = all;
  // Counting from zero, Directory is 0 and Lone is 4, so 5 is the comment line. The position must
  // follow any change to the list above.
  noComments.erase(noComments.begin() + 5);
  EXPECT_EQ(ini.ReadSectionNoComments("TRALVO"), noComments);
  EXPECT_EQ(ini.ReadSection("Pages"), Lines{"Home=home.htm"});
  EXPECT_EQ(ini.ReadSection("Nowhere"), Lines{});
  // Names keep the file's spelling without outer blanks. The text after "]" is dropped, the second
  // [tralvo] adds no entry, and "[]" gives the empty name.
  EXPECT_EQ(ini.ReadSectionNames(), (Lines{"Tralvo", "Pages", ""}));
}

TEST(IniFileTest, LineEndsAndStrayBytesAreRead) {
  test::TempTree tree;
  // The s suffix builds the string with its full length, so the zero byte inside B does not cut
  // the text short. The last line has no line end on purpose.
  const std::string strange = "[S]\nA=1\nB=x\0y\xff\n\xfe\x80=high\nC=no end"s;
  const IniFile ini(tree.write("a.ini", strange));
  EXPECT_EQ(ini.ReadString("S", "A"), "1");
  // The length 4 covers x, the zero byte, y and 0xff. Without it the expected string would stop
  // after "x".
  EXPECT_EQ(ini.ReadString("S", "B"), std::string("x\0y\xff", 4));
  EXPECT_EQ(ini.ReadString("S", "\xfe\x80"), "high");
  EXPECT_EQ(ini.ReadString("S", "C"), "no end");

  // The three bytes in front are the UTF-8 byte order mark. Taken as part of the first line they
  // would hide the "[" of the header, and section S would not be found.
  const IniFile marked(tree.write("bom.ini", "\xEF\xBB\xBF[S]\r\nA=1\r\n"));
  EXPECT_EQ(marked.ReadString("S", "A"), "1");
}

struct WriteCase {
  const char* name;
  // Null means that the file does not exist before the change.
  const char* before;
  std::function<bool(IniFile&)> change;
  const char* after;
};

// Many inputs use bare LF while the expected text uses CRLF throughout, which shows that one edit
// rewrites the line ends of the entire file. In the first row the call names "SEC" and "key", yet
// the output keeps "[Sec]" and "Key" as the file spelled them.
TEST(IniFileTest, WritesKeepEveryOtherLine) {
  const WriteCase cases[] = {
      {"replace keeps key spelling and neighbours", "; top\n[Sec]\n  Key = old \n;c\nOther=1\n",
       [](IniFile& f) { return f.WriteString("SEC", "key", "new"); },
       "; top\r\n[Sec]\r\nKey=new\r\n;c\r\nOther=1\r\n"},
      {"append before trailing blank lines", "[A]\r\nx=1\r\n\r\n\r\n[B]\r\ny=2\r\n",
       [](IniFile& f) { return f.WriteString("a", "z", "3"); },
       "[A]\r\nx=1\r\nz=3\r\n\r\n\r\n[B]\r\ny=2\r\n"},
      {"new section at the end", "[A]\nx=1",
       [](IniFile& f) { return f.WriteString("New", "k", "v"); }, "[A]\r\nx=1\r\n[New]\r\nk=v\r\n"},
      {"empty value keeps the key", "[A]\nx=1\n",
       [](IniFile& f) { return f.WriteString("A", "x", ""); }, "[A]\r\nx=\r\n"},
      {"first of duplicate keys changes", "[A]\nx=1\nX=2\n",
       [](IniFile& f) { return f.WriteString("A", "x", "9"); }, "[A]\r\nx=9\r\nX=2\r\n"},
      {"line without = is the key", "[A]\nflag\n",
       [](IniFile& f) { return f.WriteString("A", "FLAG", "on"); }, "[A]\r\nflag=on\r\n"},
      {"header without ] stays a line", "[A]\n[broken\n",
       [](IniFile& f) { return f.WriteString("A", "k", "v"); }, "[A]\r\n[broken\r\nk=v\r\n"},
      {"delete every line of the key", "[A]\nx=1\nk=2\nX=3\n[B]\nx=4\n",
       [](IniFile& f) { return f.DeleteKey("a", "x"); }, "[A]\r\nk=2\r\n[B]\r\nx=4\r\n"},
      {"erase every section of the name", "[A]\nx=1\n\n[B]\ny=2\n[a]\nz=3\n",
       [](IniFile& f) { return f.EraseSection("A"); }, "[B]\r\ny=2\r\n"},
      {"replace a section in place", "[A]\nx=1\n;c\n\n[B]\ny=2\n[a]\nz=3\n",
       [](IniFile& f) {
         // The first [A] gets the new lines in place of x=1 and its comment, and the blank line
         // before [B] stays. The later [a] disappears with z=3, so one section of that name is
         // left. The empty value of q is written as "q=".
         return f.ReplaceSection("a", {{"p", "1"}, {"q", ""}});
       },
       "[A]\r\np=1\r\nq=\r\n\r\n[B]\r\ny=2\r\n"},
      {"replace a missing section appends it", "[B]\ny=2\n",
       [](IniFile& f) {
         return f.ReplaceSection("A", {{"p", "1"}});
       },
       "[B]\r\ny=2\r\n[A]\r\np=1\r\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[A]\nx=1\n",
       [](IniFile& f) { return f.WriteString("A", "x", "2"); }, "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
      {"new file", nullptr, [](IniFile& f) { return f.WriteString("A", "x", "1"); },
       "[A]\r\nx=1\r\n"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempTree tree;
    const std::string path = tree.path("w.ini");
    if (c.before != nullptr) tree.write("w.ini", c.before);
    // Must come after the input is written, because the constructor reads the file.
    IniFile ini(path);
    EXPECT_TRUE(c.change(ini));
    EXPECT_EQ(test::TempTree::read(path), c.after);
    EXPECT_TRUE(ini.Exists());
    // What is in memory matches what a new reader sees.
    IniFile fresh(path);
    for (const std::string& section : fresh.ReadSectionNames())
      EXPECT_EQ(ini.ReadSection(section), fresh.ReadSection(section));
    // A leftover temporary file is recognised by "w.ini." with a final dot. The target "w.ini"
    // lacks that dot, so it does not match.
    for (const auto& entry : std::filesystem::directory_iterator(tree.root()))
      EXPECT_EQ(entry.path().filename().string().find("w.ini."), std::string::npos)
          << "temporary file left behind: " << entry.path();
  }
}

TEST(IniFileTest, WrittenValuesReadBack) {
  test::TempTree tree;
  IniFile ini(tree.path("rt.ini"));
  // Constructing the object creates no file; the first successful write does.
  EXPECT_FALSE(ini.Exists());
  ASSERT_TRUE(ini.WriteString("S", "Path", "C:\\dir\\"));
  ASSERT_TRUE(ini.WriteString("S", "Spaced", "  padded  "));
  EXPECT_EQ(ini.ReadString("s", "path"), "C:\\dir\\");
  EXPECT_EQ(ini.ReadString("S", "Spaced"), "padded");  // as the profile API: values are trimmed
  // A second object reads the value from disk, so a write that only reached the first object's
  // memory would fail here.
  EXPECT_EQ(IniFile(tree.path("rt.ini")).ReadString("S", "Path"), "C:\\dir\\");
}

// Each refused text would come back as something else if written. "a=b" with value "v" would give
// the line "a=b=v", read as key "a" with value "b=v". ";c" would turn into a comment and "[B]"
// into a header, and a line break in a value would start a new line, here a new section.
TEST(IniFileTest, NamesThatCannotBeReadBackAreRefused) {
  test::TempTree tree;
  const std::string path = tree.write("n.ini", "[A]\r\nx=1\r\n");
  IniFile ini(path);
  EXPECT_FALSE(ini.WriteString("A", "", "v"));
  EXPECT_FALSE(ini.WriteString("A", "a=b", "v"));
  EXPECT_FALSE(ini.WriteString("A", ";c", "v"));
  EXPECT_FALSE(ini.WriteString("A", "[B]", "v"));
  EXPECT_FALSE(ini.WriteString("A", "k", "line\r\n[Injected]"));
  EXPECT_FALSE(ini.WriteString("A\nB", "k", "v"));
  // One bad pair refuses the whole call: the valid pair "ok" must not be written either. The two
  // checks below confirm this on disk and in memory.
  EXPECT_FALSE(ini.ReplaceSection("A", {{"ok", "1"}, {"bad", "x\ny"}}));
  EXPECT_EQ(test::TempTree::read(path), "[A]\r\nx=1\r\n");
  EXPECT_EQ(ini.ReadSection("A"), Lines{"x=1"});
}

TEST(IniFileTest, ReadOnlyFileOrDirectoryMakesWritesFailAndChangesNothing) {
  test::TempTree tree;
  const std::string before = "[A]\r\nx=1\r\n";
  const std::string file = tree.write("ro/file.ini", before);
  ::chmod(file.c_str(), 0444);
  IniFile ini(file);
  // The directory is still writable here, so the file's own mode has to stop the write. Replacing
  // the file by renaming another over it would need only the directory's permission.
  EXPECT_FALSE(ini.WriteString("A", "x", "2"));
  EXPECT_FALSE(ini.DeleteKey("A", "x"));
  EXPECT_FALSE(ini.EraseSection("A"));
  EXPECT_EQ(test::TempTree::read(file), before);
  // After a failed write the object must still show the old value, so memory and disk do not drift
  // apart.
  EXPECT_EQ(ini.ReadString("A", "x"), "1");
  ::chmod(file.c_str(), 0644);

  ::chmod(tree.path("ro").c_str(), 0555);
  // Now the file is writable again but its directory is not, so no new entry can be made beside
  // it.
  IniFile inReadOnlyDirectory(file);
  EXPECT_FALSE(inReadOnlyDirectory.WriteString("A", "x", "2"));
  EXPECT_FALSE(IniFile(tree.path("ro/new.ini")).WriteString("A", "x", "2"));
  ::chmod(tree.path("ro").c_str(), 0755);
  EXPECT_EQ(test::TempTree::read(file), before);
  EXPECT_FALSE(std::filesystem::exists(tree.path("ro/new.ini")));

  // A missing directory makes the write fail; it is not created on the way.
  EXPECT_FALSE(IniFile(tree.path("missing-dir/x.ini")).WriteString("A", "x", "1"));
}

TEST(IniFileTest, RewriteKeepsModeAndFollowsSymbolicLinks) {
  test::TempTree tree;
  const std::string real = tree.write("real.ini", "[A]\r\n");
  ::chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, tree.path("link.ini"));
  IniFile ini(tree.path("link.ini"));
  ASSERT_TRUE(ini.WriteString("A", "x", "1"));
  // The edit has to reach the link's target. Renaming a new file over the link's own path would
  // replace the link and leave real.ini unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(tree.path("link.ini")));
  EXPECT_EQ(test::TempTree::read(real), "[A]\r\nx=1\r\n");
  struct stat info {};
  ::stat(real.c_str(), &info);
  // The mask drops the file type bits from st_mode and leaves the permission bits, which must
  // still be the 0640 set before the write.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(IniFileTest, DeletingWhatIsMissingSucceedsWithoutWriting) {
  test::TempTree tree;
  const std::string path = tree.write("d.ini", "[A]\nx=1\n");  // LF: a rewrite would show
  IniFile ini(path);
  // A missing key, a missing section for a key and a missing section to erase all count as
  // success, since the wanted state is already there.
  EXPECT_TRUE(ini.DeleteKey("A", "nope"));
  EXPECT_TRUE(ini.DeleteKey("Nope", "x"));
  EXPECT_TRUE(ini.EraseSection("Nope"));
  EXPECT_EQ(test::TempTree::read(path), "[A]\nx=1\n");
}

TEST(IniFileTest, ReloadSeesChangesOfOtherWriters) {
  test::TempTree tree;
  const std::string path = tree.write("r.ini", "[A]\nx=1\n");
  IniFile ini(path);
  tree.write("r.ini", "[A]\nx=2\n");
  // The object still answers from the copy it loaded, although the file already holds 2. Only
  // Reload brings in the other writer's change.
  EXPECT_EQ(ini.ReadString("A", "x"), "1");
  EXPECT_TRUE(ini.Reload());
  EXPECT_EQ(ini.ReadString("A", "x"), "2");
  std::filesystem::remove(path);
  // Reloading a removed file returns false and also empties the content, so no old sections remain
  // readable.
  EXPECT_FALSE(ini.Reload());
  EXPECT_FALSE(ini.Exists());
  EXPECT_EQ(ini.ReadSectionNames(), Lines{});
}

TEST(IniFileTest, DriveLettersReachTheirDirectory) {
  test::TempTree tree;
  IniFile ini("C:\\Temp.INI");
  ASSERT_TRUE(ini.WriteString("Temp", "k", "v"));
  EXPECT_EQ(test::TempTree::read(tree.path("drive-c/Temp.INI")), "[Temp]\r\nk=v\r\n");
  // Path gives back the name as the caller wrote it, not the directory that the drive letter was
  // mapped to.
  EXPECT_EQ(ini.Path(), "C:\\Temp.INI");
}

}  // namespace
}  // namespace tralvo
