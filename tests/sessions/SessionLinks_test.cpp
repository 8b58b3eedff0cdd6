/*
 * Checks the exact text of the links, session fields and looked-up values that a TWebSessionIDApp
 * produces, and the relative URLs between exported files. The fixture writes a hub file and an
 * application configuration into a temporary tree, builds a core module from them and reads one
 * request, leaving session 1234 and random number 77 in place. A test then changes settings on the
 * application and compares whole strings. Settings stay in force until the end of a test, so the
 * order of statements within a test matters, while the next test starts with a new module.
 */
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "core/WebPageInterface.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "server/TWebListCollection.h"
#include "server/cgivars.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "sessions/ExportPaths.h"
#include "sessions/webcore.h"
#include "shell/StatusDisplay.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

// A page component as the page classes will be, reduced to what links ask.
class TLinkTestPage : public TWebCommand, public TWebPageInterface {
 public:
  using TWebCommand::TWebCommand;
  static const ClassInfo& StaticClass() {
    // The registered name is TWebPage, not the C++ class name, so a lookup of that name in the
    // class registry finds this reduced page.
    static const ClassInfo info =
        ClassBuilder<TLinkTestPage>("TWebPage", &TWebCommand::StaticClass()).Creator().Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TqkUpdate& PageComponent() override { return *this; }
  TWebBasicApp* WebApp() const override { return app_.get(); }
  void SetWebApp(TWebBasicApp* app) override { app_ = app; }
  std::string PageID() const override { return pageId_; }
  // The component name needs the application's ID: for SHOP and page "detail" it becomes
  // SHOP_DETAIL. Without an application only the page ID is stored, so SetWebApp has to come first
  // for the name to be set.
  void SetPageID(const std::string& pageId) override {
    pageId_ = pageId;
    if (app_) SetName(UpperCase(app_->TheAppID() + "_" + pageId));
  }
  TWebPrologue Prologue() const override { return TWebPrologue::proHTML; }
  // Prologue and page type are fixed answers and their setters drop the value. The page mode is
  // really stored, because the tests switch it to export.
  void SetPrologue(TWebPrologue) override {}
  TWebPageType PageType() const override { return TWebPageType::wpOpen; }
  void SetPageType(TWebPageType) override {}
  TWebPageMode PageMode() const override { return mode_; }
  void SetPageMode(TWebPageMode mode) override { mode_ = mode; }
  void ExportNow() override {}

 private:
  ComponentRef<TWebBasicApp> app_;
  std::string pageId_;
  TWebPageMode mode_ = TWebPageMode::pmDynamic;
};

// The session identity layer with the session object's lists, a tiny
// expansion engine and a switchable browser answer, as the layers above
// will provide them.
class TTestSessionIDApp : public TWebSessionIDApp {
 public:
  explicit TTestSessionIDApp(TComponent* owner) : TWebSessionIDApp(owner) {}
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestSessionIDApp>("TTestSessionIDApp", &TWebSessionIDApp::StaticClass())
            .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebValueList* SessionLiterals() const override { return &literals_; }
  const TWebListCollection* SessionTextAreas() const override { return &textAreas_; }
  std::string SessionPriorPageId() const override { return "PRIOR"; }
  bool AnchorInQueryString() const override { return anchorsInQuery_; }
  // Only counts the calls; the bounce test reads the counter.
  void EndSessionWithDelete() override { ++deletions_; }
  // Replaces the 12 characters of the marker until none is left. The search restarts at the front
  // each time and still ends, because "hello" contains no marker.
  std::string ExpandString(std::string_view text) override {
    std::string result(text);
    for (size_t at = result.find("%=Greeting=%"); at != std::string::npos;
         at = result.find("%=Greeting=%"))
      result.replace(at, 12, "hello");
    return result;
  }

  // Mutable because the const SessionLiterals() hands out a writable list. The application stores
  // its own handle there, as the handle test shows.
  mutable TWebValueList literals_{nullptr, "Literals"};
  mutable TWebListCollection textAreas_{"TextAreas"};
  bool anchorsInQuery_ = false;
  int deletions_ = 0;
};

// In a page line the first field redirects: to another page (detail), another application (other:)
// or a server ((media)). The second field is the export file. A leading minus, as in -hidden.htm,
// keeps links to the page dynamic, and a server in brackets after the file name moves the exported
// file to that server.
constexpr const char* kConfig =
    "[TWebApp.Defaults]\r\n"
    "HomePage=home\r\n"
    "ExportURL=/static/\r\n"
    "Colour=blue\r\n"
    "[TWebApp.Pages]\r\n"
    "HOME=,index.htm,,Home page\r\n"
    "DETAIL=,detail.htm,,Detail page\r\n"
    "ALIAS=detail,,,Alias of detail\r\n"
    "ALIAS2=alias,,,Alias of the alias\r\n"
    "LOOPA=loopb,,,Loop\r\n"
    "LOOPB=loopa,,,Loop\r\n"
    "SELF=self,,,Self\r\n"
    "REMOTE=other:,,,Same page elsewhere\r\n"
    "SERVED=(media),,,On the media server\r\n"
    "NOEXP=,Not for output,,Never a file\r\n"
    "HIDDEN=,-hidden.htm,,Not linked as a file\r\n"
    "SUBPAGE=,sub\\deep.htm,,Deeper\r\n"
    "MEDIAEXP=,media.htm(media),,On the media server\r\n"
    "[TWebApp.Macros]\r\n"
    "mcSign=Regards|$=comment\r\n";

class SessionLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    // SetUp runs before each test, but the class registry outlives the fixture; the static limits
    // the registration to one per process.
    static const bool registered = [] {
      ComponentClasses().Register(TLinkTestPage::StaticClass());
      return true;
    }();
    (void)registered;
    // The lock settings live outside the fixture, so the old ones are kept for TearDown to put
    // back.
    previousLock_ = IniLinkLockSettings();
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    std::filesystem::create_directories(tree_.path("sessions"));
    tree_.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") +
                                   "/\r\nRunner=tralvo-runner\r\nCgiHttp=http://example.test/\r\n"
                                   "CgiPath=/cgi-bin\r\n[WebSetups]\r\nSHOP=" +
                                   tree_.path("app") +
                                   ",app.ini,,TWebApp\r\n[WebServers]\r\n"
                                   "MEDIA=http://media.test/,cgi-bin/,runner2.exe,No\r\n"
                                   "FILT=http://filt.test/,,,Yes\r\n");
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("hub/hub.ini"));
    tree_.write("app/app.ini", kConfig);

    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TTestSessionIDApp>("WebApp");
    // The ID selects the SHOP line of [WebSetups], so it is set before Update loads the
    // configuration. If the assertion fails, the test body is skipped but TearDown still runs.
    app_->SetTheAppID("SHOP");
    ASSERT_TRUE(app_->Update());
    server_->Update();
    server_->ReadRequestText("[CGI]\r\n" + std::string(CgiKeyName(TCgiKey::ExecutablePath)) +
                             "=/cgi-bin/runner.exe\r\n" +
                             std::string(CgiKeyName(TCgiKey::ServerName)) + "=www.shop.test\r\n");
    // With handles on, the application field reads SHOP.<handle>, and the handle is not a constant
    // that a test could write down.
    app_->SetCgiUseHandle(false);
    app_->SetSessionNumber(1234);
    // The handler reads random_ when a number is drawn, so a test can assign random_ later and
    // affect the links that follow.
    app_->OnGetRandom.Bind([this](TComponent*, int& random) { random = random_; });
  }

  void TearDown() override {
    // Goes first because the application in the module holds the random handler, which points back
    // to this fixture.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
    SetProcessArguments({});
    ResetStatusDisplay();
  }

  // Makes page id current, in export mode when asked.
  void ExportFrom(const std::string& pageId) {
    app_->SetPageID(pageId);
    app_->SelectPage(pageId);
    // A fatal assertion only leaves this helper; the calling test carries on with its next
    // statement.
    ASSERT_NE(app_->CurrentPage(), nullptr);
    app_->CurrentPage()->SetPageMode(TWebPageMode::pmExport);
  }

  test::TempTree tree_;
  ComponentPtr<TDataModule> module_;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TTestSessionIDApp* app_ = nullptr;
  int random_ = 77;
  IniLockSettings previousLock_;
};

struct LinkCase {
  const char* target;
  const char* command;
  const char* link;
};

// Runs the cases in order on the same application and uses non-fatal checks, so one wrong link
// does not hide the results after it.
void ExpectLinks(TWebSessionIDApp& app, const std::vector<LinkCase>& cases) {
  for (const LinkCase& c : cases)
    EXPECT_EQ(app.GetJumpURL(c.target, c.command), c.link) << c.target << " / " << c.command;
}

// A target can carry an application before the colon and a frame after the minus: "detail-_top"
// adds TARGET="_top" behind the quoted URL. An empty application, as in ":detail", drops that
// field altogether. Text after a semicolon in the command becomes tag attributes, so
// "buy;class=big" sends only buy. Markers are expanded before the URL is put together, which is
// why the greeting arrives as page HELLO.
TEST_F(SessionLinksTest, DynamicLinksCarryAppPageSessionAndCommand) {
  ExpectLinks(
      *app_,
      {
          {"detail", "buy", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:buy\""},
          {"", "", "\"/cgi-bin/runner.exe?SHOP:HOME:1234\""},
          {"shop:detail", "", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234\""},
          {"other:detail", "x", "\"/cgi-bin/runner.exe?OTHER:DETAIL:1234:x\""},
          {":detail", "", "\"/cgi-bin/runner.exe?DETAIL:1234\""},
          {"detail", "buy;class=big", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:buy\" class=big"},
          {"detail", "a b", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:a+b\""},
          {"detail-_top", "", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234\" TARGET=\"_top\""},
          {"detail", "say \"hi\"", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:say+%22hi%22\""},
          {"%=Greeting=%", "%=Greeting=%", "\"/cgi-bin/runner.exe?SHOP:HELLO:1234:hello\""},
      });

  EXPECT_EQ(app_->GetJumpURLRandom("detail", "buy"),
            "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234.77:buy\"");
  EXPECT_FALSE(app_->RandomMode()) << "random mode lasts one link";

  // With the session in a cookie its field is empty but keeps its divider when a command follows,
  // so buy stays the fourth field in SHOP:DETAIL::buy. Without a command the trailing fields are
  // left off.
  app_->SetSessionInCookie(true);
  EXPECT_EQ(app_->GetJumpURL("detail", "buy"), "\"/cgi-bin/runner.exe?SHOP:DETAIL::buy\"");
  EXPECT_EQ(app_->GetJumpURL("detail", ""), "\"/cgi-bin/runner.exe?SHOP:DETAIL\"");

  app_->SetSessionInCookie(false);
  app_->SetURLDivider("/");
  EXPECT_EQ(app_->GetJumpURL("detail", "buy"), "\"/cgi-bin/runner.exe?SHOP/DETAIL/1234/buy\"");
  app_->SetURLDivider(":");
  app_->SetCgiUseAppId(false);
  EXPECT_EQ(app_->GetJumpURL("detail", "buy"), "\"/cgi-bin/runner.exe?DETAIL:1234:buy\"")
      << "without AppID the query reads page:session:command";
}

// By default the anchor is moved in front of the question mark; once the browser is said to keep
// anchors in the query, it stays behind the command.
TEST_F(SessionLinksTest, AnchorsLeaveTheQueryUnlessTheBrowserKeepsThem) {
  EXPECT_EQ(app_->GetJumpURL("detail", "list#top"),
            "\"/cgi-bin/runner.exe#top?SHOP:DETAIL:1234:list\"");
  app_->anchorsInQuery_ = true;
  EXPECT_EQ(app_->GetJumpURL("detail", "list#top"),
            "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:list#top\"");
}

TEST_F(SessionLinksTest, PrefixCommandsGoInFrontOfTheNextLinkOnly) {
  app_->AddPrefixCommand("a");
  app_->AddPrefixCommand("b");
  // Names compare without regard to case and a repeated one moves to the end: a,b plus A gives
  // b,A. Removing "a" then takes out the A.
  app_->AddPrefixCommand("A");
  EXPECT_EQ(app_->PrefixCmd(), "b,A");
  app_->RemovePrefixCommand("a");
  EXPECT_EQ(app_->PrefixCmd(), "b");
  app_->RemovePrefixCommand("b");
  EXPECT_EQ(app_->PrefixCmd(), "");

  app_->SetPrefixCmd("login");
  EXPECT_EQ(app_->GetJumpURL("detail", "buy"),
            "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:login,buy\"");
  // The link before used up the prefix, so the same call now gives the plain command.
  EXPECT_EQ(app_->GetJumpURL("detail", "buy"), "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:buy\"");
  // With an empty command the prefix stands alone, without a comma.
  app_->SetPrefixCmd("login");
  EXPECT_EQ(app_->GetJumpURL("detail", ""), "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:login\"");
}

// ALIAS2 leads to ALIAS and on to DETAIL. LOOPA and LOOPB point at each other, so following them
// comes back to the start and the link keeps the page that was asked for. "other:alias" is not
// resolved, because the alias belongs to this application's page list, and an unknown page is
// linked under its own name.
TEST_F(SessionLinksTest, AliasChainsResolveAndStopAtRepeats) {
  ExpectLinks(*app_,
              {
                  {"alias", "", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234\""},
                  {"alias2", "", "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234\""},
                  {"loopa", "", "\"/cgi-bin/runner.exe?SHOP:LOOPA:1234\""},
                  {"loopb", "", "\"/cgi-bin/runner.exe?SHOP:LOOPB:1234\""},
                  {"self", "", "\"/cgi-bin/runner.exe?SHOP:SELF:1234\""},
                  {"remote", "", "\"/cgi-bin/runner.exe?OTHER:REMOTE:1234\""},
                  {"other:alias", "", "\"/cgi-bin/runner.exe?OTHER:ALIAS:1234\""},
                  {"served", "", "\"http://media.test/cgi-bin/runner2.exe?SHOP:SERVED:1234\""},
                  {"nosuch", "", "\"/cgi-bin/runner.exe?SHOP:NOSUCH:1234\""},
              });
}

TEST_F(SessionLinksTest, ServerSelectorsUseTheServerList) {
  // A filter needs no program name in the URL, so local links shrink to a slash and the query. The
  // media server is not a filter and keeps its program. A missing closing bracket is tolerated,
  // and an unknown server leaves just the query.
  app_->SetCgiUseFilter(true);
  ExpectLinks(
      *app_,
      {
          {"detail", "buy", "\"/SHOP:DETAIL:1234:buy\""},
          {"detail(media)", "", "\"http://media.test/cgi-bin/runner2.exe?SHOP:DETAIL:1234\""},
          {"detail(media", "", "\"http://media.test/cgi-bin/runner2.exe?SHOP:DETAIL:1234\""},
          {"detail(nosuch)", "", "\"SHOP:DETAIL:1234\""},
      });
  app_->SetCgiUseHandle(true);
  EXPECT_EQ(app_->GetJumpURL("detail(filt)", ""), "\"http://filt.test/-SHOP:DETAIL:1234\"")
      << "a filter server reads a hidden handle";
}

TEST_F(SessionLinksTest, HandlesOfOtherApplicationsComeFromSessionLiterals) {
  app_->SetCgiUseHandle(true);
  // The expected text is built at run time from the handle the application reports.
  const std::string own = "SHOP." + app_->ApplicationHandle();
  EXPECT_EQ(app_->GetJumpURL("detail", ""), "\"/cgi-bin/runner.exe?" + own + ":DETAIL:1234\"");
  EXPECT_EQ(app_->GetJumpURL("other:detail", ""), "\"/cgi-bin/runner.exe?OTHER:DETAIL:1234\"")
      << "no handle of this process in another application's link";
  EXPECT_EQ(app_->literals_.ValueOf("SHOP.Handle"), app_->ApplicationHandle());

  app_->literals_.SetValue("OTHER.Handle", "4711");
  EXPECT_EQ(app_->GetJumpURL("other:detail", ""), "\"/cgi-bin/runner.exe?OTHER.4711:DETAIL:1234\"");
  // The quote in this value would end the quoted URL and start a new attribute, so the handle is
  // left out as if there were none.
  app_->literals_.SetValue("OTHER.Handle", "1\" onclick=\"x");
  EXPECT_EQ(app_->GetJumpURL("other:detail", ""), "\"/cgi-bin/runner.exe?OTHER:DETAIL:1234\"")
      << "a handle literal that is no number stays out of the link";

  // Hiding puts a minus before the application ID, here even though OTHER has no usable handle.
  app_->SetCgiHideHandle(true);
  EXPECT_EQ(app_->GetJumpURL("other:detail", ""), "\"/cgi-bin/runner.exe?-OTHER:DETAIL:1234\"");
}

// An exported file is read outside the session that wrote it, so a dynamic link in it carries the
// marker %=Session=% instead of 1234 and the full address from the hub file. For a link to a file
// the command can only serve as an anchor: "top" becomes detail.htm#top. MEDIAEXP joins the
// server's address and path with the export URL.
TEST_F(SessionLinksTest, LinksWrittenWhileExportingAreFilesOrPlaceholders) {
  ExportFrom("HOME");
  // ALIAS has no export file of its own: its link stays dynamic.
  ExpectLinks(
      *app_,
      {
          {"detail", "", "\"/static/detail.htm\""},
          {"detail", "top", "\"/static/detail.htm#top\""},
          {"alias", "", "\"http://example.test/cgi-bin/tralvo-runner?SHOP:DETAIL:%=Session=%:\""},
          {"mediaexp", "", "\"http://media.test/cgi-bin/static/media.htm\""},
          {"noexp", "x", "\"http://example.test/cgi-bin/tralvo-runner?SHOP:NOEXP:%=Session=%:x\""},
          {"hidden", "", "\"http://example.test/cgi-bin/tralvo-runner?SHOP:HIDDEN:%=Session=%:\""},
      });
  EXPECT_EQ(app_->RandomSession(), "%=RandomSession=%");
  EXPECT_EQ(app_->GetJumpURLRandom("noexp", ""),
            "\"http://example.test/cgi-bin/tralvo-runner?SHOP:NOEXP:%=Session=%:\"");
  // A dynamic link asked for explicitly uses the live session and the request's program even while
  // exporting.
  EXPECT_EQ(app_->GetDynJumpURL("detail", "buy"), "\"/cgi-bin/runner.exe?SHOP:DETAIL:1234:buy\"");
  EXPECT_EQ(app_->CurrentPage()->PageMode(), TWebPageMode::pmExport) << "export mode comes back";

  app_->SetExportRelativePaths(true);
  // Relative paths start from the current page's own file: HOME is /static/index.htm, so
  // sub\deep.htm becomes sub/deep.htm, and from there the way back is ../detail.htm.
  EXPECT_EQ(app_->GetJumpURL("subpage", ""), "\"sub/deep.htm\"");
  ExportFrom("SUBPAGE");
  EXPECT_EQ(app_->GetJumpURL("detail", ""), "\"../detail.htm\"");
  ExportFrom("NOEXP");
  EXPECT_EQ(app_->GetJumpURL("detail", ""),
            "\"http://example.test/cgi-bin/tralvo-runner?SHOP:DETAIL:%=Session=%:\"")
      << "a page that is not a file links dynamically";
}

// Session 0 means there is no session. A dynamic page then leaves the field empty, while other
// pages get a marker to be filled in later; random mode only changes which marker it is.
TEST_F(SessionLinksTest, SessionFieldOutsideALiveRequestIsAPlaceholder) {
  app_->SetSessionNumber(0);
  app_->SetDynamicPage(true);
  EXPECT_EQ(app_->GetSessionPart(), "");
  app_->SetDynamicPage(false);
  EXPECT_EQ(app_->GetSessionPart(), "%=Session=%");
  app_->SetRandomMode(true);
  EXPECT_EQ(app_->GetSessionPart(), "%=RandomSession=%");
  app_->SetSessionNumber(-8);
  EXPECT_EQ(app_->CurrentSession(), 0) << "no negative session numbers";
}

// The suffix is added when the handler is enabled and gives a number other than 0. With the
// session in a cookie just the random number remains, so 1234 and 77 give "77", and without a
// session the result is empty whatever the random number is.
TEST_F(SessionLinksTest, RandomSuffixFollowsTheSessionAndTheHandler) {
  struct Case {
    int64_t session;
    int random;
    bool inCookie;
    bool enabled;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {1234, 77, false, true, "1234.77"},
      {1234, 0, false, true, "1234"},
      {1234, 77, true, true, "77"},
      {1234, 0, true, true, ""},
      {1234, 77, false, false, "1234"},
      {1234, 77, true, false, ""},
      {0, 77, false, true, ""},
      // another session after one whose digits were written
      {98765, 77, false, true, "98765.77"},
      {1234, 5, false, true, "1234.5"},
  };
  // The engine reads the published field into the string of the link
  // before: each case starts from the text of the case before.
  const PropertyInfo& published = *app_->ClassType().FindProperty("RandomSession");
  // Starts longer than the expected results, so a reader that overwrote just the front of the
  // string would leave a visible tail. The step from 98765.77 to 1234.5 checks the same thing with
  // real values.
  std::string text = "98765432.1234 of an older link";
  for (const Case& c : cases) {
    app_->SetSessionNumber(c.session);
    random_ = c.random;
    app_->SetSessionInCookie(c.inCookie);
    app_->SetRandomEnable(c.enabled);
    EXPECT_EQ(app_->RandomSession(), c.expected)
        << c.session << " " << c.random << " " << c.inCookie << " " << c.enabled;
    published.readText(*app_, text);
    EXPECT_EQ(text, c.expected) << "published: " << c.session << " " << c.random << " "
                                << c.inCookie << " " << c.enabled;
  }
}

TEST_F(SessionLinksTest, RandomNumbersCoverTheirRangeWithoutAHandler) {
  // Without the handler the application draws from its own source. More than 250 different
  // suffixes are required from 300 draws, which leaves room for chance repeats.
  app_->OnGetRandom.Clear();
  std::set<std::string> seen;
  for (int i = 0; i < 300; ++i) {
    const int value = std::stoi(app_->Rand());
    ASSERT_GE(value, 0);
    ASSERT_LT(value, TWebSessionIDApp::kRandomRange);
    seen.insert(app_->RandomSession());
  }
  EXPECT_GT(seen.size(), 250u) << "suffixes repeat far too often for a random source";
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  for (const std::string& session : seen) EXPECT_EQ(session.rfind("1234", 0), 0u) << session;
}

// Zero, text and negative numbers do not count as session cookies: the three are deleted, Lang
// remains, and the number 55 from the query is used.
TEST_F(SessionLinksTest, SessionCookieWinsWhenItHoldsAPositiveInteger) {
  app_->ParseQueryString("SHOP:DETAIL:55:x");
  server_->Cookies()->Add("Session=0");
  server_->Cookies()->Add("session=abc");
  server_->Cookies()->Add("SESSION=-4");
  server_->Cookies()->Add("Lang=fr");
  EXPECT_EQ(app_->ChooseSession(), 55);
  EXPECT_FALSE(app_->SessionInCookie());
  EXPECT_EQ(server_->Cookies()->Count(), 1) << "invalid session cookies are deleted";

  // Twenty nines exceed a 64-bit integer, so this cookie is passed over as well, while the blanks
  // around 77 do no harm. The exclamation mark in !55 asks for a new session, but the valid cookie
  // overrides it and clears the flag.
  server_->Cookies()->Add("Session=99999999999999999999");
  server_->Cookies()->Add("Session= 77 ");
  app_->ParseQueryString("SHOP:DETAIL:!55:x");
  EXPECT_TRUE(app_->NewSession());
  EXPECT_EQ(app_->ChooseSession(), 77);
  EXPECT_TRUE(app_->SessionInCookie());
  EXPECT_FALSE(app_->NewSession());
  EXPECT_EQ(app_->SessionText(), "77");

  server_->Cookies()->Clear();
  // A session field that is no number counts as none: the session is 0, a new one is wanted, and
  // the stored query is rewritten with that field empty.
  app_->ParseQueryString("SHOP:DETAIL:junk");
  EXPECT_EQ(app_->ChooseSession(), 0);
  EXPECT_TRUE(app_->NewSession());
  EXPECT_EQ(app_->QueryString(), "SHOP:DETAIL::");
}

TEST_F(SessionLinksTest, OtherLinkForms) {
  // The inner handler checks the message and throws the exception on, so that EXPECT_THROW can
  // still check its type.
  EXPECT_THROW(
      {
        try {
          app_->GetFileLinkURL("detail", "x");
        } catch (const Exception& e) {
          EXPECT_NE(std::string(e.what()).find("FileLink requires CgiUseFilter=True"),
                    std::string::npos);
          throw;
        }
      },
      Exception);
  // The application ID is switched off and the session put in a cookie on purpose: a file link has
  // to carry both in its path regardless, and must leave the two settings as it found them.
  app_->SetCgiUseFilter(true);
  app_->SetCgiUseAppId(false);
  app_->SetSessionInCookie(true);
  EXPECT_EQ(app_->GetFileLinkURL("detail", "a b"), "\"/SHOP/DETAIL/1234.77/a+b\"");
  EXPECT_FALSE(app_->CgiUseAppId());
  EXPECT_TRUE(app_->SessionInCookie());
  app_->SetCgiUseFilter(false);
  app_->SetCgiUseAppId(true);
  app_->SetSessionInCookie(false);

  EXPECT_EQ(app_->GetExportURL("a\\b.htm"), "/static/a/b.htm");
  // The static URL ignores the page's (media) server, unlike the link written while exporting.
  EXPECT_EQ(app_->GetStaticURL("mediaexp"), "/static/media.htm");
  EXPECT_EQ(app_->GetStaticJumpURL("detail", "top"), "\"/static/detail.htm#top\"");
  EXPECT_EQ(app_->GetStaticJumpURL("detail", "#top"), "\"/static/detail.htm#top\"");
  EXPECT_EQ(app_->GetStaticJumpURL("detail", ""), "\"/static/detail.htm\"");
  // Needed for the next link: otherwise #part would move in front of the query. The command sent
  // to HOME is the export file of SUBPAGE.
  app_->anchorsInQuery_ = true;
  EXPECT_EQ(app_->GetBrandJumpURL("home", "subpage#part"),
            "\"/cgi-bin/runner.exe?SHOP:HOME:1234:sub/deep.htm#part\"");

  app_->SetPageID("DETAIL");
  // With 0 the address shows the bare session. Below, 5 gives 1234.5, and a page that is not
  // dynamic gets the full address from the hub file.
  random_ = 0;
  EXPECT_EQ(app_->Where(), "/cgi-bin/runner.exe?SHOP:DETAIL:1234:");
  random_ = 5;
  app_->SetDynamicPage(false);
  EXPECT_EQ(app_->Where(), "http://example.test/cgi-bin/tralvo-runner?SHOP:DETAIL:1234.5:");
}

// Built-in names come before session literals, so PAGEID gives DETAIL despite the literal of that
// name, and literals come before application defaults, so colour is red and not blue. A macro ends
// at its bar, a chunk gains a line end, and a name that nothing resolves comes back unchanged. A
// missing chunk or cookie asked for by its prefix gives an empty text instead.
TEST_F(SessionLinksTest, ValueNamesResolveInTheirOrder) {
  app_->SetPageID("DETAIL");
  app_->SetRequestCommand("buy");
  app_->literals_.SetValue("Colour", "red");
  app_->literals_.SetValue("pageid", "not this");
  app_->SetChunkText("chHead", "<head>");
  server_->Cookies()->Add("Lang=fr");
  auto& notes = app_->textAreas_.Add("Notes");
  notes.List().Add("Line1=first");

  struct Case {
    const char* name;
    const char* value;
    bool fromLiteral;
  };
  const std::vector<Case> cases = {
      {"theappid", "SHOP", false},
      {"PAGEID", "DETAIL", false},
      {"session", "1234", false},
      {"command", "buy", false},
      {"priorpageid", "PRIOR", false},
      {"colour", "red", true},
      {"mcSign", "Regards", false},
      {"chunk.chHead", "<head>\r\n", false},
      {"chunk.nosuch", "", false},
      {"appdefault.Colour", "blue", false},
      {"cookie.Lang", "fr", false},
      {"cookie.none", "", false},
      {"Lang", "fr", false},
      {"textarea.Notes.Line1", "first", true},
      {"Notes.Line1", "first", true},
      {"WebApp.RandomEnable", "True", false},
      {"WebApp.NoSuchProperty", "WebApp.NoSuchProperty", false},
      {"websession.Literals", "websession.Literals", false},
      {"%=Greeting=%", "hello", false},
      {"unknown", "unknown", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app_->LookupValue(c.name), c.value) << c.name;
    // The flag describes the latest lookup, so it has to be read before the next one.
    EXPECT_EQ(app_->FromSessionLiteral(), c.fromLiteral) << c.name;
  }
}

TEST_F(SessionLinksTest, BounceDropsTheSessionAndItsCookie) {
  const std::string out = tree_.path("out.htm");
  // Sends the response to a file so that its headers and link can be read back below.
  output_->SetOutputFile(out);
  app_->SetPageID("DETAIL");
  app_->SetRequestCommand("buy");
  app_->SetSessionInCookie(true);
  output_->SetKeepCookiesOnBounce(false);
  app_->BounceToFreshSession();
  EXPECT_EQ(app_->deletions_, 1);
  EXPECT_EQ(app_->CurrentSession(), 1234) << "the number comes back after the bounce";
  EXPECT_FALSE(output_->KeepCookiesOnBounce());
  const std::string response = test::TempTree::read(out);
  EXPECT_NE(response.find("Set-Cookie: SESSION=; path=/"), std::string::npos) << response;
  EXPECT_NE(response.find("/cgi-bin/runner.exe?SHOP:DETAIL::buy"), std::string::npos) << response;
  // The old number must not appear anywhere in the response, or the browser could return to the
  // dropped session.
  EXPECT_EQ(response.find("1234"), std::string::npos) << response;
}

// Shared leading directories are dropped and the remaining ones of the source become "../":
// /a/b/c.htm to /x/y.htm shares none, so it climbs two levels. Host names compare without regard
// to case, and a target on another host, or with a host where the source has none, stays absolute.
// The source's own directory is written as "./", since an empty URL would mean the current
// document.
TEST(ExportPathsTest, RelativeUrlsBetweenExportedFiles) {
  struct Case {
    const char* from;
    const char* to;
    const char* relative;
  };
  const std::vector<Case> cases = {
      {"/static/index.htm", "/static/detail.htm", "detail.htm"},
      {"/static/sub/deep.htm", "/static/detail.htm#x", "../detail.htm#x"},
      {"/static/index.htm", "/static/sub/deep.htm", "sub/deep.htm"},
      {"/a/b/c.htm", "/x/y.htm", "../../x/y.htm"},
      {"http://h.test/a/b.htm", "http://H.test/a/c.htm", "c.htm"},
      {"http://h.test/a/b.htm", "http://other.test/a/c.htm", "http://other.test/a/c.htm"},
      {"/a/b.htm", "http://h.test/a/c.htm", "http://h.test/a/c.htm"},
      {"/a/b.htm", "/a/", "./"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RelativeUrl(c.from, c.to), c.relative) << c.from << " " << c.to;
}

}  // namespace
}  // namespace tralvo
