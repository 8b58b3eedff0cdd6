// The engine keeps joined chunk texts, token sequences and what bare macro
// names resolved to between pages. Whatever changes between two pages (a
// chunk file read again, a chunk buffer, a macro, a session literal, a name
// newly defined where an earlier source held it) must show on the next.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "production/BodyMemos.h"
#include "production/ChunkTextCache.h"
#include "production/EngineFixture.h"
#include "production/TokenCache.h"

namespace tralvo::test {
namespace {

class EngineCacheTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteChunks("<h1>-Chunk:chHello</h1>\r\nHello %=Name=%!\r\n");
    WriteConfig("", "Greeting=<b>Hi</b> %=Name=%\r\n");
    Load();
    Request(3, "Name=Ada\r\nShade=blue\r\n");
  }

  TKwSession& Session() { return *app_->GetWebSession(); }

  // A request for the script `path` whose reader is then brought up to
  // date, as each live request's is (the script name is taken anew then).
  void RequestScript(const std::string& path) {
    Request(3, "Shade=blue\r\n",
            std::string(CgiKeyName(TCgiKey::ExecutablePath)) + "=" + path + "\r\n");
    server_->SetIniFileName("\\\\.\\mailslot\\engine-test");
    server_->UnUpdate();
    ASSERT_TRUE(server_->Update());
  }
};

constexpr const char* kPage = "[%=Shade=%][%=chHello=%][%=Greeting=%][%=chHello=%]";

struct ChangeCase {
  const char* what;
  std::function<void()> change;
  std::string expected;
};

TEST_F(EngineCacheTest, EveryChangeShowsOnTheNextPage) {
  const std::string before = "[blue][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]";
  const ChangeCase cases[] = {
      {"a session literal gets a new value",
       [this] { Session().Literals()->SetValue("Shade", "red"); },
       "[red][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"a literal used inside a chunk and a macro changes",
       [this] { Session().Literals()->SetValue("Name", "Bob"); },
       "[blue][Hello Bob!\r\n][<b>Hi</b> Bob][Hello Bob!\r\n]"},
      {"a macro gets a new definition", [this] { app_->Macros()->SetValue("Greeting", "Howdy"); },
       "[blue][Hello Ada!\r\n][Howdy][Hello Ada!\r\n]"},
      {"a macro now defines a name the session literal held",
       [this] { app_->Macros()->SetValue("Shade", "<i>green</i>"); },
       "[<i>green</i>][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"a chunk now defines a name the session literal held",
       [this] { app_->SetChunkText("Shade", "grey"); },
       "[grey\r\n][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"the chunk file is changed and read again",
       [this] {
         WriteChunks("<h1>-Chunk:chHello</h1>\r\nGood day %=Name=%.\r\n");
         app_->RefreshFile("SITE=site.htm");
       },
       "[blue][Good day Ada.\r\n][<b>Hi</b> Ada][Good day Ada.\r\n]"},
      {"the chunk gets a new buffer", [this] { app_->SetChunkText("chHello", "Bye %=Name=%"); },
       "[blue][Bye Ada\r\n][<b>Hi</b> Ada][Bye Ada\r\n]"},
      {"a line of the chunk buffer is changed in place",
       [this] {
         TWebAppChunkList* chunks = app_->Chunks();
         chunks->Buffer(chunks->IndexOfName("chHello"))->SetString(0, "Hey %=Shade=%");
       },
       "[blue][Hey blue\r\n][<b>Hi</b> Ada][Hey blue\r\n]"},
      {"the session literal goes away", [this] { Session().Literals()->SetValue("Shade", ""); },
       "[][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"a literal is changed in place to a value of the same length",
       [this] { Session().Literals()->SetValue("Shade", "teal"); },
       "[teal][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"a macro line is changed in place to one of the same length",
       [this] { app_->Macros()->SetValue("Greeting", "<b>Yo</b> %=Name=%"); },
       "[blue][Hello Ada!\r\n][<b>Yo</b> Ada][Hello Ada!\r\n]"},
      {"an event macro now takes the name a literal held",
       [this] { app_->EventMacros()->SetValue("Shade", "paint"); },
       "[][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"another literal changes", [this] { Session().Literals()->SetValue("Visit", "2"); },
       "[blue][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"a literal line is added before the one used",
       [this] { Session().Literals()->Insert(0, "Aaa=first"); },
       "[blue][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"a second line of the literal's name is added before it",
       [this] { Session().Literals()->Insert(0, "Shade=earlier"); },
       "[earlier][Hello Ada!\r\n][<b>Hi</b> Ada][Hello Ada!\r\n]"},
      {"another session is bound", [this] { Request(4, "Name=Eve\r\nShade=pink\r\n"); },
       "[pink][Hello Eve!\r\n][<b>Hi</b> Eve][Hello Eve!\r\n]"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Twice, so that the second page runs from everything kept.
    EXPECT_EQ(Render(kPage), before);
    EXPECT_EQ(Render(kPage), before);
    c.change();
    EXPECT_EQ(Render(kPage), c.expected);
    EXPECT_EQ(Render(kPage), c.expected);
  }
}

// Names handed to SendMacro directly, as page sections are, keep their
// memos by name; a change between two pages shows as well.
TEST_F(EngineCacheTest, ANameSentDirectlyFollowsEveryChange) {
  const auto sections = [this] {
    output_->Open();
    for (const char* name : {"chHello", "Shade", "Greeting"}) app_->SendMacro(name);
    return output_->Buffer()->Text();
  };
  const std::string before = "Hello Ada!\r\nblue<b>Hi</b> Ada";
  const ChangeCase cases[] = {
      {"the literal changes", [this] { Session().Literals()->SetValue("Shade", "red"); },
       "Hello Ada!\r\nred<b>Hi</b> Ada"},
      {"a chunk now takes the literal's name", [this] { app_->SetChunkText("Shade", "grey"); },
       "Hello Ada!\r\ngrey\r\n<b>Hi</b> Ada"},
      {"the chunk gets a new buffer", [this] { app_->SetChunkText("chHello", "Bye"); },
       "Bye\r\nblue<b>Hi</b> Ada"},
      {"the macro is redefined", [this] { app_->Macros()->SetValue("Greeting", "Yo"); },
       "Hello Ada!\r\nblueYo"},
      {"an event macro takes the chunk's name",
       [this] { app_->EventMacros()->SetValue("chHello", "hello"); }, "blue<b>Hi</b> Ada"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (int page = 0; page < 3; ++page) EXPECT_EQ(sections(), before);
    c.change();
    EXPECT_EQ(sections(), c.expected);
    EXPECT_EQ(sections(), c.expected);
  }
}

// Values and chunks nested in a kept stretch: what they wrote depends on
// the nesting room left, on a chunk inside a chunk, and on tokens that must
// run every time; each page must equal the page of an engine that kept
// nothing.
TEST_F(EngineCacheTest, NestedValuesInAKeptStretchGiveThePagesOfAFreshEngine) {
  const auto define = [this] {
    for (int i = 1; i < TWebOutputApp::kMaxMacroDepth; ++i)
      app_->Macros()->SetValue("L" + std::to_string(i), "%=L" + std::to_string(i + 1) + "=%");
    app_->Macros()->SetValue("L" + std::to_string(TWebOutputApp::kMaxMacroDepth), "end");
    app_->Macros()->SetValue("L0", "<%=L1=%>");
    app_->SetChunkText("chInner", "inner");
    app_->SetChunkText("chOuter", "(%=chInner=%|%=Shade=%)");
    app_->SetChunkText("chNamed", "[%=Shade=%%=CHUNKID=%]");
  };
  const char* const pages[] = {"a%=L1=%b", "a%=L0=%b", "x%=chOuter=%y%=chOuter=%z",
                               "x%=chNamed=%y%=chNamed=%z%=CHUNKID=%"};
  std::vector<std::string> fresh;
  for (const char* page : pages) {
    TearDown();
    SetUp();
    define();
    fresh.push_back(Render(page));
  }
  EXPECT_EQ(fresh[0], "aendb");
  EXPECT_NE(fresh[1].find("Macro Depth Exceeded"), std::string::npos) << fresh[1];

  TearDown();
  SetUp();
  define();
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < std::size(pages); ++i)
      EXPECT_EQ(Render(pages[i]), fresh[i]) << "round " << round << ": " << pages[i];

  TWebAppChunkList* chunks = app_->Chunks();
  chunks->Buffer(chunks->IndexOfName("chInner"))->SetString(0, "changed");
  EXPECT_EQ(Render(pages[2]), "x(changed\r\n|blue)\r\ny(changed\r\n|blue)\r\nz")
      << "a chunk inside a chunk is edited in place";
}

// More chunks in one stretch than a kept run can check: the stretch is
// written token by token and still follows every buffer.
TEST_F(EngineCacheTest, AStretchOfManyChunksStillFollowsTheirBuffers) {
  std::string page = "<";
  std::string expected = "<";
  for (int i = 0; i <= TWriteDeps::kMaxChunks + 2; ++i) {
    const std::string name = "k" + std::to_string(i);
    app_->SetChunkText(name, name);
    page += "%=" + name + "=%";
    expected += name + "\r\n";
  }
  page += ">";
  expected += ">";
  for (int round = 0; round < 3; ++round) EXPECT_EQ(Render(page), expected);
  TWebAppChunkList* chunks = app_->Chunks();
  const std::string last = "k" + std::to_string(TWriteDeps::kMaxChunks + 2);
  chunks->Buffer(chunks->IndexOfName(last))->SetString(0, "edited");
  const std::string edited = expected.substr(0, expected.size() - last.size() - 3) + "edited\r\n>";
  EXPECT_EQ(Render(page), edited);
}

TEST(BodyMemosTest, KeepsShortBareNamesOnlyAndStaysBounded) {
  TBodyMemos memos;
  const auto first = memos.For("chHeader");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(memos.For("chHeader"), first);
  EXPECT_EQ(memos.For("split|a"), nullptr) << "parameters";
  EXPECT_EQ(memos.For("Cookie.x"), nullptr) << "a reference";
  EXPECT_EQ(memos.For(""), nullptr);
  EXPECT_EQ(memos.For(std::string(TBodyMemos::kMaxNameBytes + 1, 'n')), nullptr);
  for (size_t i = 0; i < TBodyMemos::kMaxEntries + 10; ++i) memos.For("n" + std::to_string(i));
  EXPECT_LE(memos.EntryCount(), TBodyMemos::kMaxEntries);
}

// A stretch of text, plain values and a plain chunk written once is kept
// in one piece; whatever it was made of that changes between two pages must
// show on the next.
TEST_F(EngineCacheTest, AKeptStretchFollowsEveryChangeOfWhatItWrote) {
  constexpr const char* kRunPage = "<%=chPlain=%|%=Shade=%|%=Plain=%>%=Greeting=%";
  const std::string before = "<plain\r\n|blue|<u>p</u>><b>Hi</b> Ada";
  const ChangeCase cases[] = {
      {"a line of the plain chunk's buffer is changed in place",
       [this] {
         TWebAppChunkList* chunks = app_->Chunks();
         chunks->Buffer(chunks->IndexOfName("chPlain"))->SetString(0, "flat");
       },
       "<flat\r\n|blue|<u>p</u>><b>Hi</b> Ada"},
      {"the plain chunk gets a new buffer", [this] { app_->SetChunkText("chPlain", "new"); },
       "<new\r\n|blue|<u>p</u>><b>Hi</b> Ada"},
      {"the plain chunk now holds a macro",
       [this] { app_->SetChunkText("chPlain", "[%=Shade=%]"); },
       "<[blue]\r\n|blue|<u>p</u>><b>Hi</b> Ada"},
      {"the session literal changes", [this] { Session().Literals()->SetValue("Shade", "red"); },
       "<plain\r\n|red|<u>p</u>><b>Hi</b> Ada"},
      {"the plain macro is redefined", [this] { app_->Macros()->SetValue("Plain", "q"); },
       "<plain\r\n|blue|q><b>Hi</b> Ada"},
      {"an event macro takes the plain macro's name",
       [this] { app_->EventMacros()->SetValue("Plain", "click"); },
       "<plain\r\n|blue|><b>Hi</b> Ada"},
      {"the output sends chunks as lists", [this] { output_->SetCrLfMode(TWebCrLfMode::HtmlBr); },
       "<plain|blue|<u>p</u>><b>Hi</b> Ada"},
      {"another session is bound", [this] { Request(5, "Name=Eve\r\nShade=pink\r\n"); },
       "<plain\r\n|pink|<u>p</u>><b>Hi</b> Eve"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    app_->SetChunkText("chPlain", "plain");
    app_->Macros()->SetValue("Plain", "<u>p</u>");
    for (int page = 0; page < 3; ++page) EXPECT_EQ(Render(kRunPage), before);
    c.change();
    EXPECT_EQ(Render(kRunPage), c.expected);
    EXPECT_EQ(Render(kRunPage), c.expected);
  }
}

// A published property that answered a name is asked again directly; its
// value is read afresh on every page, and an earlier source that now holds
// the name wins.
TEST_F(EngineCacheTest, ARememberedPropertyIsReadAfreshAndGivesWayToEarlierSources) {
  app_->Macros()->SetValue("Here", "[%=CheckBrowser=%]");
  constexpr const char* kPropertyPage = "%=Here=%%=Here=%";
  app_->SetCheckBrowser(false);
  const std::string off = Render(kPropertyPage);
  app_->SetCheckBrowser(true);
  const std::string on = Render(kPropertyPage);
  ASSERT_NE(off, on) << "the property's value shows";
  EXPECT_EQ(on.substr(0, on.size() / 2), on.substr(on.size() / 2));
  EXPECT_EQ(Render(kPropertyPage), on);
  app_->SetCheckBrowser(false);
  EXPECT_EQ(Render(kPropertyPage), off) << "read again on the next page";

  TKwSession& session = Session();
  session.TextAreas()->Add("CheckBrowser").List().Add("area line");
  EXPECT_EQ(Render(kPropertyPage), "[area line\r\n][area line\r\n]") << "a text area of that name";
  session.TextAreas()->Clear();
  EXPECT_EQ(Render(kPropertyPage), off);
  session.Literals()->SetValue("CheckBrowser", "literal");
  EXPECT_EQ(Render(kPropertyPage), "[literal][literal]") << "a session literal of that name";
  session.Literals()->SetValue("CheckBrowser", "");
  EXPECT_EQ(Render(kPropertyPage), off);
  app_->Macros()->SetValue("CheckBrowser", "macro");
  EXPECT_EQ(Render(kPropertyPage), "[macro][macro]") << "a macro of that name";
}

// The session macros are kept like any other name while the page is live:
// every read still draws a fresh random suffix, and a page in export mode
// writes the macro itself again even where a later source (here a session
// literal of that name) answered before.
TEST_F(EngineCacheTest, TheSessionMacrosAreReadAfreshAndKeptOnlyOnLivePages) {
  app_->SetCgiUseHandle(false);
  int draws = 0;
  app_->OnGetRandom.Bind([&draws](TComponent*, int& random) { random = ++draws; });
  app_->Macros()->SetValue("Tail", "%=RandomSession=%");
  constexpr const char* kLinks = "[%=Tail=%][%=Tail=%][%=RandomSession=%]";
  EXPECT_EQ(Render(kLinks), "[3.1][3.2][3.3]");
  EXPECT_EQ(Render(kLinks), "[3.4][3.5][3.6]") << "a fresh suffix on every read";

  Session().Literals()->SetValue("RandomSession", "kept");
  EXPECT_EQ(Render(kLinks), "[kept][kept][kept]");
  EXPECT_EQ(Render(kLinks), "[kept][kept][kept]");
  app_->SetPageID("HOME");
  app_->SelectPage("HOME");
  ASSERT_NE(app_->CurrentPage(), nullptr);
  app_->CurrentPage()->SetPageMode(TWebPageMode::pmExport);
  const std::string exported = "[%=RandomSession=%][%=RandomSession=%][%=RandomSession=%]";
  EXPECT_EQ(Render(kLinks), exported) << "a static page keeps the macro";
  app_->CurrentPage()->SetPageMode(TWebPageMode::pmDynamic);
  EXPECT_EQ(Render(kLinks), "[kept][kept][kept]");
  Session().Literals()->SetValue("RandomSession", "");
  EXPECT_EQ(Render(kLinks), "[3.7][3.8][3.9]");
  app_->CurrentPage()->SetPageMode(TWebPageMode::pmExport);
  EXPECT_EQ(Render(kLinks), exported);
  EXPECT_EQ(draws, 9) << "nothing is drawn for a static page";
}

// A string property written from what the engine kept is read afresh on
// every page (the script name comes with each request) and still goes
// through the output's OnSendProperty once a handler is bound.
TEST_F(EngineCacheTest, AKeptStringPropertyFollowsTheRequestAndTheOutputsHandler) {
  app_->SetCgiUseHandle(false);
  app_->Macros()->SetValue("Here", "%=CgiApp=%");
  constexpr const char* kLinks = "[%=Here=%:PAGE][%=Here=%][%=CgiApp=%]";
  RequestScript("/cgi-bin/shop");
  const std::string shop = Render(kLinks);
  EXPECT_NE(shop.find("[/cgi-bin/shop?"), std::string::npos) << shop;
  EXPECT_EQ(Render(kLinks), shop);
  RequestScript("/store");
  const std::string store = Render(kLinks);
  EXPECT_NE(store.find("[/store?"), std::string::npos) << store;
  EXPECT_EQ(store.find("shop"), std::string::npos) << store;

  std::vector<std::string> asked;
  output_->OnSendProperty.Bind(
      [&asked](TComponent*, TPersistent*&, const std::string& name, bool&, bool& proceed) {
        asked.push_back(name);
        proceed = false;
      });
  EXPECT_EQ(Render(kLinks), "[:PAGE][][]") << "the handler answered";
  EXPECT_EQ(asked, (std::vector<std::string>{"CgiApp", "CgiApp", "CgiApp"}));
  output_->OnSendProperty.Clear();
  EXPECT_EQ(Render(kLinks), store);

  // Expanded into a string while no response is open (a redirect's URL):
  // the property lands in the string with the text around it.
  output_->Close();
  EXPECT_EQ(app_->ExpandString(kLinks), store);
}

// Links made of published string properties are kept as stretches with
// holes: every page reads the properties again (a fresh suffix per link),
// and whatever would make the full lookup answer otherwise shows at once.
TEST_F(EngineCacheTest, AKeptStretchReadsItsPropertiesAgainAndGivesWayToOtherAnswers) {
  app_->SetCgiUseHandle(false);
  int draws = 0;
  app_->OnGetRandom.Bind([&draws](TComponent*, int& random) { random = ++draws; });
  app_->Macros()->SetValue("Here", "%=CgiApp=%");
  app_->Macros()->SetValue("Tail", "%=RandomSession=%");
  const std::string link = "<a href=\"%=Here=%:P:%=Tail=%\">%=Shade=%</a>\r\n";
  const std::string page = link + link + link;
  // Three pages (the later ones from what the engine kept), each as
  // written with that address and with fresh suffixes, or `tail` in place
  // of the suffix when there is one.
  const auto pagesAre = [&](const std::string& here, const std::optional<std::string>& tail,
                            const char* what) {
    for (int round = 0; round < 3; ++round) {
      std::string expected;
      for (int i = 1; i <= 3; ++i)
        expected += "<a href=\"" + here +
                    ":P:" + (tail ? *tail : "3." + std::to_string(draws + i)) + "\">blue</a>\r\n";
      EXPECT_EQ(Render(page), expected) << what << ", page " << round;
    }
  };
  const std::string app(kEngineAppId);
  RequestScript("/shop");
  pagesAre("/shop?" + app, {}, "read afresh");
  RequestScript("/store");
  pagesAre("/store?" + app, {}, "the next request's address");

  Session().Literals()->SetValue("CgiApp", "lit");
  pagesAre("lit", {}, "a literal of the name");
  Session().Literals()->SetValue("CgiApp", "");
  pagesAre("/store?" + app, {}, "the literal went");

  Session().TextAreas()->Add("RandomSession").List().Add("area");
  pagesAre("/store?" + app, "area\r\n", "a text area of the name");
  Session().TextAreas()->Clear();
  pagesAre("/store?" + app, {}, "the text area went");

  app_->Macros()->SetValue("RandomSession", "mac");
  pagesAre("/store?" + app, "mac", "a macro of the name");
  app_->Macros()->SetValue("RandomSession", "");
  pagesAre("/store?" + app, {}, "the macro went");

  // A script name that holds a macro: the address is expanded in turn.
  RequestScript("/s%=Shade=%");
  pagesAre("/sblue?" + app, {}, "an address with a macro");
  RequestScript("/store");
  pagesAre("/store?" + app, {}, "an address without");

  std::vector<std::string> asked;
  output_->OnSendProperty.Bind(
      [&asked](TComponent*, TPersistent*&, const std::string& name, bool&, bool& proceed) {
        asked.push_back(name);
        proceed = false;
      });
  const int drawn = draws;
  pagesAre("", "", "the output's handler answers");
  EXPECT_EQ(asked.size(), 18u);
  EXPECT_EQ(draws, drawn);
  output_->OnSendProperty.Clear();
  pagesAre("/store?" + app, {}, "the handler went");

  app_->SetPageID("HOME");
  app_->SelectPage("HOME");
  ASSERT_NE(app_->CurrentPage(), nullptr);
  app_->CurrentPage()->SetPageMode(TWebPageMode::pmExport);
  const int live = draws;
  for (int round = 0; round < 3; ++round) {
    const std::string exported = Render(page);
    EXPECT_EQ(CountOf(exported, ":P:%=RandomSession=%\""), 3) << exported;
  }
  EXPECT_EQ(draws, live) << "nothing is drawn for a static page";
  app_->CurrentPage()->SetPageMode(TWebPageMode::pmDynamic);
  pagesAre("/store?" + app, {}, "live again");
}

// A value answered from what the engine kept still does what the full
// lookup does: it adds its cost to every page, is traced once tracing is
// on, and is looked at again when the comment switch changes.
TEST_F(EngineCacheTest, AKeptValueStillCountsIsTracedAndFollowsTheCommentSwitch) {
  app_->SetKwComments(false);
  app_->Macros()->SetValue("Priced", "<b>x</b>|$=5");
  Session().Literals()->SetValue("Note", "//hidden\r\nshown");
  constexpr const char* kPricedPage = "a%=Priced=%b%=Note=%c";
  for (int page = 1; page <= 3; ++page) {
    const int cost = app_->PageMacroCost();
    EXPECT_EQ(Render(kPricedPage), "a<b>x</b>b//hidden\r\nshownc");
    EXPECT_EQ(app_->PageMacroCost(), cost + 5) << "page " << page;
  }

  std::string traced;
  app_->OnTracePChar.Bind([&](TComponent*, const std::string& text, bool before) {
    if (before) traced += "(" + text + ")";
  });
  app_->TraceOn();
  Render(kPricedPage);
  app_->TraceOff();
  EXPECT_NE(traced.find("(<b>x</b>)"), std::string::npos) << traced;
  EXPECT_NE(traced.find("(a)"), std::string::npos) << traced;

  app_->SetKwComments(true);
  EXPECT_EQ(Render(kPricedPage), "a<b>x</b>bshownc") << "the comment line of the value drops";
  app_->SetKwComments(false);
  EXPECT_EQ(Render(kPricedPage), "a<b>x</b>b//hidden\r\nshownc");
}

// A chunk sent from what was kept still names itself while it is sent,
// is read again once its buffer is flushed, and goes out as a list when the
// output asks for one.
TEST_F(EngineCacheTest, AKeptChunkNamesItselfIsReadAgainAndFollowsTheOutputMode) {
  app_->SetKwComments(false);
  app_->SetBufferStatic(true);
  app_->SetChunkText("chId", "<%=CHUNKID=%>");
  constexpr const char* kChunkPage = "%=chId=%(%=CHUNKID=%)%=chHello=%";
  for (int page = 1; page <= 3; ++page)
    EXPECT_EQ(Render(kChunkPage), "<chId>\r\n()Hello Ada!\r\n") << "page " << page;

  tree_.write("app/single.htm", "See you %=Name=%\r\n");
  app_->Chunks()->SetValue("chFile", "single.htm");
  EXPECT_EQ(Render("%=chFile=%"), "See you Ada\r\n");
  EXPECT_EQ(Render("%=chFile=%"), "See you Ada\r\n");
  tree_.write("app/single.htm", "Farewell %=Name=%\r\n");
  EXPECT_EQ(Render("%=chFile=%"), "See you Ada\r\n") << "the kept buffer is used";
  app_->FlushChunkBuffers();
  EXPECT_EQ(Render("%=chFile=%"), "Farewell Ada\r\n") << "the file is read again";

  output_->SetCrLfMode(TWebCrLfMode::HtmlBr);
  const std::string asList = Render("%=chFile=%");
  output_->SetCrLfMode(TWebCrLfMode::HtmlCrLf);
  EXPECT_EQ(asList, "Farewell Ada") << "a list: its lines, not the joined text";
  EXPECT_EQ(Render("%=chFile=%"), "Farewell Ada\r\n");
}

// A piece cut from a chunk file has no file of its own: after its buffer
// was freed, its file is read again (with or without BufferStatic).
TEST_F(EngineCacheTest, APieceOfAChunkFileIsReadAgainAfterAFlush) {
  for (const bool bufferStatic : {true, false}) {
    SCOPED_TRACE(bufferStatic ? "BufferStatic" : "no BufferStatic");
    TearDown();
    SetUp();
    app_->SetBufferStatic(bufferStatic);
    EXPECT_EQ(Render("[%=chHello=%]"), "[Hello Ada!\r\n]");
    WriteChunks("<h1>-Chunk:chHello</h1>\r\nWelcome back %=Name=%!\r\n");
    app_->FlushChunkBuffers();
    EXPECT_EQ(Render("[%=chHello=%]"), "[Welcome back Ada!\r\n]");
    EXPECT_EQ(Render("[%=chHello=%]"), "[Welcome back Ada!\r\n]");
    EXPECT_EQ(app_->Errors()->Count(), 0) << app_->Errors()->Text();
  }
}

TEST(TokenCacheTest, KeepsTextsByTheirBytesAndStaysBounded) {
  TTokenCache cache;
  TznSimpleMacroParser parser;
  std::string text = "a %=x=% b";
  const auto first = cache.Tokens(text, false, parser);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->tokens.size(), 3u);
  EXPECT_EQ(cache.Tokens(std::string(text), false, parser), first) << "another copy, same bytes";
  EXPECT_NE(cache.Tokens(text, true, parser), first) << "the comment switch cuts differently";

  text[3] = '%';  // same length, now "%%": a bad marker, not a macro
  const auto changed = cache.Tokens(text, false, parser);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->tokens.front().kind, TznTokenKind::tkText);
  EXPECT_EQ(changed->tokens.size(), 1u);

  EXPECT_EQ(cache.Tokens(std::string(TTokenCache::kMaxTextBytes + 1, 'x'), false, parser), nullptr);
  for (size_t i = 0; i < TTokenCache::kMaxEntries + 10; ++i)
    cache.Tokens("%=m" + std::to_string(i) + "=%", false, parser);
  EXPECT_LE(cache.EntryCount(), TTokenCache::kMaxEntries);
  const std::string big(TTokenCache::kMaxTextBytes, '%');
  for (int i = 0; i < 200; ++i) cache.Tokens(big + std::to_string(i), false, parser);
  EXPECT_LE(cache.Bytes(), TTokenCache::kMaxBytes);

  // Runs kept with a sequence count, a replaced run gives its bytes back,
  // and no run is kept beyond the bound.
  cache.Clear();
  const auto kept = cache.Tokens("a %=x=% b", false, parser);
  const size_t bytes = cache.Bytes();
  EXPECT_TRUE(cache.ChargeRun(*kept, 100, 0));
  EXPECT_TRUE(cache.ChargeRun(*kept, 40, 100));
  EXPECT_EQ(cache.Bytes(), bytes + 40);
  EXPECT_FALSE(cache.ChargeRun(*kept, TTokenCache::kMaxBytes, 0));
  EXPECT_EQ(cache.Bytes(), bytes + 40);
}

TEST(ChunkTextCacheTest, AChangedBufferIsJoinedAgainAndLongTextsAreNotKept) {
  TChunkTextCache cache;
  TWebList buffer;
  buffer.Add("one");
  buffer.Add("two");
  EXPECT_EQ(*cache.Text(buffer), "one\r\ntwo\r\n");
  buffer.SetString(1, "three");
  EXPECT_EQ(*cache.Text(buffer), "one\r\nthree\r\n");
  EXPECT_EQ(cache.EntryCount(), 1u);

  TWebList large;
  large.Add(std::string(TChunkTextCache::kMaxTextBytes, 'x'));
  EXPECT_EQ(cache.Text(large)->size(), TChunkTextCache::kMaxTextBytes + 2);
  EXPECT_EQ(cache.EntryCount(), 1u) << "a text beyond the limit is joined but not kept";
}

}  // namespace
}  // namespace tralvo::test
