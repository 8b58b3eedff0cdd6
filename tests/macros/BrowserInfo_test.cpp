/*
 * Tests the browser information object: parsing a user agent, reading capability flags from the
 * file, and saving those flags with a session. The first tests check the text form of the flags
 * and the user agent's hash. BrowserInfoTest uses the object alone, where setting the user agent
 * does the whole lookup at once. BrowserSiteTest puts it into an application, where the request
 * reader feeds it and the session keeps both its flags and the hash that ties it to one browser.
 */
#include "macros/BrowserInfo.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "core/Lookup2Hash.h"
#include "core/dmKWApp.h"
#include "core/dmTralvo.h"
#include "macros/UserAgentParse.h"
#include "macros/webanim.h"
#include "production/EngineFixture.h"

namespace tralvo::test {
namespace {

// Six sections. VBScript=yes and JavaScript=1 test other spellings of TRUE. [Old*] switches on
// just the two flags whose saved form is "4001|", which many tests below use.
const char* const kCapabilities =
    "[Explorer]\r\nBrowser=IE\r\nFrames=TRUE\r\nTables=TRUE\r\nCookies=TRUE\r\n"
    "ActiveXControls=TRUE\r\nVBScript=yes\r\nJavaScript=1\r\n"
    "[Mozilla/4.0 (compatible; MSIE 5.5;*]\r\nParent=Explorer\r\nVersion=5.5\r\n"
    "Platform=Win32\r\nFrames=FALSE\r\n"
    "[Robots]\r\nBrowser=Robot\r\nCrawler=TRUE\r\nCookies=FALSE\r\n"
    "[Spider*]\r\nParent=Robots\r\n"
    "[Old*]\r\nWin16=TRUE\r\nActiveXControls=TRUE\r\n"
    "[Default Browser Capability Settings]\r\nBrowser=Default\r\nTables=TRUE\r\n";

// Reads the flags by their enum position, the same order that the saved number uses, so results
// can be compared with FlagsOfStateText.
std::array<bool, kBrowserFlagCount> FlagsOf(const TkwBrowserInfo& info) {
  std::array<bool, kBrowserFlagCount> flags{};
  for (int i = 0; i < kBrowserFlagCount; ++i) flags[i] = info.Flag(static_cast<TBrowserFlag>(i));
  return flags;
}

TEST(BrowserState, FlagsAreAFifteenBitHexNumberBeforeTheBar) {
  std::array<bool, kBrowserFlagCount> flags{};
  // With no flag set, the number is left out altogether instead of being written as 0.
  EXPECT_EQ(FlagStateText(flags), "|");
  flags[static_cast<int>(TBrowserFlag::ActiveXControls)] = true;
  flags[static_cast<int>(TBrowserFlag::Win16)] = true;
  // The two flags sit at opposite ends of the fifteen bits: 4000 and 0001 in hexadecimal add up to
  // 4001.
  EXPECT_EQ(FlagStateText(flags), "4001|");
  EXPECT_EQ(FlagsOfStateText("4001|rest"), flags);
  EXPECT_EQ(FlagsOfStateText("4001"), flags);

  std::array<bool, kBrowserFlagCount> none{};
  EXPECT_EQ(FlagsOfStateText("|"), none);
  EXPECT_EQ(FlagsOfStateText(""), none);
  EXPECT_EQ(FlagsOfStateText("zz|"), none) << "reading stops at the first non-hex character";

  std::array<bool, kBrowserFlagCount> all;
  all.fill(true);
  EXPECT_EQ(FlagStateText(all), "7FFF|");
  // Lower-case digits are accepted, and the G ends the number just as the bar does.
  EXPECT_EQ(FlagsOfStateText("7fffG"), all);
  // A longer number keeps its fifteen most significant bits.
  EXPECT_EQ(FlagsOfStateText(std::string(40, 'F')), all);
  // The lowest bit belongs to the last flag, position 14, so a short number counts from the end.
  EXPECT_EQ(FlagsOfStateText("1"), (std::array<bool, kBrowserFlagCount>{
                                       false, false, false, false, false, false, false, false,
                                       false, false, false, false, false, false, true}));
}

TEST(BrowserState, HashIsLookupTwoOfTheTextAsItIs) {
  EXPECT_EQ(UserAgentHashOf("Mozilla/4.0"), UserAgentHashOf("Mozilla/4.0"));
  // Case matters: the same agent in lower case has another hash and so counts as another browser.
  EXPECT_NE(UserAgentHashOf("Mozilla/4.0"), UserAgentHashOf("mozilla/4.0"));
  const std::string hash = UserAgentHashOf("");
  EXPECT_GE(hash.size(), 4u);
  EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hash;
  // Upper-case hexadecimal of the hash, at least four digits.
  for (const char* agent : {"", "Mozilla/4.0", "tralvo-bench", "a", "ab", "abc", "Lynx/2.8"}) {
    char expected[16];
    // At least four digits, padded with zeros; a 32-bit hash needs eight at most, which the buffer
    // holds with room to spare.
    std::snprintf(expected, sizeof expected, "%04X", Lookup2(agent, kLookup2Seed, 0));
    EXPECT_EQ(UserAgentHashOf(agent), expected) << agent;
  }
}

// A browser information of its own (no application object): writing the
// user agent parses it and looks the capabilities up at once.
class BrowserInfoTest : public ::testing::Test {
 protected:
  // The file name is set before a test writes a user agent, because that write starts the lookup.
  void SetUp() override {
    info_ = MakeComponent<TkwBrowserInfo>();
    info_->SetIniFileName(tree_.write("caps/browscap.ini", kCapabilities));
  }
  // Declared before info_, so the object is destroyed while the directory still exists.
  TempTree tree_;
  ComponentPtr<TkwBrowserInfo> info_;
};

TEST_F(BrowserInfoTest, CapabilitiesComeFromTheSectionAndItsParents) {
  // The agent starts with the text before the pattern's star, so this section fits; its parent
  // Explorer adds Browser, Tables and the script flags.
  info_->SetUserAgent("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
  EXPECT_EQ(info_->IniSection(), "Mozilla/4.0 (compatible; MSIE 5.5;*");
  EXPECT_EQ(info_->Browser(), "IE");
  EXPECT_EQ(info_->VersionString(), "5.5");
  EXPECT_EQ(info_->Platform(), "Win32");
  EXPECT_FALSE(info_->Frames()) << "the section's own value wins over its parent's";
  EXPECT_TRUE(info_->Tables());
  EXPECT_TRUE(info_->Flag(TBrowserFlag::VBScript));
  EXPECT_TRUE(info_->JavaScript());
  EXPECT_FALSE(info_->Crawler());
  EXPECT_EQ(info_->Capabilities()->ValueOf("Parent"), "Explorer");
  EXPECT_EQ(info_->Browsers()->Count(), 6);

  // The short names and the level are parsed from the agent's own text; the file has no such keys.
  EXPECT_EQ(info_->ShortName(), "MSIE5");
  EXPECT_EQ(info_->ShortName2(), "MSIE5.5");
  EXPECT_EQ(info_->MozLevel(), "4.0");
  EXPECT_TRUE(info_->ExpireWithPragmaNocache());
  EXPECT_TRUE(info_->AnchorInQueryString());

  info_->SetUserAgent("Spider/2.1 (robot)");
  EXPECT_EQ(info_->Browser(), "Robot");
  EXPECT_TRUE(info_->Crawler());
  EXPECT_FALSE(info_->Cookies());
  // Tables was on for the agent before and no section in this chain names it, so it must be turned
  // off instead of carried over.
  EXPECT_FALSE(info_->Tables()) << "flags come from this lookup only";

  info_->SetUserAgent("Lynx/2.8");
  EXPECT_EQ(info_->IniSection(), "Default Browser Capability Settings");
  EXPECT_EQ(info_->Browser(), "Default");
}

TEST_F(BrowserInfoTest, PublishedPropertiesReadTheSameValues) {
  info_->SetUserAgent("Mozilla/3.01 (X11; I; Linux 2.0.36 i586)");
  // std::get throws if a property has another type, so these lines check the published type along
  // with the value.
  EXPECT_EQ(std::get<std::string>(*ReadProperty(*info_, "Make")), "Mozilla");
  EXPECT_EQ(std::get<std::string>(*ReadProperty(*info_, "OS")), "Linux");
  EXPECT_EQ(std::get<bool>(*ReadProperty(*info_, "AnchorInQueryString")), false);
  // No pattern fits this agent, so the value comes from the default section.
  EXPECT_EQ(std::get<bool>(*ReadProperty(*info_, "Tables")), true);
  EXPECT_EQ(std::get<bool>(*ReadProperty(*info_, "ExpireWithPragmaNocache")), false);
  // A write through the property changes the flag directly, without a new lookup.
  EXPECT_TRUE(WriteProperty(*info_, "Cookies", Value(true)));
  EXPECT_TRUE(info_->Cookies());
}

// The parse of the last user agent is kept: fields set in between and a
// new user agent both end in the fields of the agent now read.
TEST_F(BrowserInfoTest, FieldsAreTheAgentsOwnAfterEachReading) {
  // The first agent comes twice in a row, so its second reading can use the kept parse and must
  // still undo the edits. The empty text and a change of agent cover the other ways.
  const std::string agents[] = {
      "Mozilla/3.01 (X11; I; Linux 2.0.36 i586)", "Mozilla/3.01 (X11; I; Linux 2.0.36 i586)",
      "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)", "", "Lynx/2.8"};
  for (const std::string& agent : agents) {
    SCOPED_TRACE(agent);
    info_->SetMake("Edited");
    info_->SetMajor("9");
    info_->SetOS("Elsewhere");
    info_->SetUserAgent(agent);
    // A separate parse of the same text gives the expected fields.
    const TUserAgentFields parsed = ParseUserAgent(agent);
    EXPECT_EQ(info_->Make(), parsed.make);
    EXPECT_EQ(info_->Major(), parsed.major);
    EXPECT_EQ(info_->Minor(), parsed.minor);
    EXPECT_EQ(info_->OS(), parsed.os);
    EXPECT_EQ(info_->MozMajor(), parsed.mozMajor);
  }
}

TEST_F(BrowserInfoTest, AnEmptyUserAgentTurnsEveryFlagOffWithoutTheFile) {
  info_->SetUserAgent("Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)");
  info_->SetUserAgent("");
  // The default section has Tables=TRUE, so all flags off shows that the file was not used for the
  // empty agent.
  EXPECT_EQ(FlagsOf(*info_), (std::array<bool, kBrowserFlagCount>{}));
  EXPECT_EQ(info_->Make(), "Unknown");
  EXPECT_EQ(info_->OS(), "Other");
  EXPECT_TRUE(info_->Capabilities()->Empty());
}

TEST_F(BrowserInfoTest, WithoutTheFileTheFlagsKeepTheirValues) {
  info_->SetUserAgent("Old browser");
  ASSERT_TRUE(info_->Flag(TBrowserFlag::Win16));
  // The file name changes after a good lookup, so there are flags that a failed one could wrongly
  // clear.
  info_->SetIniFileName(tree_.path("caps/missing.ini"));
  info_->SetUserAgent("Spider/2.1 (robot)");
  EXPECT_EQ(info_->IniSection(), "(File Does Not Exist)");
  EXPECT_TRUE(info_->Flag(TBrowserFlag::Win16));
  EXPECT_TRUE(info_->Capabilities()->Empty());
  EXPECT_EQ(info_->Browsers()->Count(), 0);
  EXPECT_EQ(info_->GetState(), "4001|") << "the flags read before are still this surfer's";
}

TEST_F(BrowserInfoTest, NoFlagsAreSavedUntilTheyAreKnown) {
  // Has neither a file name nor a user agent, so its flags are unknown and not merely off.
  ComponentPtr<TkwBrowserInfo> fresh = MakeComponent<TkwBrowserInfo>();
  EXPECT_EQ(fresh->GetState(), "");
  fresh->SetUserAgent("");
  EXPECT_EQ(fresh->GetState(), "") << "an empty user agent reads no file";
  // A process that has not read the file yet keeps a returning surfer's
  // flags instead of saving them away.
  fresh->SetState("4001|");
  // Taking over a state does not read the file, and the state must still come back unchanged.
  EXPECT_EQ(fresh->Browsers()->Count(), 0);
  EXPECT_EQ(fresh->GetState(), "4001|");
}

TEST_F(BrowserInfoTest, SavedStateCarriesTheFlagsAndEmptiesTheCapabilities) {
  info_->SetUserAgent("Old browser");
  // The capabilities list is checked just after this call: saving empties it, and only the flags
  // travel in the text.
  EXPECT_EQ(info_->GetState(), "4001|");
  EXPECT_TRUE(info_->Capabilities()->Empty());

  int stateEvents = 0;
  info_->OnSetState.Bind([&](TComponent*) { ++stateEvents; });
  // A bar alone is a known state with all flags off, unlike an empty text, which stands for no
  // saved flags.
  info_->SetState("|");
  EXPECT_EQ(FlagsOf(*info_), (std::array<bool, kBrowserFlagCount>{}));
  info_->SetState("4001|");
  EXPECT_TRUE(info_->Flag(TBrowserFlag::ActiveXControls));
  EXPECT_TRUE(info_->Flag(TBrowserFlag::Win16));
  EXPECT_FALSE(info_->Cookies());
  EXPECT_EQ(stateEvents, 2) << "the rest goes to the inherited state";

  // Switches off both directions: nothing is saved, and "7FFF|", which would turn Cookies on, is
  // ignored.
  info_->SetDoSaveState(false);
  EXPECT_EQ(info_->GetState(), "");
  info_->SetState("7FFF|");
  EXPECT_FALSE(info_->Cookies());
}

TEST_F(BrowserInfoTest, AChangedFileIsReadAgainForTheNextLookup) {
  info_->SetUserAgent("Spider/1.0");
  ASSERT_TRUE(info_->Crawler());
  tree_.write("caps/browscap.ini",
              "[Spider*]\r\nCrawler=FALSE\r\nFrames=TRUE\r\n; longer than before, so it is seen "
              "even within the same second\r\n");
  // The same agent again: the lookup must notice the new file and not reuse the earlier result.
  info_->SetUserAgent("Spider/1.0");
  EXPECT_FALSE(info_->Crawler());
  EXPECT_TRUE(info_->Frames());
  EXPECT_EQ(info_->Browsers()->Count(), 1);
}

// ---- With the application object ------------------------------------------------

class TBrowserTestApp : public TWebAnimatedApp {
 public:
  using TWebAnimatedApp::TWebAnimatedApp;
};

// Adds the browser information to a full application. BrowserRequest plays the part of an arriving
// request and Page runs the cycle, so a test can change the session between the two.
class BrowserSiteTest : public EngineTest {
 protected:
  TBrowserTestApp& LoadBrowserApp(const std::string& defaults = {}) {
    tree_.write("caps/browscap.ini", kCapabilities);
    std::string hub = TempTree::read(tree_.path("hub/hub.ini"));
    // The setting goes right after the section header, whose eight characters and CR LF make the
    // 10. The file must be rewritten before the module is built and reads it.
    hub.insert(hub.find("[TRALVO]\r\n") + 10,
               "kwBrowserInfo.IniFileName=" + tree_.path("caps/browscap.ini") + "\r\n");
    tree_.write("hub/hub.ini", hub);
    WriteConfig(defaults, {}, "[HOME]\r\n1=\"content\r\n");
    WriteChunks("");
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    browser_ = &module_->Create<TkwBrowserInfo>("Browser");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    web_ = &module_->Create<TBrowserTestApp>("WebApp");
    web_->SetTheAppID(kEngineAppId);
    // Turns on the comparison of the session's browser with the request's, which the refusal tests
    // rely on.
    web_->SetCheckBrowser(true);
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(web_->Update()) << "the configuration load must succeed";
    server_->Update();
    output_->SetOutputFile(tree_.path("out/response.htm"));
    return *web_;
  }

  // A request of session `number` from a browser; `fresh` when it starts
  // the session.
  TKwSession& BrowserRequest(int64_t number, const std::string& agent, bool fresh) {
    server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\nUser Agent=" + agent + "\r\n");
    // The request's new-session mark is known before the reader runs.
    web_->SetNewSession(fresh);
    // What the reader's update does once it has the request.
    browser_->Execute();
    web_->SetSession(number);
    TKwSession& session = *web_->GetWebSession();
    // Only a new session gets the hook, which records the browser's hash in it and settles its
    // flags.
    if (fresh) web_->NewSessionHook();
    return session;
  }

  // Returns the body without the headers. The cycle ends the session object, so a reference from
  // BrowserRequest must not be used after this call.
  std::string Page() {
    web_->SetPageID("HOME");
    web_->Execute();
    return BodyOf(TempTree::read(tree_.path("out/response.htm")));
  }

  TkwBrowserInfo* browser_ = nullptr;
  TBrowserTestApp* web_ = nullptr;
};

// Two agents with different hashes, so each is a foreign browser in a session begun by the other.
const char* const kExplorer = "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)";
const char* const kNetscape = "Mozilla/4.7 [en] (Win98; I)";

TEST_F(BrowserSiteTest, TheRequestReaderRunsTheBrowserInformation) {
  LoadBrowserApp();
  BrowserRequest(4, kNetscape, true);
  EXPECT_EQ(browser_->UserAgent(), kNetscape);
  EXPECT_EQ(browser_->Language(), "en");
  EXPECT_EQ(server_->WebBrowserInfo(), browser_);
  EXPECT_EQ(BrowserInfoOf(*web_), browser_);
}

TEST_F(BrowserSiteTest, ASessionRefusesAnotherBrowserUnlessTheHandlerLetsItGoOn) {
  LoadBrowserApp();
  TKwSession& first = BrowserRequest(4, kExplorer, true);
  EXPECT_EQ(first.BrowserID(), UserAgentHashOf(kExplorer));
  EXPECT_EQ(Page(), "content\r\n");

  TKwSession& same = BrowserRequest(4, kExplorer, false);
  // Makes the session look like one already under way, with pages served and the first browser on
  // record; the tests below set the same two values.
  same.SetPageCount(2);
  same.SetBrowserID(UserAgentHashOf(kExplorer));
  EXPECT_EQ(Page(), "content\r\n");

  TKwSession& other = BrowserRequest(4, kNetscape, false);
  other.SetPageCount(2);
  // The request comes from kNetscape while the session holds the hash of kExplorer, so the page
  // must be refused.
  other.SetBrowserID(UserAgentHashOf(kExplorer));
  const std::string refused = Page();
  EXPECT_NE(refused.find("Must continue session with the original browser!"), std::string::npos)
      << refused;
  EXPECT_EQ(refused.find("content"), std::string::npos);

  // Setting goOn lets the page run, and the session then belongs to the new browser.
  web_->OnBadBrowser.Bind([](TComponent*, bool& goOn) { goOn = true; });
  TKwSession& allowed = BrowserRequest(4, kNetscape, false);
  allowed.SetPageCount(2);
  allowed.SetBrowserID(UserAgentHashOf(kExplorer));
  EXPECT_EQ(Page(), "content\r\n");
  // The page ended the session object; the saved session holds the new browser.
  web_->SetSession(4);
  EXPECT_EQ(web_->GetWebSession()->BrowserID(), UserAgentHashOf(kNetscape));
}

TEST_F(BrowserSiteTest, AReaderNotBroughtUpToDateIsCaughtUpBeforeTheCheck) {
  LoadBrowserApp();
  BrowserRequest(4, kExplorer, true);
  // The next request arrives without the reader's update (same input name).
  server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\nUser Agent=" + std::string(kNetscape) +
                           "\r\n");
  web_->SetNewSession(false);
  web_->SetSession(4);
  TKwSession& session = *web_->GetWebSession();
  session.SetPageCount(2);
  session.SetBrowserID(UserAgentHashOf(kExplorer));
  EXPECT_NE(Page().find("Must continue session with the original browser!"), std::string::npos);
}

TEST_F(BrowserSiteTest, FlagsTravelWithTheSessionNotWithTheFile) {
  // Sessions stay in memory here, so a later request is no new session.
  LoadBrowserApp("ShareSessions=No\r\n");
  BrowserRequest(4, "Spider/2.1 (robot)", true);
  EXPECT_EQ(Page(), "content\r\n");
  EXPECT_TRUE(browser_->Crawler());

  // Another surfer in between, then the spider's next request: its flags
  // come back from its session's saved state, not from the changed file.
  BrowserRequest(5, kExplorer, true);
  EXPECT_EQ(Page(), "content\r\n");
  EXPECT_FALSE(browser_->Crawler());
  // The file now says the opposite for both flags, so a fresh lookup would fail the two checks at
  // the end.
  tree_.write("caps/browscap.ini", "[Spider*]\r\nCrawler=FALSE\r\nCookies=TRUE\r\n");
  BrowserRequest(4, "Spider/2.1 (robot)", false);
  EXPECT_EQ(Page(), "content\r\n");
  // In a new session the object's own lookup would stand, and the test would prove nothing about
  // the saved state.
  ASSERT_FALSE(web_->NewSession());
  EXPECT_TRUE(browser_->Crawler());
  EXPECT_FALSE(browser_->Cookies());
}

TEST_F(BrowserSiteTest, ANewSessionKeepsItsOwnLookupOverAStateHandedIn) {
  LoadBrowserApp();
  BrowserRequest(4, kExplorer, true);
  browser_->SetSaveState("4001|");  // e.g. the template session's
  // The hook must drop the state handed in. Had it been applied, "4001|" would have turned Win16
  // on and Cookies off, the reverse of what is checked.
  web_->NewSessionHook();
  EXPECT_TRUE(browser_->Cookies());
  EXPECT_FALSE(browser_->Flag(TBrowserFlag::Win16));
  EXPECT_FALSE(browser_->HasPendingState());
}

TEST_F(BrowserSiteTest, LinkBuildingAndTheExpiresLineAskTheBrowser) {
  LoadBrowserApp();
  BrowserRequest(4, "Mozilla/3.01 (X11; I; Linux 2.0.36 i586)", true);
  EXPECT_FALSE(web_->AnchorInQueryString());
  EXPECT_FALSE(web_->BrowserWantsPragmaNoCache());

  BrowserRequest(4, kExplorer, true);
  EXPECT_TRUE(web_->AnchorInQueryString());
  EXPECT_TRUE(web_->BrowserWantsPragmaNoCache());
  output_->Open();
  web_->ExpirePage();
  // IndexOf gives a position, so 0 or more means that ExpirePage added the line.
  EXPECT_GE(output_->Headers()->IndexOf("#pragma: no-cache"), 0);

  BrowserRequest(4, "Mozilla/4.0 (compatible; MSIE 4.01; Windows 95)", true);
  EXPECT_FALSE(web_->BrowserWantsPragmaNoCache());
}

TEST(BrowserModule, TheCoreModuleHoldsTheBrowserForTheRequestReader) {
  TempTree tree;
  TApplication::Instance().BindMainThread();
  // Keeps the module from starting its hub link during the test. The setting is global to the
  // process, so it is turned on again at the end for the tests that follow.
  SetHubLinkAtStartup(false);
  ComponentPtr<TdmTralvoApp> module = CreateTralvoAppModule();
  auto* browser = dynamic_cast<TkwBrowserInfo*>(module->FindComponent("Browser"));
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(module->WebServer()->WebBrowserInfo(), browser);
  // The browser information must wait for a request; an update while loading would have no user
  // agent to read.
  EXPECT_FALSE(browser->HasOption(TqkOption::qkUpdateOnLoad));
  EXPECT_EQ(browser->WebIni(), module->IniLink());
  // The class has to be registered by name as well, so that components can be looked up by their
  // class name.
  EXPECT_NE(ComponentClasses().Find("TkwBrowserInfo"), nullptr);
  SetHubLinkAtStartup(true);
}

}  // namespace
}  // namespace tralvo::test
