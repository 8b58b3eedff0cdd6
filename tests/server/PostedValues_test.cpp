/*
 * Checks how posted request data is sorted into lists: cookies out of header lines, form literals
 * into plain values, database fields, text areas and memos, and values kept in files into the same
 * kinds of list. The sorting works in place, so the tests compare what is left in the source list
 * as well as what was filled. File values arrive as lines of name, path and length, and a policy
 * built from a list of directories decides which paths are read.
 */
#include "server/PostedValues.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Directories.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

std::vector<std::string> LinesOf(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// Clears first, so a list can be filled again for a second run in the same test.
void Fill(TStringList& list, const std::vector<std::string>& lines) {
  list.Clear();
  for (const std::string& line : lines) list.Add(line);
}

using Lines = std::vector<std::string>;

TEST(Cookies, ComeFromTheCookieEntryOrACookieColonLine) {
  struct Case {
    Lines headers;
    Lines cookies;
    Lines headersAfter;
  };
  // A piece with nothing after its "=" is dropped, as c= and x= show, and so are empty pieces,
  // while flag without "=" stays. The header name has to match whole, in either case of letters:
  // Set-Cookie and Cookies are passed over, and so is a cookie: inside another header's value.
  const Case cases[] = {
      {{"Cookie=a=1; b=2;c="}, {"a=1", "b=2"}, {"Cookie=a=1; b=2;c="}},
      {{"Host=x", "cookie: SESSION=42; theme=dark"},
       {"SESSION=42", "theme=dark"},
       {"Host=x"}},  // the colon line leaves the headers
      {{"COOKIE:flag;;  =; x="}, {"flag"}, {}},
      {{"Host=x", "Set-Cookie: a=1", "Cookies: b=2", "X=cookie: c=3"},
       {},
       {"Host=x", "Set-Cookie: a=1", "Cookies: b=2", "X=cookie: c=3"}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    TWebStringList headers;
    TWebStringList cookies;
    Fill(headers, c.headers);
    // This line has to be gone afterwards, even in the rows that yield no cookie: the list is
    // replaced, not added to.
    cookies.Add("stale=1");
    ReadCookies(headers, cookies);
    EXPECT_EQ(LinesOf(cookies), c.cookies) << (c.headers.empty() ? "" : c.headers.back());
    EXPECT_EQ(LinesOf(headers), c.headersAfter);
  }
}

TEST(FormLiterals, TextAreasAndAtNamesAreSortedOut) {
  struct Case {
    bool detect;
    Lines literals;
    Lines stays;
    Lines dbFields;
    Lines textAreas;  // name:line|line
    Lines dbMemos;
  };
  // A name beginning with txt becomes a text area; the prefix counts in small letters alone, so
  // TXTupper stays. A name with @ becomes a database field, or a memo if it also begins with txt.
  // With detect on, an encoded line break in the value is enough for either, whatever the name:
  // remark moves with it and stays without it.
  const Case cases[] = {
      {false,
       {"txtComment=line1%0D%0Aline2%0D%0A", "name=Ada"},
       {"name=Ada"},
       {},
       {"txtComment:line1|line2"},
       {}},
      {false,
       {"Customer@Name=x", "Notes@Memo=a%0D%0Ab", "txtNotes@Memo=a"},
       {},
       {"Customer@Name=x", "Notes@Memo=a%0D%0Ab"},
       {},
       {"txtNotes@Memo:a"}},
      {true,
       {"Customer@Name=x", "Notes@Memo=a%0D%0Ab", "txtNotes@Memo=a"},
       {},
       {"Customer@Name=x"},
       {},
       {"Notes@Memo:a|b", "txtNotes@Memo:a"}},
      {true, {"remark=one%0d%0atwo", "TXTupper=x"}, {"TXTupper=x"}, {}, {"remark:one|two"}, {}},
      {false, {"remark=one%0D%0Atwo"}, {"remark=one%0D%0Atwo"}, {}, {}, {}},
      {false,
       {"a=1", "Shop@Qty=2", "b=3", "Shop@Price=4"},
       {"a=1", "b=3"},
       {"Shop@Qty=2", "Shop@Price=4"},
       {},
       {}},  // request order kept
      {false, {"txtEmpty=", "txt=%0D%0A%0D%0Ax\r\n"}, {}, {}, {"txtEmpty:", "txt:||x"}, {}},
  };
  // Joins each item to name:line|line for comparison. A list without lines and one with a single
  // empty line both give "name:", so the txtEmpty row does not tell them apart.
  auto flatten = [](const TWebListCollection& collection) {
    Lines out;
    for (int i = 0; i < collection.Count(); ++i) {
      std::string text = collection.Items(i).Name() + ":";
      const TWebStringList& list = collection.Items(i).List();
      for (int j = 0; j < list.Count(); ++j) text += (j ? "|" : "") + list[j];
      out.push_back(text);
    }
    return out;
  };
  for (const Case& c : cases) {
    TWebStringList literals, dbFields;
    TWebListCollection textAreas, dbMemos;
    Fill(literals, c.literals);
    SortFormLiterals(literals, dbFields, textAreas, dbMemos, c.detect);
    EXPECT_EQ(LinesOf(literals), c.stays) << c.literals.front();
    EXPECT_EQ(LinesOf(dbFields), c.dbFields) << c.literals.front();
    EXPECT_EQ(flatten(textAreas), c.textAreas) << c.literals.front();
    EXPECT_EQ(flatten(dbMemos), c.dbMemos) << c.literals.front();
  }
}

// Gives each test its own tree and empty lists. externals_ is the input and keeps the lines that
// are not moved; the other three lists collect the results.
class ExternalValuesTest : public ::testing::Test {
 protected:
  // Files the runner wrote into the temporary directory.
  std::string Temp(const std::string& name, const std::string& content) {
    return tree_.write("tmp/" + name, content);
  }
  // Refills externals_ on each call, but the other lists keep what an earlier call left there, so
  // a test that sorts twice has to clear them itself.
  void Sort(const Lines& externals, bool windowsRunner,
            const std::vector<std::string>& extraDirs = {}) {
    // The tests count on this directory covering the tree's tmp folder, since files written by
    // Temp are read without an extra directory.
    std::vector<std::string> dirs = {TemporaryDirectory()};
    dirs.insert(dirs.end(), extraDirs.begin(), extraDirs.end());
    const TExternalFilePolicy policy(dirs);
    Fill(externals_, externals);
    SortExternalValues(externals_, literals_, textAreas_, dbMemos_, {&policy, windowsRunner});
  }
  // "(none)" stands for a missing name as well as for an item without lines, so a failed lookup
  // shows as a mismatch instead of a null access.
  std::string FirstLine(const TWebListCollection& c, const std::string& name) {
    const TWebListCollectionItem* item = c.Find(name);
    return item && item->List().Count() > 0 ? item->List()[0] : "(none)";
  }

  test::TempTree tree_;
  TWebStringList externals_, literals_;
  TWebListCollection textAreas_, dbMemos_;
};

TEST_F(ExternalValuesTest, OneLinePrintableValueOfAWindowsRunnerMovesToTheLiterals) {
  const std::string shortFile = Temp("v1.tmp", "short value");
  const std::string twoLines = Temp("v2.tmp", "one\r\ntwo\r\n");
  const std::string control = Temp("v3.tmp", "tab\there");
  const std::string high = Temp("v4.tmp", "caf\xE9");
  // An older value under the same name has to be replaced, not joined by a second field1 line.
  literals_.Add("field1=old");
  // Each field after the first misses one condition for the move: two lines, a tab, a byte beyond
  // ASCII, a file that does not exist.
  Sort({"field1=" + shortFile + " 11", "field2=" + twoLines + " 10", "field3=" + control + " 8",
        "field4=" + high + " 4", "field5=" + tree_.path("tmp/missing.tmp") + " 3"},
       true);
  EXPECT_EQ(LinesOf(literals_), (Lines{"field1=short value"}));
  EXPECT_EQ(LinesOf(externals_),
            (Lines{"field2=" + twoLines + " 10", "field3=" + control + " 8",
                   "field4=" + high + " 4", "field5=" + tree_.path("tmp/missing.tmp") + " 3"}))
      << "an unreadable value is not moved: its error text is no posted value";
  // All five have a text area, the missing file too.
  ASSERT_EQ(textAreas_.Count(), 5);
  EXPECT_EQ(textAreas_.Find("field2")->List().Count(), 2);
  EXPECT_EQ(FirstLine(textAreas_, "field1"), "short value");  // stays a text area too
}

TEST_F(ExternalValuesTest, OtherRunnersKeepTheExternalLine) {
  const std::string file = Temp("v1.tmp", "value");
  Sort({"f=" + file + " 5"}, false);
  EXPECT_TRUE(literals_.Empty());
  EXPECT_EQ(externals_.Count(), 1);
  EXPECT_EQ(FirstLine(textAreas_, "f"), "value");
}

TEST_F(ExternalValuesTest, AtNamesBecomeMemosWithTheFileContent) {
  const std::string file = Temp("memo.tmp", "first\r\nsecond\r\n");
  // The memo takes the place of both the external line and the text area. The line end after
  // "second" adds no third line.
  Sort({"Notes@Memo=" + file + " 15"}, true);
  EXPECT_TRUE(externals_.Empty());
  ASSERT_NE(dbMemos_.Find("Notes@Memo"), nullptr);
  EXPECT_EQ(dbMemos_.Find("Notes@Memo")->List().Count(), 2);
  EXPECT_EQ(textAreas_.Count(), 0);
}

TEST_F(ExternalValuesTest, FilesOutsideTheAllowedDirectoriesAreNotRead) {
  const std::string outside = tree_.write("windows/secret.ini", "password=x");
  const std::string inside = Temp("ok.tmp", "fine");
  ::symlink(outside.c_str(), tree_.path("tmp/link.tmp").c_str());
  ::mkfifo(tree_.path("tmp/fifo.tmp").c_str(), 0600);
  // This path begins with the allowed folder and leaves it through "..", so comparing the
  // beginning of the text alone would let it in.
  const std::string dotdot = tree_.path("tmp/../windows/secret.ini");
  // Lines c, d, e and g name entries within tmp that still must not be read as values: a link
  // leading out, a pipe, a missing file and the folder itself. Opening a pipe for plain reading
  // would block until a writer came.
  const Lines lines = {"a=" + outside + " 10",
                       "b=" + dotdot + " 10",
                       "c=" + tree_.path("tmp/link.tmp") + " 10",
                       "d=" + tree_.path("tmp/fifo.tmp") + " 1",
                       "e=" + tree_.path("tmp/missing.tmp") + " 1",
                       "f=" + inside + " 4",
                       "g=" + tree_.path("tmp") + " 0"};
  Sort(lines, false);
  for (const char* name : {"a", "b", "c", "d", "e", "g"}) {
    // The names follow the order of the lines, so the letter gives the index: d is 3, the pipe.
    // Cutting at the last blank removes the length and leaves the path as it was posted, which is
    // how the error text quotes it.
    const std::string path = std::string(ValueOfLine(lines[static_cast<size_t>(name[0] - 'a')]));
    EXPECT_EQ(FirstLine(textAreas_, name),
              "(Error reading value from " + path.substr(0, path.rfind(' ')) + ")")
        << name;
  }
  EXPECT_EQ(FirstLine(textAreas_, "f"), "fine");
}

TEST_F(ExternalValuesTest, TheConfiguredRunnerDirectoryIsAllowedToo) {
  const std::string spool = tree_.write("spool/v.tmp", "from the runner");
  Sort({"f=" + spool + " 15"}, false, {tree_.path("spool")});
  EXPECT_EQ(FirstLine(textAreas_, "f"), "from the runner");
  // Without this the lookup below could find the item from the first run.
  textAreas_.Clear();
  Sort({"f=" + spool + " 15"}, false);
  EXPECT_EQ(FirstLine(textAreas_, "f"), "(Error reading value from " + spool + ")");
}

TEST(ExternalReference, PathAndLength) {
  struct Case {
    const char* rest;
    const char* path;
    const char* length;
  };
  // The length is what follows the last blank, provided it is a number, so a path may itself hold
  // blanks. Otherwise the whole text is the path, a trailing blank included, and the length is
  // empty.
  const Case cases[] = {
      {"C:\\TEMP\\A1.TMP 300", "C:\\TEMP\\A1.TMP", "300"},
      {"/tmp/with blank/v.tmp 12", "/tmp/with blank/v.tmp", "12"},
      {"/tmp/v.tmp", "/tmp/v.tmp", ""},
      {"/tmp/v.tmp x", "/tmp/v.tmp x", ""},
      {"/tmp/v.tmp ", "/tmp/v.tmp ", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string_view path, length;
    SplitExternalReference(c.rest, path, length);
    EXPECT_EQ(path, c.path) << c.rest;
    EXPECT_EQ(length, c.length) << c.rest;
  }
}

}  // namespace
}  // namespace tralvo
