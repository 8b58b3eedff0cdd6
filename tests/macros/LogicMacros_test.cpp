// The logic and data macros on a small application: conditionals, session
// values, counters, loops, the page stack, files kept inside the
// application's directories, commands as chunks and the page "do".
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "components/weblink.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "macros/WildcardMatch.h"
#include "macros/ZnRemoteCall.h"
#include "macros/znwebapp.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "production/EngineFixture.h"
#include "server/TWebListCollection.h"
#include "server/TWebOutputStream.h"
#include "server/webserv.h"
#include "sessions/webvars.h"
#include "support/TempTree.h"

namespace tralvo::test {
namespace {

// Load hands this id to the application, and BodyLoadAndAutoLoad builds the prior page as id,
// colon, page id, so the environment, the application and the expected links stay in step through
// this one constant.
constexpr const char* kAppId = "Ostrel0417";

// Lets the tests put the current page into export mode.
class TExportingApp : public TznWebApp {
 public:
  using TznWebApp::TznWebApp;
  void SetExporting(bool on) { SetPageInExportMode(on); }
};

// The text and the expected output are std::string because some cases join in paths of the
// temporary tree, which exist only at run time. The field what appears only in the failure
// message.
struct RenderCase {
  const char* what;
  std::string text;
  std::string expected;
};

// SetUp builds a complete small site for each test, so nothing carries over between tests. Within
// one test the session does carry over: literals, check boxes and defaults written by one Render
// are seen by the next, and several tests depend on that order.
class LogicMacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned lock settings are kept for TearDown to put back. DocumentRoot points to www,
    // which is why the sendfile test can name static.htm without a directory.
    previousLock_ =
        PrepareSiteEnvironment(tree_, kAppId, "DocumentRoot=" + tree_.path("www") + "\r\n");
    tree_.write("www/static.htm", "static");
    // chGreet expands to "Hello Ada" and keeps its line break, hence the \r\n in the expected
    // values. chAgain asks for the command again from inside a chunk, which
    // CommandsRunOnlyNamedChunksOnce needs to show that a running command is not entered twice.
    tree_.write("app/site.htm",
                "<h1>-Chunk:chGreet</h1>\r\nHello %=Name=%\r\n"
                "<h1>-Chunk:chAgain</h1>\r\n[%=cmd|AsChunk=%]\r\n");
    WriteConfig();
    Load();
    // The many expected values containing Ada come from this literal. A test that calls Request
    // again without form literals does not send it.
    Request(5, "Name=Ada\r\n");
  }

  void TearDown() override {
    // The components go before the lock settings are put back, so they are destroyed under the
    // same settings they were created with.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
  }

  // The extra text lands while the Defaults section is still open, so it must consist of whole
  // lines ending in \r\n; otherwise the next section header would be joined to the last value.
  // Rewriting the file changes nothing in the running application until Load is called.
  void WriteConfig(const std::string& defaults = {}) {
    tree_.write("app/app.ini",
                "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + tree_.path("app") +
                    "/\r\nExportDir=" + tree_.path("export") +
                    "/\r\nBrandDir=" + tree_.path("brand") + "/\r\n" + defaults +
                    "[TWebApp.Pages]\r\nHOME=,home.htm,,Home page\r\nLOGIN=,,,Front door\r\n"
                    "DETAIL=,detail.htm,,Details\r\nHIDDEN=,-,,Not exported\r\n"
                    "[TWebApp.Files]\r\nSITE=site.htm\r\n"
                    "[TWebApp.Macros]\r\nTheList=a,b,x\r\nLabels=a-Apple,x-Xray\r\n"
                    "Near=ax,b\r\nBig=1000000000\r\nRemote={0000-1111},localhost,a=1\r\n");
  }

  // Can be called again in the middle of a test to read a changed configuration. The old module is
  // destroyed first, which ends the life of the old server, output, application and any session
  // reference taken from them. Call Request afterwards to select a session in the new application.
  void Load() {
    module_.reset();
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TExportingApp>("znWebApp");
    app_->SetTheAppID(kAppId);
    // A failed ASSERT leaves only this function, not the calling test, and it compiles only
    // because Load returns void. The output file and the page id are set only after it has passed.
    ASSERT_TRUE(app_->Update()) << "the configuration load must succeed";
    server_->Update();
    // Redirects, SENDFILE lines and the page-not-defined response are read back from this file,
    // whereas ordinary page text is read from the output buffer.
    output_->SetOutputFile(tree_.path("out/response.htm"));
    app_->SetPageID("HOME");
  }

  // Builds the request as the server's sectioned text, so formLiterals must be Name=value lines.
  // The server has to read and execute the request before the application selects the session by
  // its number.
  TKwSession& Request(int64_t number, const std::string& formLiterals = {},
                      const std::string& query = {}) {
    server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\nQuery String=" + query +
                             "\r\n[Form Literal]\r\n" + formLiterals);
    server_->Execute();
    app_->SetNewSession(false);
    app_->SetSession(number);
    return *app_->GetWebSession();
  }

  // Opening the output for each call starts an empty buffer, so the result holds just this text's
  // output. Tests that need the response file, or must act between sending and reading, call Open
  // and SendText themselves.
  std::string Render(std::string_view text) {
    output_->Open();
    app_->SendText(text);
    return output_->Buffer()->Text();
  }

  // Runs the cases in the given order in one session and goes on after a mismatch, so one run
  // reports each wrong case under its own label.
  void ExpectRenders(std::initializer_list<RenderCase> cases) {
    for (const RenderCase& c : cases) EXPECT_EQ(Render(c.text), c.expected) << c.what;
  }

  // Asks the application each time instead of keeping a reference, so the helpers stay right after
  // a test has called Load and Request again.
  TKwSession& Session() { return *app_->GetWebSession(); }
  TWebValueList& Literals() { return *Session().Literals(); }
  TWebValueList& Checked() { return *Session().Checked(); }

  TempTree tree_;
  // Owns the components behind the three raw pointers below. They are valid from one Load until
  // module_ is next reset and must not be deleted separately.
  ComponentPtr<TDataModule> module_;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TExportingApp* app_ = nullptr;
  IniLockSettings previousLock_;
};

// ---- Patterns and item parsing ---------------------------------------------

TEST(WildcardMatchTest, PrefixPatternsWithStarsAndQuestionMarks) {
  struct Case {
    const char* value;
    const char* pattern;
    bool matches;
  };
  // A pattern needs to match only the start of the value: "abc" fits "ab", and in "xay" the star
  // skips x, a matches and y is left over. The reverse fails, since "ab" runs out before "abc"
  // does. An empty value matches nothing, not even a star, and an empty pattern matches nothing
  // either.
  const Case cases[] = {
      {"blue", "bl*", true},    {"blue", "*", true},       {"", "*", false},
      {"", "", false},          {"abc", "", false},        {"abc", "ab", true},
      {"ab", "abc", false},     {"color", "col?r*", true}, {"colr", "col?r", false},
      {"tmp1", "tmp*", true},   {"atmp", "tmp*", false},   {"abcxd", "a*x?", true},
      {"abcd", "a*x", false},   {"xay", "*a", true},       {"yyy", "*a", false},
      {"aXbXc", "a*b*c", true}, {"acb", "a*b*c", false},   {"x", "**", true},
      {"ab", "a?", true},       {"a", "a?", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.value, c.pattern), c.matches) << c.value << " ~ " << c.pattern;
}

TEST(WildcardMatchTest, HostilePatternEndsQuickly) {
  // Exponential matchers never finish this one; the greedy matcher does
  // it in value length times pattern length steps.
  const std::string value(20000, 'a');
  // The pattern comes to 200 * 2 + 1 = 401 characters, so the bound is 20000 * 401, about 8
  // million steps. The first value has no b for the last character; with one b appended the final
  // star runs up to it and the match succeeds.
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "a*";
  pattern += "b";
  EXPECT_FALSE(WildcardMatch(value, pattern));
  EXPECT_TRUE(WildcardMatch(value + "b", pattern));
}

TEST(ItemParsingTest, EscapesBelongToTheText) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> items;
  };
  const Case cases[] = {
      {"a=1,b=2", {{"a", "1"}, {"b", "2"}}},
      {"a\\,b=1", {{"a,b", "1"}}},
      {"a\\=b=1", {{"a=b", "1"}}},
      {"a=x\\,y", {{"a", "x,y"}}},
      {"a=c:\\\\,b=2", {{"a", "c:\\"}, {"b", "2"}}},
      {"a=c:\\dir", {{"a", "c:\\dir"}}},
      {"a=  padded , b", {{"a", "padded "}, {"b", ""}}},
      {"a=1=2", {{"a", "1=2"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    for (const TNameValueItem& item : ParseEscapedItems(c.text))
      got.emplace_back(item.name, item.value);
    EXPECT_EQ(got, c.items) << c.text;
  }
}

TEST(ItemParsingTest, IntegersAndRemoteSpecs) {
  // Blanks around the number are accepted, but the rest must be a number to its end, so 4x gives
  // no value instead of 4. Text too large for the integer type also gives no value rather than a
  // wrapped one.
  EXPECT_EQ(ParseInteger(" 42 "), 42);
  EXPECT_EQ(ParseInteger("-7"), -7);
  EXPECT_EQ(ParseInteger("abc"), std::nullopt);
  EXPECT_EQ(ParseInteger("4x"), std::nullopt);
  EXPECT_EQ(ParseInteger("99999999999999999999"), std::nullopt);
  // The local machine is recognised in any letter case and becomes an empty machine name.
  // Everything after the second comma is passed on unsplit, so the quotes around "b c" are still
  // there.
  const TRemoteComponentSpec spec = ParseRemoteComponentSpec("{1-2},LOCALHOST,a=1,\"b c\"");
  EXPECT_EQ(spec.classId, "{1-2}");
  EXPECT_EQ(spec.machine, "");
  EXPECT_EQ(spec.parameters, "a=1,\"b c\"");
  EXPECT_EQ(ParseRemoteComponentSpec("{1},host7").machine, "host7");
}

// ---- Conditionals -----------------------------------------------------------

TEST_F(LogicMacrosTest, IfFollowsTheCheckBox) {
  struct Case {
    const char* value;  // the Checked value of the box; nullptr: none
    const char* expected;
  };
  // Yes in any letter case counts as checked, and so does Y alone. The same values run through
  // ifnot with the Checked. prefix, where each result must be the opposite.
  const Case cases[] = {
      {"Yes", "yes"}, {"yes", "yes"}, {"Y", "yes"}, {"No", "no"}, {nullptr, "no"}};
  for (const Case& c : cases) {
    Checked().SetValue("name", c.value != nullptr ? c.value : "");
    EXPECT_EQ(Render("%=if|name|yes||no=%"), c.expected) << (c.value ? c.value : "missing");
    EXPECT_EQ(Render("%=ifnot|Checked.name|yes||no=%"),
              std::string(c.expected) == "yes" ? "no" : "yes");
  }
  Checked().SetValue("name", "Yes");
  EXPECT_EQ(Render("[%=if|name=%]"), "[]") << "only a name writes nothing";
  EXPECT_EQ(Render("%=if|name|<%=Name=%>=%"), "<Ada>") << "Then is expanded";
}

TEST_F(LogicMacrosTest, MatchConditions) {
  Literals().SetValue("a", "Same");
  Literals().SetValue("b", "same");
  Literals().SetValue("c", "Same");
  Literals().SetValue("color", "Blue");
  // The $ cases therefore look for the item x. TheList is a,b,x and contains it; Labels holds
  // x-Xray, where the part before the dash counts; Near is ax,b, where x is only a piece of an
  // item and must not match.
  Literals().SetValue("x", "x");
  Literals().SetValue("word", "ell");
  Checked().SetValue("box", "Yes");
  // The left name is replaced by its value before the comparison: word[Hello finds "ell" inside
  // Hello, and color!bl* compares Blue in lower case with bl*. With = and nothing after it the
  // check box is asked, so a=| is false although the literal a has a value.
  ExpectRenders({
      {"= exact", "%=match|a=c|T||F=%", "T"},
      {"= is case-sensitive", "%=match|a=b|T||F=%", "F"},
      {"~ ignores case", "%=match|a~b|T||F=%", "T"},
      {"nothing after = tests the box", "%=match|box=|T||F=%", "T"},
      {"nothing after = on an unchecked box", "%=match|a=|T||F=%", "F"},
      {"bare name is the box", "%=match|box|T||F=%", "T"},
      {"! pattern in lower case", "%=match|color!bl*|T||F=%", "T"},
      {"! star alone", "%=match|color!*|T||F=%", "T"},
      {"! star on an empty value", "%=match|nothing!*|T||F=%", "T"},
      {"$ item of a list", "%=match|x$TheList|T||F=%", "T"},
      {"$ value of a value-label item", "%=match|x$Labels|T||F=%", "T"},
      {"$ not a part of an item", "%=match|x$Near|T||F=%", "F"},
      {"[ occurs in", "%=match|word[Hello|T||F=%", "T"},
      {"nomatch negates", "%=nomatch|color!bl*|T||F=%", "F"},
  });
  // "nothing!*": the name resolves to itself, which is not empty.
  EXPECT_FALSE(app_->MatchCondition("color!"));
}

TEST_F(LogicMacrosTest, CommandHasWholeItemsOnly) {
  struct Case {
    const char* command;
    bool has;
  };
  // A command is a comma-separated list, and an item may carry a dot and more text, so save.x
  // still has the item save. autosave and saved contain the letters but are different items.
  const Case cases[] = {{"save", true},   {"SAVE", true},      {"print,save", true},
                        {"save.x", true}, {"autosave", false}, {"saved", false},
                        {"print", false}, {"", false}};
  for (const Case& c : cases) {
    app_->SetRequestCommand(c.command);
    EXPECT_EQ(Render("%=cmdhas|save|T||F=%"), c.has ? "T" : "F") << c.command;
  }
}

TEST_F(LogicMacrosTest, AssignedLooksAtLiteralsAndTextAreas) {
  Literals().SetValue("full", "1");
  // The area has one plain line and one Name=value line. textarea.notes asks whether the area has
  // any text, textarea.notes.topic whether that name occurs in it. The area called empty exists
  // but has no lines, which counts as not assigned.
  TWebListCollectionItem& area = Session().TextAreas()->Add("notes");
  area.List().SetText("line one\r\ntopic=weather");
  Session().TextAreas()->Add("empty");
  ExpectRenders({
      {"literal set", "%=assigned|full|T||F=%", "T"},
      {"literal missing", "%=assigned|none|T||F=%", "F"},
      {"notassigned", "%=notassigned|none|T||F=%", "T"},
      {"text area with text", "%=assigned|textarea.notes|T||F=%", "T"},
      {"empty text area", "%=assigned|textarea.empty|T||F=%", "F"},
      {"name in a text area", "%=assigned|textarea.notes.topic|T||F=%", "T"},
      {"missing name in a text area", "%=assigned|textarea.notes.other|T||F=%", "F"},
      {"dotted name that resolves", "%=assigned|AppDefault.HomePage|T||F=%", "T"},
  });
}

TEST_F(LogicMacrosTest, StaticDynamicAndRobotBranches) {
  app_->SetDynamicPage(true);
  EXPECT_EQ(Render("%=ifstatic|S||D=%"), "D");
  EXPECT_EQ(Render("%=ifdynamic|D||S=%"), "D");
  app_->SetDynamicPage(false);
  EXPECT_EQ(Render("%=ifstatic|S=%"), "S") << "Then alone is written while exported";
  EXPECT_EQ(Render("%=ifdynamic|D||S=%"), "S");
  EXPECT_EQ(Render("[%=iswebrobotrequest|robot=%]"), "[]") << "needs Then||Else";
  // The request text built by the fixture says nothing about the browser, and such a request is
  // treated as a human one.
  EXPECT_EQ(Render("%=iswebrobotrequest|robot||human=%"), "human");
}

TEST_F(LogicMacrosTest, InactiveForAmountsAndUnits) {
  struct Case {
    int inactiveMs;
    const char* spec;
    bool inactive;
  };
  // The limit itself counts as inactive: 5000 ms meets "5", 4999 ms does not. A number alone means
  // seconds, and a comma or a blank may precede the unit. "2,hrs" at 3600000 ms shows that hrs is
  // read as hours, since two seconds would long have passed. An amount that is no number is 0, so
  // "soon" is true at once.
  const Case cases[] = {
      {120000, "2,min", true},   {119999, "2,min", false},
      {5000, "5", true},         {4999, "5", false},
      {4999, "5 sec", false},    {7200000, "2,hr", true},
      {3600000, "2,hrs", false}, {10, "10,ms", true},
      {0, "soon", true},         {0, "0", true},
      {2999, "Wait", true},      {2999, "3 min", false},
  };
  // The amount may be a literal's name. Wait is looked up, gives abc, and abc is no number, so the
  // limit is 0.
  Literals().SetValue("Wait", "abc");
  for (const Case& c : cases) {
    app_->SetSessionInactive(c.inactiveMs);
    EXPECT_EQ(Render("%=ifinactiveforsec|" + std::string(c.spec) + "|T||F=%"),
              c.inactive ? "T" : "F")
        << c.spec << " after " << c.inactiveMs << " ms";
  }
}

// ---- Session values ---------------------------------------------------------

TEST_F(LogicMacrosTest, SetAndClearWithEscapesAndPatterns) {
  // Moves away from HOME, the page Load selects, so that the value DETAIL further down can only
  // come from the page id at the time of the call.
  app_->SetPageID("DETAIL");
  EXPECT_EQ(Render("[%=set|a\\,b=1,c= two=%]"), "[]") << "set writes nothing";
  EXPECT_EQ(Literals().ValueOf("a,b"), "1");
  EXPECT_EQ(Literals().ValueOf("c"), "two");
  // The list. prefix keeps the comma inside one value. Without it the comma would separate two
  // items, as it does in the first call of this test.
  Render("%=set|list.colors=red,green=%");
  EXPECT_EQ(Literals().ValueOf("colors"), "red,green");
  Render("%=set|a=1,b=%=pageid=%=%");
  EXPECT_EQ(Literals().ValueOf("a"), "1");
  EXPECT_EQ(Literals().ValueOf("b"), "DETAIL") << "the value is looked up";
  Render("%=set|textarea.memo=hello=%");
  // Must be an ASSERT, because the next line dereferences the result of Find.
  ASSERT_NE(Session().TextAreas()->Find("memo"), nullptr);
  EXPECT_EQ(Session().TextAreas()->Find("memo")->List().Text(), "hello\r\n");

  Literals().SetValue("tmp1", "x");
  Literals().SetValue("TMP2", "y");
  Literals().SetValue("keep", "z");
  Checked().SetValue("tmpBox", "Yes");
  // A pattern with a value writes to the matching literals that already exist, so both tmp1 and
  // TMP2 change.
  Render("%=set|tmp?=new=%");
  EXPECT_EQ(Literals().ValueOf("tmp1"), "new");
  EXPECT_EQ(Literals().ValueOf("TMP2"), "new") << "patterns compare in lower case";
  Render("%=clear|tmp*=%");
  EXPECT_EQ(Literals().IndexOfName("tmp1"), -1);
  EXPECT_EQ(Literals().IndexOfName("TMP2"), -1);
  EXPECT_EQ(Checked().IndexOfName("tmpBox"), -1) << "clear patterns take check boxes too";
  EXPECT_EQ(Literals().ValueOf("keep"), "z");

  Checked().SetValue("agree", "Yes");
  Literals().SetValue("agree", "lit");
  // A plain name clears one thing per call. The box and the literal are both called agree; this
  // call takes the box, and the next clear of the same name finds no box and takes the literal.
  Render("%=clear|agree=%");
  EXPECT_EQ(Checked().IndexOfName("agree"), -1) << "a checked box goes first";
  EXPECT_EQ(Literals().ValueOf("agree"), "lit");
  Render("%=clear|agree,textarea.memo=%");
  EXPECT_EQ(Literals().IndexOfName("agree"), -1);
  EXPECT_EQ(Session().TextAreas()->Find("memo")->List().Count(), 0) << "emptied, kept";
  Render("%=clear|textarea.me*=%");
  EXPECT_EQ(Session().TextAreas()->Find("memo"), nullptr) << "pattern removes the area";
}

TEST_F(LogicMacrosTest, CheckToggleIncDec) {
  EXPECT_EQ(Render("%=check|box|Done=%"), "Done");
  EXPECT_EQ(Checked().ValueOf("box"), "Yes");
  Render("%=toggle|box=%");
  EXPECT_EQ(Checked().IndexOfName("box"), -1);
  Render("%=toggle|box=%");
  EXPECT_EQ(Checked().ValueOf("box"), "Yes");

  struct Case {
    const char* before;  // nullptr: no literal
    const char* macro;
    const char* after;
  };
  // A missing or unreadable counter starts at -1, so inc gives -1 + 1 = 0 and dec gives -1 - 1 =
  // -2. Blanks around a number are ignored. At the largest 64-bit value inc leaves the counter as
  // it is instead of overflowing.
  const Case cases[] = {{nullptr, "inc", "0"},
                        {"abc", "dec", "-2"},
                        {"41", "inc", "42"},
                        {"-1", "inc", "0"},
                        {"0", "dec", "-1"},
                        {" 7 ", "inc", "8"},
                        {"9223372036854775807", "inc", "9223372036854775807"}};
  for (const Case& c : cases) {
    Literals().SetValue("n", c.before != nullptr ? c.before : "");
    // The part after the name is expanded after the counter has changed, so [%=n=%] already shows
    // the new value.
    EXPECT_EQ(Render("%=" + std::string(c.macro) + "|n|[%=n=%]=%"),
              "[" + std::string(c.after) + "]")
        << c.macro << " " << (c.before ? c.before : "missing");
  }
}

TEST_F(LogicMacrosTest, KeyFamiliesAndLit) {
  Literals().SetValue("Item1", "a");
  Literals().SetValue("Item3", "c");
  Literals().SetValue("Other", "o");
  // Closes the gap in the numbering: Item1 stays, the value c of Item3 moves to Item2, and the
  // count 2 is stored under Item. summarizekeys below stores its count under Item# instead.
  Render("%=crunchkeys|Item,Item*=%");
  EXPECT_EQ(Literals().ValueOf("Item2"), "c");
  EXPECT_EQ(Literals().ValueOf("Item"), "2");
  Render("%=summarizekeys|Item*=%");
  EXPECT_EQ(Literals().ValueOf("Item#"), "2");
  Render("%=delkeys|Item*=%");
  EXPECT_EQ(Literals().IndexOfName("Item1"), -1);
  EXPECT_EQ(Literals().ValueOf("Other"), "o");

  Literals().SetValue("which", "Greet");
  EXPECT_EQ(Render("%=lit|ch|which=%"), "Hello Ada\r\n") << "prefix and value name a chunk";
  // Run as a macro, this value would create the literal owned, so the last check looks for that
  // trace as well as for empty output.
  Literals().SetValue("which", "set|owned=1");
  EXPECT_EQ(Render("%=lit||which=%"), "") << "a value adds no parameters";
  EXPECT_EQ(Literals().IndexOfName("owned"), -1);
}

TEST_F(LogicMacrosTest, PageAndApplicationDefaults) {
  Render("%=appdefault|Color= red,Size=%=Name=%=%");
  EXPECT_EQ(app_->Defaults()->ValueOf("Color"), "red");
  EXPECT_EQ(app_->Defaults()->ValueOf("Size"), "Ada");
  app_->Defaults()->SetValue("Colour", "x");
  // With an equals sign the pattern assigns to each matching default; the same pattern without
  // one, at the end of the test, removes them. pagedefault follows the same rule on the current
  // page's own values.
  Render("%=appdefault|Col*=blue=%");
  EXPECT_EQ(app_->Defaults()->ValueOf("Color"), "blue");
  EXPECT_EQ(app_->Defaults()->ValueOf("Colour"), "blue");
  auto* page = dynamic_cast<TWebBasicPage*>(app_->CurrentPage());
  ASSERT_NE(page, nullptr);
  Render("%=pagedefault|Tone=warm,Tint=%=Name=%=%");
  EXPECT_EQ(page->Defaults()->ValueOf("Tone"), "warm");
  EXPECT_EQ(page->Defaults()->ValueOf("Tint"), "Ada");
  EXPECT_EQ(app_->Defaults()->IndexOfName("Tone"), -1) << "the page's own defaults";
  Render("%=pagedefault|T*=%");
  EXPECT_EQ(page->Defaults()->IndexOfName("Tone"), -1);
  Render("%=appdefault|Col*=%");
  EXPECT_EQ(app_->Defaults()->IndexOfName("Color"), -1);
  EXPECT_EQ(app_->Defaults()->IndexOfName("Colour"), -1);
}

// ---- Loops ------------------------------------------------------------------

TEST_F(LogicMacrosTest, ForLoops) {
  Literals().SetValue("top", "3");
  // Start, end and an optional width after the colon: 1,3:2 gives 01, 02, 03. A width that is no
  // number becomes 4, and a bound that is no number becomes 1, so a,b makes one pass. The sign is
  // written in front of the padded digits, as in -001. Keep the negative case last, because the
  // check after the list reads the i it leaves behind.
  ExpectRenders({
      {"width", "%=for|i,1,3:2|[%=i=%]=%", "[01][02][03]"},
      {"no width", "%=for|i,9,11|%=i=% =%", "9 10 11 "},
      {"bounds looked up", "%=for|i,2,top|%=i=%=%", "23"},
      {"width not a number is 4", "%=for|i,1,1:x|%=i=%=%", "0001"},
      {"bounds reversed", "%=for|i,5,3|x=%", ""},
      {"bad numbers are 1", "%=for|i,a,b|x=%", "x"},
      {"negative counters", "%=for|i,-1,0:3|%=i=%,=%", "-001,000,"},
  });
  EXPECT_EQ(Literals().ValueOf("i"), "000") << "the literal keeps the last value";
}

TEST_F(LogicMacrosTest, ForLoopFromALiteralIsBounded) {
  // A bound taken from a literal can be any size. The loop stops at the pass limit, keeps what it
  // has written, records an error and leaves i at the last pass it made.
  Literals().SetValue("count", "1000000000");
  const std::string out = Render("%=for|i,1,count|x=%");
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), TznWebApp::kMaxLoopPasses);
  ASSERT_GT(app_->Errors()->Count(), 0);
  EXPECT_NE(app_->Errors()->Text().find("stopped after 10000 passes"), std::string::npos)
      << "the error says why";
  EXPECT_EQ(Literals().ValueOf("i"), "10000");
  // One pass writes one number, so the size of the output is the width actually used, which is cut
  // down to the limit.
  const std::string wide = Render("%=for|i,1,1:99999999|%=i=%=%");
  EXPECT_EQ(wide.size(), static_cast<size_t>(TznWebApp::kMaxLoopWidth));
}

TEST_F(LogicMacrosTest, DynChunkBuildsTheCallAndDropsItsLiterals) {
  EXPECT_EQ(Render("%=dynchunk|chGreet=%"), "Hello Ada\r\n");
  // The call Pair,,p|x,y turns the values into the literals p1=x and p2=y, expands the macro with
  // them and then deletes them. It works for an entry of the macro list just as for a chunk of the
  // site file.
  app_->Macros()->SetValue("Pair", "(%=p1=%/%=p2=%)");
  EXPECT_EQ(Render("%=dynchunk|Pair,,p|x,y=%"), "(x/y)");
  EXPECT_EQ(Literals().IndexOfName("p1"), -1);
  EXPECT_EQ(Literals().IndexOfName("p2"), -1);
  app_->Macros()->SetValue("Dyn", "<%=dyn1=%>");
  EXPECT_EQ(Render("%=dynchunk|Dyn,,|%=Name=%=%"), "<Ada>") << "default prefix dyn";
}

// Ten characters come first so that the two possible positions differ: the anchor stands at 0
// within the expanded name but at 10 on the page. The anchor macro writes nothing itself, so the
// name left over is still chGreet.
TEST_F(LogicMacrosTest, DynChunkPlacesAnchorsWhereItsTextLands) {
  output_->Open();
  app_->SendText("0123456789%=dynchunk|%=anchor|spot=%chGreet=%%=anchor|spot|X=%");
  app_->InsertAnchors();
  EXPECT_EQ(output_->Buffer()->Text(), "0123456789XHello Ada\r\n")
      << "the anchor counts from the page's end, not from the expanded name";
}

// ---- Page stack, requires and jumps ----------------------------------------

TEST_F(LogicMacrosTest, PushAndPopPages) {
  Session().SetPriorPageId("DETAIL");
  Render("%=pushprior|back=%");
  EXPECT_EQ(Literals().ValueOf("back"), "DETAIL");
  Render("%=pushthis|here=%");
  EXPECT_EQ(Literals().ValueOf("here"), "HOME");

  EXPECT_EQ(Render("[%=poppage|none|text=%]"), "[]") << "an empty literal writes nothing";
  // Render would return only the buffer, while the redirect is read from the response file.
  output_->Open();
  app_->SendText("%=poppage|back|text=%");
  EXPECT_EQ(Literals().IndexOfName("back"), -1);
  const std::string response = TempTree::read(tree_.path("out/response.htm"));
  EXPECT_NE(response.find("LOCATION: "), std::string::npos) << response;
  EXPECT_NE(response.find(":DETAIL"), std::string::npos) << response;
}

TEST_F(LogicMacrosTest, RequiresJumpsExceptOnTheFrontDoor) {
  WriteConfig("FrontDoor=LOGIN\r\n");
  Load();
  // Sends no form literals, so user is unset and the first requires has to fail.
  Request(6);
  app_->SetPageID("DETAIL");
  output_->Open();
  // The jump changes the page id and then throws EAbort, which ends the rest of the page. With no
  // target given it goes to the configured FrontDoor; further down, user=bob fails for the value
  // ada and goes to the named page HOME.
  EXPECT_THROW(app_->SendText("%=requires|user=%"), EAbort);
  EXPECT_EQ(app_->ThePageID(), "LOGIN");

  // All three conditions fail here: user is neither set nor checked, it is not x, and nobody does
  // not begin with a. The target DETAIL is ignored too, so the front door cannot send a visitor
  // away from itself.
  for (const char* condition : {"user", "user=x", "nobody!a*"}) {
    app_->SetPageID("LOGIN");
    EXPECT_NO_THROW(app_->SendText("%=requires|" + std::string(condition) + "|DETAIL=%"))
        << "the front door never jumps: " << condition;
    EXPECT_EQ(app_->ThePageID(), "LOGIN");
  }
  app_->SetPageID("DETAIL");
  Literals().SetValue("user", "ada");
  EXPECT_NO_THROW(app_->SendText("%=requires|user=%")) << "a set literal passes";
  Checked().SetValue("member", "Yes");
  EXPECT_NO_THROW(app_->SendText("%=requires|member=%")) << "a checked box passes";
  EXPECT_THROW(app_->SendText("%=requires|user=bob|HOME=%"), EAbort);
  EXPECT_EQ(app_->ThePageID(), "HOME");
}

TEST_F(LogicMacrosTest, ExportedLinksWithACommandNameTheirStaticFile) {
  app_->SetExporting(true);
  // While exporting, the command's file name replaces the page's own: item7.asp becomes item7.htm
  // instead of detail.htm. The change lasts for this one link, so later links to DETAIL get
  // detail.htm again.
  const std::string link = app_->GetJumpURL("DETAIL", "item7.asp");
  EXPECT_NE(link.find("item7.htm"), std::string::npos) << link;
  EXPECT_EQ(link.find("detail.htm"), std::string::npos) << link;
  EXPECT_EQ(app_->Pages()->PageExportFileName("DETAIL"), "detail.htm") << "restored";
  // HIDDEN has "-" as its file name in the configuration and is not exported, so its link must not
  // name a static file even in export mode.
  const std::string hidden = app_->GetJumpURL("HIDDEN", "x.asp");
  EXPECT_EQ(hidden.find("x.htm"), std::string::npos) << hidden;
  app_->SetExporting(false);
  EXPECT_EQ(app_->GetJumpURL("DETAIL", "item7.asp").find("item7.htm"), std::string::npos);
}

// ---- Files ------------------------------------------------------------------

TEST_F(LogicMacrosTest, IncludeStaysInsideTheApplicationsDirectories) {
  tree_.write("app/part.htm", "part of %=Name=%");
  tree_.write("export/page.htm", "exported");
  tree_.write("secret/key.htm", "SECRET");
  // The link lies in the chunk directory but its target does not, so checking the name alone would
  // accept it. The place the file really is decides.
  std::filesystem::create_symlink(tree_.path("secret/key.htm"), tree_.path("app/link.htm"));
  Literals().SetValue("which", "part");
  ExpectRenders({
      {"chunk directory, extension added, expanded", "%=include|part=%", "part of Ada"},
      {"name after a comma is dropped", "%=include|part.htm,5=%", "part of Ada"},
      {"export directory", "%=include|" + tree_.path("export/page.htm") + "=%", "exported"},
      {"document root", "%=include|" + tree_.path("www/static.htm") + "=%", "static"},
      {"name looked up", "%=include|%=which=%=%", "part of Ada"},
  });
  // These names leave the directories by a parent path, a full path and a link, or point to a
  // system file; the last simply does not exist. A refused file gives the same text as an absent
  // one.
  for (const std::string& name :
       {std::string("../secret/key.htm"), tree_.path("secret/key.htm"), std::string("link.htm"),
        std::string("/etc/passwd"), std::string("missing")}) {
    const std::string out = Render("%=include|" + name + "=%");
    EXPECT_EQ(out.find("SECRET"), std::string::npos) << name;
    EXPECT_NE(out.find("***MISSING FILE ["), std::string::npos) << name << ": " << out;
  }
}

TEST_F(LogicMacrosTest, SendFileNamesOnlyFilesTheApplicationMayShow) {
  output_->Open();
  app_->SendText("%=sendfile|static.htm=%");
  const std::string sent = TempTree::read(tree_.path("out/response.htm"));
  EXPECT_NE(sent.find("SENDFILE: "), std::string::npos) << sent;
  EXPECT_NE(sent.find("static.htm"), std::string::npos) << sent;

  tree_.write("secret/key.htm", "SECRET");
  const std::string refused = Render("%=sendfile|../secret/key.htm=%");
  EXPECT_EQ(refused.find("SENDFILE"), std::string::npos) << refused;
  EXPECT_NE(refused.find("***MISSING FILE [../secret/key.htm]***"), std::string::npos) << refused;
}

TEST_F(LogicMacrosTest, CommandsRunOnlyNamedChunksOnce) {
  app_->SetRequestCommand("chGreet");
  EXPECT_EQ(Render("%=cmd|AsChunk=%"), "Hello Ada\r\n");
  EXPECT_EQ(Render("%=cmd|asSource=%"), "Hello %=Name=%\r\n") << "source is written unexpanded";
  EXPECT_EQ(Render("%=cmd|other=%"), "");
  // chAgain contains the same cmd call that runs it. The inner call writes nothing, which leaves
  // the empty brackets; without the stop the chunk would call itself without end. The running mark
  // must be off again afterwards, or later commands would write nothing.
  app_->SetRequestCommand("chAgain");
  EXPECT_EQ(Render("%=cmd|AsChunk=%"), "[]\r\n") << "no re-entry while a command runs";
  EXPECT_FALSE(app_->CommandChunkRunning());
  // Written in a page, each of these would produce output or set something: a literal, a macro
  // with parameters, a chunk call and a default. As a command they are not plain chunk names, so
  // nothing is written, and the check after the loop confirms that the set did not run.
  for (const char* surferText : {"Name", "set|a=1", "%=chGreet=%", "AppDefault.HomePage"}) {
    app_->SetRequestCommand(surferText);
    EXPECT_EQ(Render("%=cmd|AsChunk=%%=cmd|AsSource=%"), "") << surferText;
  }
  EXPECT_EQ(Literals().IndexOfName("a"), -1);
  EXPECT_EQ(Render("%=source|AppDefault.HomePage=%"), "HOME") << "the page author may show values";
}

// ---- Session and remote calls ----------------------------------------------

TEST_F(LogicMacrosTest, SessionVerbsAndCgiHttp) {
  struct Case {
    const char* verb;
    TSessionEndWith endWith;
  };
  // time ends the session the same way as delete; its extra parameter, tested below, sets the file
  // date. An empty verb with 0 takes that date back.
  const Case cases[] = {
      {"delete", TSessionEndWith::seDelete}, {"time", TSessionEndWith::seDelete},
      {"TOUCH", TSessionEndWith::seTouch},   {"placeholder", TSessionEndWith::sePlaceHolder},
      {"ignore", TSessionEndWith::seIgnore}, {"save", TSessionEndWith::seSave}};
  for (const Case& c : cases) {
    EXPECT_EQ(Render("%=session|" + std::string(c.verb) + "=%"), "");
    EXPECT_EQ(app_->SessionEndWith(), c.endWith) << c.verb;
  }
  Render("%=session|time|01.02.2030 10:00=%");
  EXPECT_EQ(DateTimeText(app_->FileDateOverride()), "01.02.2030 10:00:00");
  Render("%=session||0=%");
  EXPECT_EQ(app_->FileDateOverride(), DateTime{});

  // The trailing slash is dropped, so the stored base can be followed by a path that starts with
  // one.
  Render("%=cgihttp|http://shop.test/=%");
  EXPECT_TRUE(app_->CGiUseHTTP());
  EXPECT_EQ(app_->CgiHTTP(), "http://shop.test");
  Render("%=cgihttp|FALSE=%");
  EXPECT_FALSE(app_->CGiUseHTTP());
}

TEST_F(LogicMacrosTest, RemoteCallReportsItsFailureThroughElse) {
  // The first part names the macro entry Remote, which holds the class identifier, machine and
  // parameters. The component cannot be created, and the call goes on with the Else text instead
  // of stopping the page.
  EXPECT_EQ(Render("%=com|Remote|run||failed=%"), "failed");
  EXPECT_EQ(Render("[%=com|Remote|run=%]"), "[]") << "Then itself is never written";
  EXPECT_NE(
      CreateRemoteComponent("WebDCOM_Remote", "{0000-1111},localhost,a=1").find("{0000-1111}"),
      std::string::npos);
  EXPECT_NE(CreateRemoteComponent("WebDCOM_X", "").find("no class identifier"), std::string::npos);
}

TEST_F(LogicMacrosTest, BodyLoadAndAutoLoad) {
  EXPECT_EQ(Render("%=bodyload|list|name|bgcolor=white=%"),
            "<body bgcolor=white OnLoad=\"DoOnLoad();\">");
  EXPECT_EQ(Render("%=bodyload|list|name=%"), "<body OnLoad=\"DoOnLoad();\">");
  EXPECT_EQ(Render("[%=autoload|list|text=%]"), "[]");
  // The prior page is stored as application id, colon, page id, and jumpback makes its link from
  // it. The label is the second part and is still used when the first is empty.
  Session().SetPriorAppPage(std::string(kAppId) + ":DETAIL");
  const std::string back = Render("%=jumpback|Back=%");
  EXPECT_NE(back.find("DETAIL"), std::string::npos) << back;
  EXPECT_NE(back.find(">Back</A>"), std::string::npos) << back;
  EXPECT_NE(Render("%=jumpback||Back=%").find(">Back</A>"), std::string::npos);
}

// ---- The page "do" ----------------------------------------------------------

TEST_F(LogicMacrosTest, DoRunsTheNamedActions) {
  auto& mail = module_->Create<TWebActionNoSaveState>("MailForm");
  auto& counter = module_->Create<TWebActionNoSaveState>("Counter");
  auto& locked = module_->Create<TWebActionNoSaveState>("Locked");
  for (TWebActionNoSaveState* action : {&mail, &counter, &locked}) action->SetWebApp(app_);
  mail.SetDirectCallOk(true);
  counter.SetDirectCallOk(true);
  std::string ran;
  // ran is captured by reference and must outlive the bound handlers' calls; the action pointer is
  // copied, so each handler reports its own name and the command it holds while running.
  for (TWebActionNoSaveState* action : {&mail, &counter, &locked})
    action->OnExecute.Bind(
        [&ran, action](TComponent*) { ran += action->Name() + "." + action->Command() + ";"; });
  int executeEvents = 0;
  int doneEvents = 0;
  app_->OnAppExecute.Bind([&](TComponent*, bool&) { ++executeEvents; });
  app_->OnExecDone.Bind([&](TComponent*) { ++doneEvents; });

  output_->Open();
  // The list is split at commas and each item at its dot into action name and command, run in the
  // order given. Locked never got SetDirectCallOk(true), so it does not run. The two application
  // events fire once for the whole request, not once per action.
  EXPECT_TRUE(app_->AnswerBuiltInPage("DO", 5, "MailForm.send,Counter.add,Locked.go"));
  EXPECT_EQ(ran, "MailForm.send;Counter.add;");
  EXPECT_EQ(mail.Command(), "") << "cleared after the call";
  EXPECT_NE(output_->Buffer()->Text().find("MailForm.send,Counter.add,Locked.go"),
            std::string::npos)
      << "an action not open for URLs shows the command as a comment";
  EXPECT_EQ(executeEvents, 1);
  EXPECT_EQ(doneEvents, 1);

  // Binding again replaces the counting handler. The page name is given in lower case this time,
  // so both spellings reach the same built-in page.
  app_->OnAppExecute.Bind([](TComponent*, bool& go) { go = false; });
  ran.clear();
  EXPECT_FALSE(app_->AnswerBuiltInPage("do", 5, "MailForm.send"));
  EXPECT_EQ(ran, "") << "a handler that says stop runs nothing";
}

TEST_F(LogicMacrosTest, DoWithoutActionsGoesToTheConfiguredPage) {
  EXPECT_FALSE(app_->AnswerBuiltInPage("DO", 5, "Nobody.x"));
  EXPECT_NE(TempTree::read(tree_.path("out/response.htm")).find("DO:Nobody.x"), std::string::npos)
      << "no NoDoPage or cPageIdHomePage: the page-not-defined response";

  WriteConfig("NoDoPage=DETAIL\r\n");
  Load();
  Request(5);
  EXPECT_FALSE(app_->AnswerBuiltInPage("DO", 5, "Nobody.x"));
  EXPECT_EQ(app_->ThePageID(), "DETAIL");

  // NoDoPage names the do page itself, which would lead straight back here, so the request goes on
  // to cPageIdHomePage and ends on LOGIN.
  WriteConfig("NoDoPage=do\r\ncPageIdHomePage=LOGIN\r\n");
  Load();
  Request(5);
  EXPECT_FALSE(app_->AnswerBuiltInPage("DO", 5, ""));
  EXPECT_EQ(app_->ThePageID(), "LOGIN");
  EXPECT_FALSE(app_->AnswerBuiltInPage("DOX", 5, "")) << "only the page do";
}

}  // namespace
}  // namespace tralvo::test
