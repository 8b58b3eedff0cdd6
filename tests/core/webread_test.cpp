/*
 * Checks the reader that cuts a chunk file at its marker lines and sorts the pieces into chunks,
 * pages and macros, with problems going to an error list. The fixture holds those lists, a
 * configuration link and a temporary directory; its helpers write a file, read it with a FileID
 * made from its name, and return the lists in comparable form. A table of texts covers the
 * splitting rules. The tests after it cover repeated reads into filled lists, bad or huge files,
 * and the options that write page defaults into the configuration file.
 */
#include "core/webread.h"

#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/webinifl.h"
#include "core/ChunkName.h"
#include "core/LineNameIndex.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// One chunk line with the lines of its buffer.
struct ChunkSeen {
  std::string line;
  Lines text;
  // Lets EXPECT_EQ compare whole vectors of chunks, so line, text and order are checked at once.
  bool operator==(const ChunkSeen&) const = default;
};

// gtest finds this by argument lookup and uses it in failure messages, so it has to stay in the
// namespace of ChunkSeen.
void PrintTo(const ChunkSeen& chunk, std::ostream* out) {
  *out << chunk.line << " {";
  for (const std::string& line : chunk.text) *out << " [" << line << "]";
  *out << " }";
}

class ChunkReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    configPath_ = tree_.write("app.ini", "[Other]\r\nkeep=1\r\n");
    link_ = &module_->Create<TWebIniFileLink>("WebIni");
    link_->SetIniFileName(configPath_);
  }

  // The input works on the fixture's own lists, so a read changes them directly. The link and the
  // quiet flag are taken at the time of the call; a test that changes link_ or quiet_ must do so
  // before it reads.
  TChunkFileInput Input(const std::string& path, const std::string& fileId,
                        const std::string& options = {}) {
    return TChunkFileInput{.application = app_,
                           .webIni = link_,
                           .path = path,
                           .fileId = fileId,
                           .options = options,
                           .quiet = quiet_,
                           .errors = errors_,
                           .macros = macros_,
                           .pages = pages_,
                           .chunks = chunks_,
                           .defaults = defaults_};
  }

  // Uses the default name, so the FileID is PAGES. The expected chunk lines and messages in the
  // tests below rely on that.
  void Read(const std::string& text) { ReadWith(text, ""); }
  // Writes the text as chunk file `name` and reads it with FileID = the
  // name without extension, upper case.
  void ReadWith(const std::string& text, const std::string& options,
                const std::string& name = "pages.htm") {
    // For "one.htm" the extension is removed and the rest put in upper case, which gives the
    // FileID ONE. An existing file of the same name is replaced.
    const std::string path = tree_.write(name, text);
    ReadChunkFile(Input(path, UpperCase(ChangeFileExt(name, "")), options));
  }

  std::vector<ChunkSeen> Chunks() const {
    std::vector<ChunkSeen> seen;
    for (int i = 0; i < chunks_.Count(); ++i) {
      const TWebList* buffer = chunks_.Buffer(i);
      seen.push_back({chunks_[i], buffer ? LinesOf(*buffer) : Lines{"<no buffer>"}});
    }
    return seen;
  }

  Lines ConfigSection(const std::string& section) const {
    return IniFile(configPath_).ReadSectionNoComments(section);
  }

  test::TempTree tree_;
  // module_ must be declared before app_ and the lists, because app_ is created in it and the
  // lists take app_ as their owner. Destruction runs the other way, so the lists go before their
  // owner.
  ComponentPtr<TComponent> module_ = MakeComponent<TComponent>();
  TComponent* app_ = &module_->Create<TComponent>("WebApp");
  TWebIniFileLink* link_ = nullptr;
  std::string configPath_;
  bool quiet_ = false;
  TWebErrorsList errors_{app_, "Errors"};
  TWebAppMacrosList macros_{app_, "Macros"};
  TWebAppPagesList pages_{app_, "Pages"};
  TWebAppChunkList chunks_{app_, "Chunks"};
  TWebAppDefaultsList defaults_{app_, "Defaults"};
};

// --- what a file's text becomes

struct TextCase {
  // The lists default to empty and are compared all the same. A case that names no errors
  // therefore demands that none are reported.
  const char* what;
  std::string text;
  std::vector<ChunkSeen> chunks = {};
  Lines pages = {};
  Lines macros = {};
  Lines errors = {};
};

// The cases are built before a fixture and its temporary directory exist, so expected messages
// carry this mark in place of the real path.
constexpr std::string_view kPathMark = "{path}";

class ChunkTextTest : public ChunkReadTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ChunkTextTest, FillsChunksPagesMacrosAndErrors) {
  const TextCase& c = GetParam();
  Read(c.text);
  EXPECT_EQ(Chunks(), c.chunks);
  EXPECT_EQ(LinesOf(pages_), c.pages);
  EXPECT_EQ(LinesOf(macros_), c.macros);
  // The parameter is const and shared, so the marks are replaced in a copy, at most one in each
  // message.
  Lines errors = c.errors;
  for (std::string& error : errors)  // the file's path as the test tree made it
    if (const size_t at = error.find(kPathMark); at != std::string::npos)
      error.replace(at, kPathMark.size(), tree_.path("pages.htm"));
  EXPECT_EQ(LinesOf(errors_), errors);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ChunkTextTest,
    ::testing::Values(
        TextCase{"page header name,description",
                 "<h1>-Page:home,Home page</h1>\r\n<p>Hi</p>\r\n",
                 {{"HOME=HOME|PAGES", {"<p>Hi</p>"}}},
                 {"HOME=,,,Home page"}},
        TextCase{"page header without description takes its name as one",
                 "<h1>-Page:news</h1>\r\nx\r\n",
                 {{"NEWS=NEWS|PAGES", {"x"}}},
                 {"NEWS=,,,news"}},
        TextCase{"page header with fields is the page definition",
                 "<h1>-Page:news=main,news.htm,EXP,All the news</h1>\r\nx\r\n",
                 {{"NEWS=NEWS|PAGES", {"x"}}},
                 {"NEWS=main,news.htm,EXP,All the news"}},
        TextCase{"page names are normal and upper case, chunk names keep case",
                 "<h1>-Page:my page(2)</h1>\r\na\r\n<h1>-Chunk:ch Foot-er</h1>\r\nb\r\n",
                 {{"MY_PAGE2=MY_PAGE2|PAGES", {"a"}}, {"ch_Footer=ch_Footer|PAGES", {"b"}}},
                 {"MY_PAGE2=,,,my page(2)"}},
        TextCase{"content before the first marker and after an end marker is dropped",
                 "<html><body>\r\nintro\r\n<h1>-Chunk:a</h1>\r\none\r\n<hr><!-- **** end "
                 "-->\r\nloose\r\n<h1>-chunk:B</h1>\r\ntwo\r\n</body>\r\n</html>\r\n",
                 {{"a=a|PAGES", {"one"}}, {"B=B|PAGES", {"two"}}}},
        TextCase{"markers compare ignoring case; the header end too",
                 "<H1>-CHUNK:Big</H1> trailing\r\nx\r\n",
                 {{"Big=Big|PAGES", {"x"}}}},
        TextCase{"trailing empty lines of a piece are removed, inner ones kept",
                 "<h1>-Chunk:a</h1>\r\n\r\none\r\n\r\ntwo\r\n\r\n\r\n<h1>-Chunk:b</h1>\r\nx\r\n",
                 {{"a=a|PAGES", {"", "one", "", "two"}}, {"b=b|PAGES", {"x"}}}},
        TextCase{"a header without its end marker starts the mode but makes no piece",
                 "<h1>-Chunk:a</h1>\r\nkept\r\n<h1>-Chunk:lost\r\ndropped\r\n<h1>-Chunk:</h1>\r\n"
                 "dropped too\r\n",
                 {{"a=a|PAGES", {"kept"}}}},
        TextCase{"a header whose name normalises to nothing makes no piece",
                 "<h1>-Chunk:--</h1>\r\ndropped\r\n",
                 {},
                 {},
                 {},
                 {"Page/Chunk [--=--] has no name; file PAGES Line: 1"}},
        TextCase{"the same chunk twice in a file: the text read last, and an error",
                 "<h1>-Chunk:a</h1>\r\nfirst\r\n<h1>-Chunk:A</h1>\r\nsecond\r\n",
                 {{"a=a|PAGES", {"second"}}},
                 {},
                 {},
                 {"Page/Chunk [A]; replaced in file PAGES Line: 3"}},
        TextCase{"macro sections: comments and empty lines skipped, bad lines reported",
                 "<h1>-Macros</h1>\r\n// greetings\r\n\r\nHello=Hi %=Name=%\r\nColor=red\r\n"
                 "just words\r\nCOLOR=blue\r\n",
                 {},
                 {},
                 {"Hello=Hi %=Name=%", "Color=blue"},
                 {"Macro [just words] illegal format; {path} Line: 6",
                  "Macro [COLOR] redefined in file PAGES Line: 7"}},
        TextCase{"macro redefined with an empty value keeps the name",
                 "<h1>-Macros</h1>\r\nA=1\r\na=\r\n",
                 {},
                 {},
                 {"A="},
                 {"Macro [a] redefined in file PAGES Line: 3"}},
        TextCase{"LF only: one line, so only a marker at the very start counts",
                 "<h1>-Chunk:a</h1>\n<p>one</p>\n<h1>-Chunk:b</h1>\n",
                 {{"a=a|PAGES", {}}}},
        TextCase{"LF only with text before the marker: nothing", "intro\n<h1>-Chunk:a</h1>\nx\n"},
        TextCase{"a lone LF inside a CR LF file stays in the line as CR",
                 "<h1>-Chunk:a</h1>\r\none\ntwo\r\nthree\rfour",
                 {{"a=a|PAGES", {"one\rtwo", "three", "four"}}}},
        TextCase{"binary bytes in content are kept as they are",
                 "<h1>-Chunk:bin</h1>\r\n" + std::string("\x01\x00\xff\x7f", 4) + "\r\n",
                 {{"bin=bin|PAGES", {std::string("\x01\x00\xff\x7f", 4)}}}}),
    [](const ::testing::TestParamInfo<TextCase>& info) {
      // gtest allows only letters, digits and underscores in these names and requires them to be
      // unique. The cases must therefore still differ after other characters are dropped and the
      // name is cut at 60. The cast avoids passing a negative char to isalnum.
      std::string name;
      for (const char* p = info.param.what; *p != 0; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name.substr(0, 60);
    });

TEST(ChunkNameTest, BlanksBecomeUnderscoresAndPunctuationGoes) {
  // Case is kept here; the upper case of page names is added elsewhere. Dots and exclamation marks
  // survive the cleaning.
  EXPECT_EQ(NormalizeChunkName("my page"), "my_page");
  EXPECT_EQ(NormalizeChunkName(",;':-()[]{}\\/<>#@~|`x.y!"), "x.y!");
  EXPECT_EQ(NormalizeChunkName("Keep.Case"), "Keep.Case");
}

// --- across files and the existing lists

TEST_F(ChunkReadTest, SameChunkInTwoFilesKeepsTheTextReadLastAndReportsIt) {
  // The second file finds the name despite its different case. The entry keeps its first spelling
  // and the FileID ONE although its text now comes from two.htm; only the message names file TWO.
  ReadWith("<h1>-Chunk:shared</h1>\r\nfrom one\r\n", "", "one.htm");
  ReadWith("<h1>-Chunk:SHARED</h1>\r\nfrom two\r\n", "", "two.htm");
  EXPECT_EQ(Chunks(), (std::vector<ChunkSeen>{{"shared=shared|ONE", {"from two"}}}));
  EXPECT_EQ(LinesOf(errors_), (Lines{"Page/Chunk [SHARED]; replaced in file TWO Line: 1"}));
}

TEST_F(ChunkReadTest, PageNamedLikeTheWholeFileChunkHangsItsTextOnThatEntry) {
  // This entry has a name but no buffer. The page with the same name fills it without touching the
  // line, and since no text is replaced, nothing is reported.
  chunks_.Add("PAGES=pages.htm,0,-1");
  Read("<h1>-Page:pages</h1>\r\nbody\r\n");
  EXPECT_EQ(Chunks(), (std::vector<ChunkSeen>{{"PAGES=pages.htm,0,-1", {"body"}}}));
  EXPECT_TRUE(errors_.Empty());
}

TEST_F(ChunkReadTest, KnownPagesAndMacrosAreNotAddedAgain) {
  pages_.Add("home=main,,AUTH,Start");
  macros_.Add("Title=Old");
  // A listed page keeps its definition, and the description in the header is ignored. A known
  // macro takes the new value under its old spelling.
  Read("<h1>-Page:home,Other</h1>\r\nx\r\n<h1>-Macros</h1>\r\ntitle=New\r\n");
  EXPECT_EQ(LinesOf(pages_), (Lines{"home=main,,AUTH,Start"}));
  EXPECT_EQ(LinesOf(macros_), (Lines{"Title=New"}));
}

TEST_F(ChunkReadTest, RereadIntoSortedListsAfterALoadKeepsThemSorted) {
  // The casts give the braced list a single element type, since the three lists are of different
  // classes.
  for (TWebStoreList* list :
       {static_cast<TWebStoreList*>(&chunks_), static_cast<TWebStoreList*>(&macros_),
        static_cast<TWebStoreList*>(&pages_)})
    list->SetSorted(true);
  chunks_.Add("zeta=zeta|OTHER");
  // The buffer stands for text from an earlier load, so the read counts as a replacement and is
  // reported.
  chunks_.SetBuffer(chunks_.IndexOfName("zeta"), std::make_unique<TWebList>(app_, "Chunk"));
  macros_.Add("Title=Old");
  Read(
      "<h1>-Chunk:zeta</h1>\r\nz\r\n<h1>-Page:beta</h1>\r\nb\r\n<h1>-Chunk:alpha</h1>\r\n"
      "a\r\n<h1>-Macros</h1>\r\ntitle=New\r\nAbc=1\r\n");
  EXPECT_EQ(Chunks(), (std::vector<ChunkSeen>{{"alpha=alpha|PAGES", {"a"}},
                                              {"BETA=BETA|PAGES", {"b"}},
                                              {"zeta=zeta|OTHER", {"z"}}}));
  EXPECT_EQ(LinesOf(macros_), (Lines{"Abc=1", "Title=New"}));
  EXPECT_EQ(LinesOf(pages_), (Lines{"BETA=,,,beta"}));
  EXPECT_EQ(LinesOf(errors_), (Lines{"Page/Chunk [zeta]; replaced in file PAGES Line: 1",
                                     "Macro [title] redefined in file PAGES Line: 8"}));
}

TEST(LineNameIndexTest, AnswersLikeIndexOfNameWhenTheListChangesElsewhere) {
  TWebValueList list;
  list.Add("a=1");
  list.Add("B=2");
  list.Add("b=3");
  detail::LineNameIndex index(list);
  EXPECT_EQ(index.Find("A"), 0);
  EXPECT_EQ(index.Find("b"), 1) << "the first line of a name wins";
  EXPECT_EQ(index.Add("c=4"), 3);
  EXPECT_EQ(index.Find("C=anything"), 3) << "only the name part counts";
  // Leaves B=2, b=3, c=4, so each remembered position is now one too high. The index has to notice
  // and search again.
  list.Delete(0);  // behind the index's back
  EXPECT_EQ(index.Find("b"), 0);
  EXPECT_EQ(index.Find("a"), -1);
  list.SetString(0, "x=9");  // same count, other name
  EXPECT_EQ(index.Find("b"), 1);
  EXPECT_EQ(index.Find("x"), 0) << "a found line of another name makes it index again";
}

TEST_F(ChunkReadTest, QuietReadReplacesMacrosWithoutReporting) {
  // Quiet suppresses the message about a redefined macro but not the one about a line that is no
  // macro. Of the two values for a, the later one stays.
  quiet_ = true;
  Read("<h1>-Macros</h1>\r\na=1\r\na=2\r\nbad\r\n");
  EXPECT_EQ(LinesOf(macros_), (Lines{"a=2"}));
  EXPECT_EQ(LinesOf(errors_),
            (Lines{"Macro [bad] illegal format; " + tree_.path("pages.htm") + " Line: 4"}));
}

TEST_F(ChunkReadTest, ErrorsGoThroughTheApplicationsHandlerWhenGiven) {
  const std::string path = tree_.write("pages.htm", "<h1>-Macros</h1>\r\nbad\r\n");
  TChunkFileInput input = Input(path, "PAGES");
  Lines handed;
  // With a handler set, messages go to it instead of the error list. It holds a reference to the
  // local list, which must outlive the read.
  input.addError = [&](const std::string& text) { handed.push_back(text); };
  ReadChunkFile(input);
  EXPECT_EQ(handed, (Lines{"Macro [bad] illegal format; " + path + " Line: 2"}));
  EXPECT_TRUE(errors_.Empty());
}

TEST_F(ChunkReadTest, MarkersComeFromTheDefaults) {
  // Once the defaults name other markers, the built-in ones are ordinary content: the
  // "<h1>-Chunk:" line below ends up inside chunk c. The end marker also closes the names, so
  // "start-->" gives START.
  defaults_.Add("MacroPageBegin=<!--page ");
  defaults_.Add("MacroChunkBegin=<!--chunk ");
  defaults_.Add("MacroSectionBegin=<!--macros");
  defaults_.Add("MacroEndMarker=-->");
  defaults_.Add("MacroEndBuffer=<!--end");
  Read(
      "<!--page start-->\r\nP\r\n<!--end-->\r\nloose\r\n<!--chunk c-->\r\nC\r\n"
      "<h1>-Chunk:not a marker</h1>\r\n<!--macros-->\r\nm=1\r\n");
  EXPECT_EQ(Chunks(),
            (std::vector<ChunkSeen>{{"START=START|PAGES", {"P"}},
                                    {"c=c|PAGES", {"C", "<h1>-Chunk:not a marker</h1>"}}}));
  EXPECT_EQ(LinesOf(macros_), (Lines{"m=1"}));
}

TEST_F(ChunkReadTest, EmptyEndBufferDefaultStillEndsAtTheCommentMarker) {
  // An empty marker taken literally would match at the start of each line and end the chunk before
  // x. The comment line still has to end it, so "loose" is dropped.
  defaults_.Add("MacroEndBuffer=");
  Read("<h1>-Chunk:a</h1>\r\nx\r\n<!-- **** -->\r\nloose\r\n");
  EXPECT_EQ(Chunks(), (std::vector<ChunkSeen>{{"a=a|PAGES", {"x"}}}));
}

TEST_F(ChunkReadTest, VrmlFilesMarkTheirPages) {
  // ASPAGE adds a second entry for the file itself, named after its FileID and described by its
  // path. Both entries carry VRML in the third field.
  ReadWith("<h1>-Page:world</h1>\r\n#VRML V2.0\r\n", "ASPAGE", "scene.wrl");
  EXPECT_EQ(LinesOf(pages_),
            (Lines{"WORLD=,,VRML,world", "SCENE=SCENE,,VRML," + tree_.path("scene.wrl")}));
}

// --- bad files

TEST_F(ChunkReadTest, MissingFileRaisesWithItsPathAndLeavesTheListsAlone) {
  // The lists start with known content, and ASPAGE asks for a page entry. Neither may change, so
  // the file has to be opened before the options take effect.
  chunks_.Add("keep=x");
  const std::string path = tree_.path("missing.htm");
  try {
    ReadChunkFile(Input(path, "MISSING", "ASPAGE"));
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), "Cannot read chunk file " + path + ": No such file or directory");
  }
  EXPECT_EQ(LinesOf(chunks_), (Lines{"keep=x"}));
  EXPECT_TRUE(pages_.Empty());
}

TEST_F(ChunkReadTest, FifoIsRefusedInsteadOfWaitedOn) {
  const std::string path = tree_.path("pipe.htm");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // Without the refusal the test would hang instead of failing.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_THROW(ReadChunkFile(Input(path, "PIPE")), Exception);
}

TEST_F(ChunkReadTest, SeveralMegabytesAreReadWhole) {
  std::string text = "<h1>-Page:big</h1>\r\n";
  const std::string row = "<tr><td>%=Item=%</td><td>some cell text</td></tr>\r\n";
  const int rows = 100000;  // about 5 MB
  for (int i = 0; i < rows; ++i) text += row;
  text += "<h1>-Macros</h1>\r\n";
  // The names m0 to m19999 are all different, so no redefinition is reported. They also put many
  // lookups and additions through a growing macro list.
  for (int i = 0; i < 20000; ++i) {
    text += 'm';  // appended: GCC 12 warns falsely on "m" + to_string()
    text += std::to_string(i) + "=v\r\n";
  }
  Read(text);
  ASSERT_EQ(chunks_.Count(), 1);
  EXPECT_EQ(chunks_.Buffer(0)->Count(), rows);
  EXPECT_EQ(macros_.Count(), 20000);
  EXPECT_TRUE(errors_.Empty());
}

TEST_F(ChunkReadTest, MegabytesWithLfOnlyAreOneLine) {
  std::string text = "<h1>-Chunk:a</h1>\r\n";
  // The header ends with CR LF, but the body has only LF and stays one line. Each "line" plus its
  // line end counts 5 characters, the last one included, which gives 1,000,000.
  for (int i = 0; i < 200000; ++i) text += "line\n";
  Read(text);
  ASSERT_EQ(chunks_.Count(), 1);
  ASSERT_EQ(chunks_.Buffer(0)->Count(), 1);
  EXPECT_EQ((*chunks_.Buffer(0))[0].size(), 200000u * 5);
}

TEST_F(ChunkReadTest, StopsAtAMarkerWhenTheApplicationIsClosing) {
  TApplication& application = TApplication::Instance();
  // Takes back the termination when the test ends, even after a failed assertion. The application
  // object is shared, and later reads would otherwise stop at their first marker.
  struct Reopen {
    ~Reopen() { TApplication::Instance().ResetTerminated(); }
  } reopen;
  // Terminate is only queued here. It takes effect when the reader lets the application handle its
  // queue at a marker, so the test shows that the reader does this before it stores the first
  // chunk.
  application.Queue([&] { application.Terminate(); });
  const std::string path =
      tree_.write("pages.htm", "<h1>-Chunk:a</h1>\r\nx\r\n<h1>-Chunk:b</h1>\r\ny\r\n");
  // Uses the reader object instead of ReadChunkFile because the result of Stopped is needed
  // afterwards.
  TReadChunksFromFile reader(Input(path, "PAGES"));
  reader.Read();
  EXPECT_TRUE(reader.Stopped());
  EXPECT_TRUE(chunks_.Empty()) << "the first header already saw the close";
}

// --- options

TEST_F(ChunkReadTest, AsChunkFilesAreNotRead) {
  // The file does not exist, and reading it would raise an exception. The option is in lower case
  // here, so this also shows that case does not matter.
  ReadChunkFile(Input(tree_.path("never-written.htm"), "NEVER", "aschunk"));
  EXPECT_TRUE(chunks_.Empty());
  EXPECT_TRUE(pages_.Empty());
}

TEST_F(ChunkReadTest, AsPageAddsTheFileAsAPageUnlessListed) {
  ReadWith("<h1>-Chunk:a</h1>\r\nx\r\n", "AsPage");
  EXPECT_EQ(LinesOf(pages_), (Lines{"PAGES=PAGES,,," + tree_.path("pages.htm")}));
  pages_.Clear();
  // The existing entry differs from the FileID only in case and still counts as the same page, so
  // its destination stays.
  pages_.Add("pages=other,");
  ReadWith("<h1>-Chunk:a</h1>\r\nx\r\n", "AsPage");
  EXPECT_EQ(LinesOf(pages_), (Lines{"pages=other,"}));
}

// The order of these pages decides the links in the sequence tests: A has no predecessor and C has
// no successor.
const char* const kThreePages =
    "<h1>-Page:A</h1>\r\na\r\n<h1>-Page:B</h1>\r\nb\r\n<h1>-Page:C</h1>\r\nc\r\n";

TEST_F(ChunkReadTest, SequenceWritesPrevAndNextIntoEachPagesDefaults) {
  ReadWith(kThreePages, "SEQUENCE.ON");
  // The options come first as they were given, followed by the links. A has no Prev entry at all,
  // while the last page gets "Next." with an empty name.
  EXPECT_EQ(ConfigSection("A.Defaults"), (Lines{"Defaults=SEQUENCE.ON,Next.B"}));
  EXPECT_EQ(ConfigSection("B.Defaults"), (Lines{"Defaults=SEQUENCE.ON,Prev.A,Next.C"}));
  EXPECT_EQ(ConfigSection("C.Defaults"), (Lines{"Defaults=SEQUENCE.ON,Prev.B,Next."}));
  EXPECT_EQ(ConfigSection("Other"), (Lines{"keep=1"}));
  EXPECT_TRUE(errors_.Empty());
}

TEST_F(ChunkReadTest, FinalPageFollowsTheLastOneAndAnimationLinksTheNext) {
  // The final page takes the place of the empty successor: C points to END, in upper case, for
  // both its next page and its animation. The option names match in lower case but are written
  // back unchanged.
  ReadWith(kThreePages, "sequence.auto,ANIMATE.ON,final.end");
  EXPECT_EQ(ConfigSection("A.Defaults"),
            (Lines{"Defaults=sequence.auto,ANIMATE.ON,final.end,NextAnimation.B,Next.B"}));
  EXPECT_EQ(
      ConfigSection("C.Defaults"),
      (Lines{"Defaults=sequence.auto,ANIMATE.ON,final.end,NextAnimation.END,Prev.B,Next.END"}));
}

TEST_F(ChunkReadTest, DefaultsMergeUnlessReset) {
  tree_.write("app.ini",
              "[A.Defaults]\r\nColor=red\r\nSize=XL\r\n[B.Defaults]\r\nColor=red\r\nSize=XL\r\n");
  // Options with "=" become lines of their own and are merged: the empty Size removes that line,
  // Shape is added and Color stays. The remaining options are gathered in the "Defaults" line.
  ReadWith("<h1>-Page:A</h1>\r\na\r\n", "Size=,Shape=round,SEQUENCE.ON");
  EXPECT_EQ(ConfigSection("A.Defaults"),
            (Lines{"Color=red", "Shape=round", "Defaults=SEQUENCE.ON,Next."}));
  // RESET discards the existing Color and Size before the new lines are written. Without a
  // sequence option no link is added.
  ReadWith("<h1>-Page:B</h1>\r\nb\r\n", "RESET,Shape=round");
  EXPECT_EQ(ConfigSection("B.Defaults"), (Lines{"Shape=round", "Defaults=RESET"}));
}

TEST_F(ChunkReadTest, ReadOnlyConfigurationIsNeverWritten) {
  const std::string before = test::TempTree::read(configPath_);
  ASSERT_TRUE(SetFileReadOnly(configPath_, true));
  // The same options write three sections when the file is writable. Here they are skipped without
  // a message, and the chunks are still filled.
  ReadWith(kThreePages, "SEQUENCE.ON");
  SetFileReadOnly(configPath_, false);
  EXPECT_EQ(test::TempTree::read(configPath_), before);
  EXPECT_EQ(chunks_.Count(), 3) << "the chunks are read all the same";
  EXPECT_TRUE(errors_.Empty());
}

TEST_F(ChunkReadTest, UnchangedDefaultsAreNotRewritten) {
  ReadWith(kThreePages, "SEQUENCE.ON");
  struct stat first {};
  ASSERT_EQ(::stat(configPath_.c_str(), &first), 0);
  // Clearing the chunks keeps the second read from replacing text and reporting it. The
  // configuration stays as the first read left it.
  chunks_.Clear();
  ReadWith(kThreePages, "SEQUENCE.ON");
  struct stat second {};
  ASSERT_EQ(::stat(configPath_.c_str(), &second), 0);
  // A rewrite puts a new file under the same name, which gives it another inode. An equal inode
  // shows that the unchanged values were compared and not written again, which a comparison of the
  // text could not tell.
  EXPECT_EQ(first.st_ino, second.st_ino) << "a rewrite replaces the file";
}

TEST_F(ChunkReadTest, NoOptionsAndNoLinkWriteNothing) {
  const std::string before = test::TempTree::read(configPath_);
  Read(kThreePages);
  EXPECT_EQ(test::TempTree::read(configPath_), before);
  // Clears only the fixture's pointer; the link component still belongs to module_. The next input
  // then carries no link, so even the sequence option has nowhere to write.
  link_ = nullptr;
  chunks_.Clear();
  ReadWith(kThreePages, "SEQUENCE.ON");
  EXPECT_EQ(test::TempTree::read(configPath_), before);
  EXPECT_EQ(chunks_.Count(), 3);
}

TEST_F(ChunkReadTest, UnwritableConfigurationIsReportedAndTheReadGoesOn) {
  // A directory where the file should be: the link cannot open it.
  ASSERT_TRUE(ForceDirectories(tree_.path("adir.ini")));
  // Unlike a read-only file, which is passed over in silence, a file that cannot be opened gives
  // one message for each page. The chunks must be complete in either case.
  link_->SetIniFileName(tree_.path("adir.ini"));
  ReadWith(kThreePages, "SEQUENCE.ON");
  EXPECT_EQ(chunks_.Count(), 3);
  // An ASSERT, because the next line reads the first entry.
  ASSERT_EQ(errors_.Count(), 3) << "one line per page";
  EXPECT_EQ(errors_[0].rfind("Page [A] defaults not written; ", 0), 0u) << errors_[0];
}

}  // namespace
}  // namespace tralvo
