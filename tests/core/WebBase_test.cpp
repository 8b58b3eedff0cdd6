/*
 * Tests TWebBasicApp from its configuration to the URLs, pages and files it produces. The fixture
 * writes a hub file into a temporary tree and points the registry at it; MakeApp then builds a
 * core module, and Update follows the AppID from the hub's setups line to app.ini and on to the
 * chunk files. Faults found during a load are expected as lines in Errors, not as exceptions.
 * Pages are made through the class registry, so a test page class is registered before any
 * application runs. The request tests add a TWebServer to the same module and feed it request
 * text.
 */
#include "core/WebBase.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "core/WebPageInterface.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Directories.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "server/cgivars.h"
#include "server/webserv.h"
#include "shell/StatusDisplay.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

bool Contains(const TStringList& list, const std::string& line) {
  for (int i = 0; i < list.Count(); ++i)
    if (list[i] == line) return true;
  return false;
}

// The published CgiApp as the engine reads it for a link: into the string
// that still holds the text of the link before.
std::string PublishedCgiApp(const TWebBasicApp& app) {
  std::string text = "http://stale.example.test/cgi-bin/old-runner?Other0001.4242";
  // The reader gets a filled string and has to overwrite it. If it appended, or left the string
  // alone for an empty value, the old address would show up in the comparisons.
  app.ClassType().FindProperty("CgiApp")->readText(app, text);
  return text;
}

// A page component as the page classes will be: a command component that
// implements the page interface. The class chain carries the names the
// application object and the hub information look for.
class TTestBasicPage : public TWebCommand, public TWebPageInterface {
 public:
  using TWebCommand::TWebCommand;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestBasicPage>("TWebBasicPage", &TWebCommand::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TqkUpdate& PageComponent() override { return *this; }
  TWebBasicApp* WebApp() const override { return app_.get(); }
  void SetWebApp(TWebBasicApp* app) override { app_ = app; }
  std::string PageID() const override { return pageId_; }
  void SetPageID(const std::string& pageId) override {
    pageId_ = pageId;
    // The name depends on the application, so SetWebApp has to come before SetPageID; without an
    // application the page keeps its old name. AppID "Ostrel0417" and page "MY_PAGE" give
    // "OSTREL0417_MY_PAGE", the form the tests pass to FindComponent.
    if (app_) SetName(UpperCase(app_->TheAppID() + "_" + pageId));
  }
  TWebPrologue Prologue() const override { return prologue_; }
  void SetPrologue(TWebPrologue prologue) override { prologue_ = prologue; }
  TWebPageType PageType() const override { return type_; }
  void SetPageType(TWebPageType type) override { type_ = type; }
  TWebPageMode PageMode() const override { return mode_; }
  void SetPageMode(TWebPageMode mode) override { mode_ = mode; }
  void ExportNow() override { ++exports_; }

  int exports_ = 0;

 private:
  ComponentRef<TWebBasicApp> app_;
  std::string pageId_;
  TWebPrologue prologue_ = TWebPrologue::proHTML;
  TWebPageType type_ = TWebPageType::wpOpen;
  TWebPageMode mode_ = TWebPageMode::pmDynamic;
};

// The class that gets registered, so pages the application makes at run time are of this type.
// That is why the export test can cast them to TTestBasicPage and read exports_.
class TTestPage : public TTestBasicPage {
 public:
  using TTestBasicPage::TTestBasicPage;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TTestPage>("TWebPage", &TTestBasicPage::StaticClass()).Creator().Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

void RegisterTestPageClass() {
  // SetUp runs for each test, but the static initialiser runs once in the process, so the class is
  // registered a single time.
  static const bool registered = [] {
    ComponentClasses().Register(TTestPage::StaticClass());
    return true;
  }();
  (void)registered;
}

constexpr const char* kAppId = "Ostrel0417";

// A small installation: hub file with runner values and a setups line that
// maps the AppID to app/app.ini with the class TWebApp, and a core module
// holding the hub information, the configuration link and the application.
class WebBasicAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    RegisterTestPageClass();
    // The lock settings are global to the process. The old ones are saved before the short test
    // limits replace them, and TearDown puts them back.
    previousLock_ = IniLinkLockSettings();
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    std::filesystem::create_directories(tree_.path("sessions"));
    std::filesystem::create_directories(tree_.path("app"));
    WriteHub("");
  }

  void TearDown() override {
    // The module goes first, while the settings it ran with are still in place; the global state
    // is reset afterwards.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
    SetProcessArguments({});
    ResetStatusDisplay();
  }

  // The extra lines land in the [TRALVO] section, just ahead of [WebSetups]. Each must end with CR
  // LF, or the section header would be joined to the last of them. A second call rewrites the
  // whole hub file, so it belongs before the application is loaded.
  void WriteHub(const std::string& extraHubLines) {
    tree_.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") +
                                   "/\r\nRunner=tralvo-runner\r\nCgiHttp=http://example.test/\r\n"
                                   "CgiPath=/cgi-bin\r\n" +
                                   extraHubLines + "[WebSetups]\r\n" + kAppId + "=" +
                                   tree_.path("app") + ",app.ini,,TWebApp\r\n");
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("hub/hub.ini"));
  }

  std::string ConfigPath() const { return tree_.path("app/app.ini"); }
  void WriteConfig(const std::string& text) { tree_.write("app/app.ini", text); }

  // The module with hub information, configuration link and application.
  TWebBasicApp& MakeApp() {
    // A new module replaces the one from an earlier call and takes its application with it, so
    // references from before this call must not be used. Tests that loop over configurations get a
    // fresh application each time.
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    TWebBasicApp& app = module_->Create<TWebBasicApp>("WebApp");
    // The AppID is set but nothing is loaded yet. Tests that need options in place before the load
    // use MakeApp and call Update themselves; the others use LoadApp.
    app.SetTheAppID(kAppId);
    return app;
  }

  TWebBasicApp& LoadApp() {
    TWebBasicApp& app = MakeApp();
    EXPECT_TRUE(app.Update()) << "the load itself must succeed";
    return app;
  }

  test::TempTree tree_;
  ComponentPtr<TDataModule> module_;
  IniLockSettings previousLock_;
};

// The small application: defaults under the class's own name, everything
// else found through the setups line's class TWebApp.
constexpr const char* kConfig =
    "[TWebBasicApp.Defaults]\r\n"
    "HomePage=HOME\r\n"
    "ChunkDir=chunks\r\n"
    "YesNoString=Oui\r\n"
    "[TWebApp.Defaults]\r\n"
    "HomePage=NOT_READ\r\n"
    "[TWebApp.Pages]\r\n"
    "CONTACT=Welcome contact\r\n"
    "REMOTE=Other0001:SHOP,,,Elsewhere\r\n"
    "[TWebApp.Files]\r\n"
    "site=site.htm\r\n"
    "news=news,SEQUENCE.ON\r\n"
    "gone=missing.htm\r\n"
    "[TWebApp.Macros]\r\n"
    "mcGreeting=Hello\r\n";

// The blank line and the "<hr>" separator do not become part of the chunk before them: HOME is
// expected as "<p>Welcome</p>\r\n" only. Page ids come out in upper case, while chunk names such
// as chPageHeader are found as written. Lines under "-Macros" join the macros of the
// configuration.
constexpr const char* kSiteChunks =
    "<h1>-Page:home,Home page</h1>\r\n"
    "<p>Welcome</p>\r\n"
    "\r\n"
    "<hr><!-- **** -->\r\n"
    "<h1>-Chunk:chPageHeader</h1>\r\n"
    "<html>\r\n"
    "<h1>-Macros</h1>\r\n"
    "mcFooter=Bye\r\n";

// Two pages in one file, declared with SEQUENCE.ON in kConfig. Besides the page entries, the load
// writes sequence defaults such as [NEWS1.Defaults] back to the configuration.
constexpr const char* kNewsChunks =
    "<h1>-Page:news1,First news</h1>\r\n"
    "one\r\n"
    "<h1>-Page:news2,Second news</h1>\r\n"
    "two\r\n";

TEST_F(WebBasicAppTest, LoadsConfigurationAndChunkFilesIntoTheLists) {
  WriteConfig(kConfig);
  tree_.write("app/chunks/site.htm", kSiteChunks);
  tree_.write("app/chunks/news.htm", kNewsChunks);
  TWebBasicApp& app = LoadApp();

  const std::string chunkDir = tree_.path("app/chunks/");
  // HomePage stands in two sections, and the one under the class name TWebBasicApp is taken over
  // the one under TWebApp, so NOT_READ never shows. The later tests have only [TWebApp.Defaults],
  // and there its values are used.
  EXPECT_EQ(app.Defaults()->ValueOf("HomePage"), "HOME") << "the class's own section wins";
  EXPECT_EQ(app.Defaults()->ValueOf("ChunkDir"), chunkDir);
  // The configured "Oui" is not taken over. The value read back is the built-in pair, the same one
  // the bad-input test finds with no setting at all.
  EXPECT_EQ(app.Defaults()->ValueOf("YesNoString"), "Yes,No");
  // No ExportDir is configured, so the temporary directory is filled in, with a closing slash.
  EXPECT_EQ(app.Defaults()->ValueOf("ExportDir"), TemporaryDirectory() + "/");
  EXPECT_EQ(app.Defaults()->ValueOf("MacroPageBegin"), "<h1>-Page:");
  EXPECT_EQ(app.Defaults()->ValueOf("ShutDown"), "SHUTDOWN");
  EXPECT_EQ(app.AppPath(), tree_.path("app/"));

  // Pages come from both sources and share one form with four fields. "CONTACT=Welcome contact"
  // has no commas, so its text is the description and becomes ",,,Welcome contact"; HOME, NEWS1
  // and NEWS2 come from the page headers in the chunk files.
  EXPECT_EQ(LinesOf(*app.Pages()),
            (Lines{"CONTACT=,,,Welcome contact", "HOME=,,,Home page", "NEWS1=,,,First news",
                   "NEWS2=,,,Second news", "REMOTE=Other0001:SHOP,,,Elsewhere"}));
  EXPECT_EQ(app.ChunkTextOf("HOME"), "<p>Welcome</p>\r\n");
  EXPECT_EQ(app.ChunkTextOf("chPageHeader"), "<html>\r\n");
  EXPECT_EQ(app.Chunks()->ValueOf("SITE"), "site.htm,0,-1") << "the whole file is a chunk";
  EXPECT_EQ(app.Chunks()->ValueOf("NEWS"), "news,0,-1") << "name as written, file found as .htm";
  EXPECT_EQ(app.Chunks()->IndexOfName("GONE"), -1);
  EXPECT_EQ(LinesOf(*app.Macros()), (Lines{"mcFooter=Bye", "mcGreeting=Hello"}));
  // The missing file costs one error line and its own chunk; site and news are loaded all the
  // same.
  EXPECT_EQ(LinesOf(*app.Errors()),
            (Lines{"Chunk-File [" + chunkDir + "missing.htm] does not exist!"}));
  EXPECT_TRUE(app.Pages()->Sorted() && app.Chunks()->Sorted() && app.Defaults()->Sorted());

  const std::string config = test::TempTree::read(ConfigPath());
  EXPECT_NE(config.find("[NEWS1.Defaults]"), std::string::npos)
      << "the sequence defaults went into the writable file";
}

TEST_F(WebBasicAppTest, SetupSpecificSectionsWinWhileTheSetupIsActive) {
  // Replaces the hub file from SetUp before the application reads it.
  WriteHub("SetupId=TEST\r\n");
  WriteConfig(
      "[TWebApp.Macros]\r\nmcMode=plain\r\n[TWebApp.Macros.TEST]\r\nmcMode=test\r\n"
      "[TWebApp.Defaults]\r\nHomePage=HOME\r\nHomePage.TEST=TESTHOME\r\n");
  TWebBasicApp& app = LoadApp();
  // The setup name is attached in two ways: to the section for macros, where [TWebApp.Macros.TEST]
  // wins, and to the key for defaults, where HomePage.TEST supplies the value read as HomePage.
  EXPECT_EQ(LinesOf(*app.Macros()), (Lines{"mcMode=test"}));
  EXPECT_EQ(app.AppDefault("HomePage"), "TESTHOME");
}

// Configuration files are written by people: every fault is one error line
// and the rest of the load goes on.
struct BadInputCase {
  const char* name;
  std::string config;
  std::string chunkFile;  // written as app/site.htm when not empty
  std::string expectedError;
};

TEST_F(WebBasicAppTest, BadInputGivesErrorLinesAndTheLoadGoesOn) {
  // Repeatable noise. The step 131 is odd, so every run of 256 bytes holds each byte value once,
  // including zero, CR and LF; the 4096 bytes repeat that run 16 times.
  const std::string garbage = [] {
    std::string bytes;
    for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 131 + 7) % 256);
    return bytes;
  }();
  // Grows to at least 6 MiB. Each key carries the text length at that moment, which rises with
  // every line, so no key occurs twice.
  const std::string big = [] {
    std::string text = "[Padding]\r\n";
    while (text.size() < (6u << 20)) text += "key" + std::to_string(text.size()) + "=value\r\n";
    return text;
  }();
  const std::string files = "[TWebApp.Files]\r\nsite=site.htm\r\n";
  const std::vector<BadInputCase> cases = {
      {"page line without a value", files + "[TWebApp.Pages]\r\nBROKEN=\r\nlonely\r\n",
       "<h1>-Page:home,Home</h1>\r\nx\r\n", "App [Ostrel0417] Bad page definition [BROKEN]!"},
      {"missing chunk file", "[TWebApp.Files]\r\nsite=nothere.htm\r\n", "",
       "Chunk-File [" + tree_.path("app/") + "nothere.htm] does not exist!"},
      {"chunk of a file id that is not declared", "[TWebApp.Files]\r\nmy site=site.htm\r\n",
       "<h1>-Page:home,Home</h1>\r\nx\r\n",
       "Chunk [MY_SITE] references an undeclared file [site.htm]!"},
      {"binary garbage chunk file", files, garbage, ""},
      {"binary garbage configuration", garbage + files, "<h1>-Page:home,Home</h1>\r\nx\r\n", ""},
      {"configuration of several megabytes", big + files, "<h1>-Page:home,Home</h1>\r\nx\r\n", ""},
      {"illegal macro line", files, "<h1>-Macros</h1>\r\nnot a macro\r\n",
       "Macro [not a macro] illegal format; " + tree_.path("app/") + "site.htm Line: 2"},
  };
  for (const BadInputCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    // Clears the chunk file of the case before, which would otherwise stand in for one that is
    // meant to be missing. Removing a file that does not exist is no error here.
    std::filesystem::remove(tree_.path("app/site.htm"));
    if (!c.chunkFile.empty()) tree_.write("app/site.htm", c.chunkFile);
    TWebBasicApp& app = LoadApp();
    EXPECT_TRUE(app.IsUpdated());
    if (!c.expectedError.empty()) {
      EXPECT_TRUE(Contains(*app.Errors(), c.expectedError))
          << ::testing::PrintToString(LinesOf(*app.Errors()));
    }
    EXPECT_EQ(app.Defaults()->ValueOf("YesNoString"), "Yes,No") << "defaults still applied";
  }
}

TEST_F(WebBasicAppTest, MissingConfigurationFileIsNoErrorAndIsNotCreated) {
  TWebBasicApp& app = LoadApp();
  EXPECT_TRUE(app.Errors()->Empty());
  EXPECT_TRUE(app.Pages()->Empty());
  // Built-in defaults are filled in even though there was no file to read.
  EXPECT_EQ(app.Defaults()->ValueOf("ImportPageHeader"), "chPageHeader");
  // SetUp makes only the app directory. Loading must not leave an empty configuration file there
  // as a side effect.
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
}

TEST_F(WebBasicAppTest, AppIdWithoutConfigurationFileCountsAsLoaded) {
  TWebBasicApp& app = MakeApp();
  // The hub has no setups line for this id. The update still reports success, but the application
  // gives the id up, and URLs stop carrying one.
  app.SetTheAppID("Unknown9999");
  EXPECT_TRUE(app.Update());
  EXPECT_EQ(app.TheAppID(), "");
  EXPECT_FALSE(app.CgiUseAppId());
  EXPECT_EQ(app.MenuCaption(), "(none)");
}

TEST_F(WebBasicAppTest, ReadOnlyConfigurationIsNeverWritten) {
  WriteConfig("[TWebApp.Files]\r\nnews=news.htm,SEQUENCE.ON\r\n");
  tree_.write("app/news.htm", kNewsChunks);
  // The same SEQUENCE.ON entry makes the load write sequence defaults when the file is writable,
  // so an unchanged file shows that the read-only mode was respected. Both pages must still be
  // listed.
  ASSERT_EQ(chmod(ConfigPath().c_str(), 0444), 0);
  const std::string before = test::TempTree::read(ConfigPath());
  TWebBasicApp& app = LoadApp();
  EXPECT_EQ(app.Pages()->Count(), 2);
  EXPECT_EQ(test::TempTree::read(ConfigPath()), before);
  chmod(ConfigPath().c_str(), 0644);
}

TEST_F(WebBasicAppTest, PathDefaultsResolveAgainstTheApplicationDirectory) {
  struct Case {
    const char* chunkDir;
    const char* exportDir;
    std::string expectedChunkDir;
    std::string expectedExportDir;
  };
  // A relative ChunkDir is joined to the application directory, and an empty one becomes that
  // directory. A relative ExportDir is not joined: "export" gives the temporary directory. Rooted
  // paths are kept and closed with the separator they already use, so "C:\\site" ends in a
  // backslash and "/var/export" in a slash.
  const std::vector<Case> cases = {
      {"chunks", "export", tree_.path("app/chunks/"), TemporaryDirectory() + "/"},
      {"C:\\site", "C:\\export", "C:\\site\\", "C:\\export\\"},
      {"\\srv\\site", "\\srv\\out", "\\srv\\site\\", "\\srv\\out\\"},
      {"", "/var/export", tree_.path("app/"), "/var/export/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunkDir);
    WriteConfig(std::string("[TWebApp.Defaults]\r\nChunkDir=") + c.chunkDir +
                "\r\nExportDir=" + c.exportDir + "\r\n");
    TWebBasicApp& app = LoadApp();
    EXPECT_EQ(app.Defaults()->ValueOf("ChunkDir"), c.expectedChunkDir);
    EXPECT_EQ(app.Defaults()->ValueOf("ExportDir"), c.expectedExportDir);
    // BrandDir is not configured in any case and follows the resolved ExportDir.
    EXPECT_EQ(app.Defaults()->ValueOf("BrandDir"), c.expectedExportDir);
  }
}

TEST_F(WebBasicAppTest, PageFlagsSetPrologueTypeAndMode) {
  struct Case {
    const char* flags;
    TWebPrologue prologue;
    TWebPageType type;
    TWebPageMode mode;
  };
  // Flags are read without regard to case, and among flags that set the same thing the last one
  // wins: "skip html" ends as proHTML, and in "AUTH OPEN EXP DYN" the second and fourth words undo
  // the first and third. A setting no flag mentions is expected as proHTML, wpOpen or pmDynamic.
  const std::vector<Case> cases = {
      {"HTML AUTH EXP", TWebPrologue::proHTML, TWebPageType::wpAuthenticated,
       TWebPageMode::pmExport},
      {"skip html", TWebPrologue::proHTML, TWebPageType::wpOpen, TWebPageMode::pmDynamic},
      {"SKIP", TWebPrologue::proSkip, TWebPageType::wpOpen, TWebPageMode::pmDynamic},
      {"VRML SSI", TWebPrologue::proWebSiteSSI, TWebPageType::wpOpen, TWebPageMode::pmDynamic},
      {"AUTH OPEN EXP DYN", TWebPrologue::proHTML, TWebPageType::wpOpen, TWebPageMode::pmDynamic},
  };
  std::string pages = "[TWebApp.Pages]\r\n";
  // The flags are the third field of a page line, for example "P0=,,HTML AUTH EXP,Page".
  for (size_t i = 0; i < cases.size(); ++i)
    pages += "P" + std::to_string(i) + "=,," + cases[i].flags + ",Page\r\n";
  WriteConfig(pages);
  TWebBasicApp& app = LoadApp();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].flags);
    // Selecting the page creates its component and applies the flags, so the values are read from
    // CurrentPage and not from the list.
    app.SetPageID("P" + std::to_string(i));
    TWebPageInterface* page = app.CurrentPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Prologue(), cases[i].prologue);
    EXPECT_EQ(page->PageType(), cases[i].type);
    EXPECT_EQ(page->PageMode(), cases[i].mode);
  }
}

TEST_F(WebBasicAppTest, PageSelectionNormalisesIdsAndKeepsWhatFollowsTheDot) {
  WriteConfig(
      "[TWebApp.Pages]\r\nMY_PAGE=,,,Mine\r\nHOME=,,,Home\r\n"
      "REMOTE=Other0001:SHOP,,,Elsewhere\r\nSELF=Ostrel0417:SELF,,,Here\r\n");
  TWebBasicApp& app = LoadApp();
  int selections = 0;
  app.OnSetPageID.Bind([&](TComponent*) { ++selections; }, "Count");

  // The text from "=" on is dropped, the blank becomes an underscore and the rest goes to upper
  // case, which gives MY_PAGE.
  app.SetPageID("my page=ignored");
  EXPECT_EQ(app.ThePageID(), "MY_PAGE");
  EXPECT_EQ(app.GetPageID(), "MY_PAGE");
  ASSERT_NE(app.CurrentPage(), nullptr);
  // Kept so that a later selection of MY_PAGE can be shown to return this same component and not a
  // second one.
  TComponent* myPage = &app.CurrentPage()->PageComponent();
  EXPECT_EQ(myPage->Name(), "OSTREL0417_MY_PAGE");
  EXPECT_EQ(myPage->Tag(), TWebBasicApp::kRunTimePageTag);
  EXPECT_EQ(myPage->ComponentIndex() + 1, app.ComponentIndex()) << "moved before the app";
  // The list entry holds the address of the open page as its object number, so the entry must not
  // outlive the page; UnUpdate below drops both.
  EXPECT_EQ(app.Pages()->Objects(app.Pages()->IndexOfName("MY_PAGE")),
            reinterpret_cast<intptr_t>(myPage));

  // ThePageID is the bare page used for the lookup, while GetPageID keeps the part after the dot,
  // also in upper case.
  app.SetPageID("home.print");
  EXPECT_EQ(app.ThePageID(), "HOME");
  EXPECT_EQ(app.GetPageID(), "HOME.PRINT");

  app.SetPageID("MY_PAGE");
  EXPECT_EQ(&app.CurrentPage()->PageComponent(), myPage) << "the open page is found again";

  app.SetPageID("SELF");
  EXPECT_NE(app.CurrentPage(), nullptr) << "a destination of this AppID is served here";
  app.SetPageID("REMOTE");
  EXPECT_EQ(app.CurrentPage(), nullptr) << "another AppID's page has no component here";
  app.SetPageID("NOSUCH");
  EXPECT_EQ(app.CurrentPage(), nullptr);
  EXPECT_EQ(app.GetPageID(), "");
  // "do" is not in the page list, yet GetPageID returns it in upper case, whereas the unknown
  // NOSUCH just before left it empty.
  app.SetPageID("do");
  EXPECT_EQ(app.GetPageID(), "DO");
  // Seven ids were selected but only four events are counted. That fits "my page", "home.print",
  // MY_PAGE and SELF; REMOTE, NOSUCH and "do" bring up no listed page of this application.
  EXPECT_EQ(selections, 4);

  app.UnUpdate();
  EXPECT_EQ(module_->FindComponent("OSTREL0417_MY_PAGE"), nullptr)
      << "run-time pages go with the configuration";
  EXPECT_TRUE(app.Pages()->Empty());
}

TEST_F(WebBasicAppTest, PagesPreCreateMakesThePagesOfTheTagMask) {
  // The first field is the tag mask. ALL leaves it empty and is made for any tag; MASKED asks for
  // 4, which the tag 1 set below does not meet.
  WriteConfig("[TWebApp.Pages]\r\nALL=,,,Every app\r\nMASKED=4,,,Only tag 4\r\n");
  TWebBasicApp& app = MakeApp();
  // Both settings have to be in place before Update, because the pages are made during the load.
  app.SetPagesPreCreate(true);
  app.SetTag(1);
  ASSERT_TRUE(app.Update());
  EXPECT_NE(module_->FindComponent("OSTREL0417_ALL"), nullptr);
  EXPECT_EQ(module_->FindComponent("OSTREL0417_MASKED"), nullptr);
  EXPECT_EQ(app.CurrentPage(), nullptr) << "the load ends without a current page";
}

TEST_F(WebBasicAppTest, SetAppIdToAnotherAppFreesItsPagesAndDropsTheLoad) {
  WriteConfig("[TWebApp.Pages]\r\nHOME=,,,Home\r\n");
  TWebBasicApp& app = LoadApp();
  app.SetPageID("HOME");
  ASSERT_NE(module_->FindComponent("OSTREL0417_HOME"), nullptr);
  // The part after the dot is not compared, and neither is case, so this counts as the AppID
  // already loaded and the open page stays.
  app.SetAppID("ostrel0417.999");
  EXPECT_TRUE(app.IsUpdated()) << "the same AppID in other case changes nothing";
  // A different AppID ends the load: the run-time page is freed at once, and the application needs
  // another Update before it has pages again.
  app.SetAppID("Other0001.1");
  EXPECT_EQ(app.TheAppID(), "Other0001");
  EXPECT_FALSE(app.IsUpdated());
  EXPECT_EQ(module_->FindComponent("OSTREL0417_HOME"), nullptr);
}

TEST_F(WebBasicAppTest, RunnerUrlsOfStaticPagesComeFromTheHubValues) {
  WriteConfig("[TWebApp.Defaults]\r\nHomePage=HOME\r\n");
  TWebBasicApp& app = LoadApp();
  // Without a live page the address is put together from the hub file: CgiHttp loses its closing
  // slash, then come CgiPath "/cgi-bin" and Runner "tralvo-runner".
  app.SetDynamicPage(false);
  const std::string appId = std::string(kAppId) + "." + app.ApplicationHandle();
  EXPECT_EQ(app.GetAppID(), appId);
  EXPECT_EQ(app.CgiExe(), "tralvo-runner");
  EXPECT_EQ(app.CgiHTTP(), "http://example.test");
  EXPECT_EQ(app.CgiCaller(), "http://example.test/cgi-bin/tralvo-runner");
  EXPECT_EQ(app.CgiApp(), "http://example.test/cgi-bin/tralvo-runner?" + appId);
  EXPECT_EQ(PublishedCgiApp(app), app.CgiApp());
  const std::string fresh = app.NewSessionUrl();
  // Only the beginning is compared, because the text after the two colons is not fixed by this
  // test. The dash before the AppID is part of a new session's address.
  const std::string expectedStart =
      "http://example.test/cgi-bin/tralvo-runner?-" + appId + ":HOME::";
  EXPECT_EQ(fresh.substr(0, expectedStart.size()), expectedStart) << fresh;

  // With the filter on, the runner path shrinks to "/", and with the handle hidden the AppID
  // stands alone, so the address is just "/Ostrel0417".
  app.SetCgiHideHandle(true);
  app.SetCgiUseFilter(true);
  app.SetURLDivider("/");
  app.SetURLDivider("|");
  EXPECT_EQ(app.URLDivider(), "/") << "only : and / are dividers";
  EXPECT_EQ(app.CgiCaller(), "/");
  EXPECT_EQ(app.CgiApp(), std::string("/") + kAppId);
  EXPECT_EQ(PublishedCgiApp(app), std::string("/") + kAppId);
  EXPECT_EQ(app.NewSessionUrl().substr(0, 37),
            std::string("http://example.test/-") + kAppId + "/HOME:");

  app.SetCgiUseAppId(false);
  EXPECT_EQ(app.GetAppID(), "");
}

TEST_F(WebBasicAppTest, RunnerUrlsOfLivePagesComeFromTheRequest) {
  TWebBasicApp& app = MakeApp();
  TWebServer& server = module_->Create<TWebServer>("WebServer");
  // The published property has to deliver an empty text here, replacing the stale address
  // PublishedCgiApp starts with.
  EXPECT_EQ(PublishedCgiApp(app), "") << "nothing while the application is not updated";
  ASSERT_TRUE(app.Update());
  server.Update();
  // The request is passed as text in INI form, with the key names taken from CgiKeyName. Port 80
  // does not appear in the CgiHTTP value expected below.
  server.ReadRequestText(
      std::string("[CGI]\r\n") + std::string(CgiKeyName(TCgiKey::ExecutablePath)) +
      "=/cgi-bin/tralvo.exe\r\n" + std::string(CgiKeyName(TCgiKey::ServerName)) +
      "=www.example.test\r\n" + std::string(CgiKeyName(TCgiKey::ServerPort)) + "=80\r\n");
  ASSERT_TRUE(server.IsUpdated());
  EXPECT_EQ(app.CgiExe(), "tralvo.exe");
  EXPECT_EQ(app.CgiCaller(), "/cgi-bin/tralvo.exe");
  EXPECT_EQ(app.CgiHTTP(), "HTTP://www.example.test");
  // A value set on the application takes the place of the one from the request, and its closing
  // slash is removed.
  app.SetCgiHTTP("https://front.example.test/");
  EXPECT_EQ(app.CgiHTTP(), "https://front.example.test");
  EXPECT_EQ(app.CgiApp(),
            std::string("/cgi-bin/tralvo.exe?") + kAppId + "." + app.ApplicationHandle());
  app.SetCgiUseHandle(false);
  EXPECT_EQ(app.CgiApp(), std::string("/cgi-bin/tralvo.exe?") + kAppId);

  // The script path of the next request, each read after the reader's update.
  struct PathCase {
    const char* path;
    bool filter;
    const char* cgiApp;
  };
  // The handle was switched off above and stays off, so each expected address ends with the bare
  // AppID.
  const std::string id = kAppId;
  // An absolute path with slashes is kept whole. A drive path or a relative one is cut to its file
  // name, so "bin/runner" gives "runner?". Filter mode gives "/" and comes either from the
  // property, as in the second case, or from the path "-filter" by itself.
  for (const PathCase& c :
       {PathCase{"/cgi-bin/next.exe", false, "/cgi-bin/next.exe?"},
        PathCase{"/cgi-bin/next.exe", true, "/"},
        PathCase{"c:\\web\\scripts\\runner.exe", false, "runner.exe?"},
        PathCase{"bin/runner", false, "runner?"}, PathCase{"-filter", false, "/"}}) {
    app.SetCgiUseFilter(c.filter);
    server.ReadRequestText(std::string("[CGI]\r\n") +
                           std::string(CgiKeyName(TCgiKey::ExecutablePath)) + "=" + c.path +
                           "\r\n");
    server.SetIniFileName("\\\\.\\mailslot\\urls-test");
    // The same application and reader serve every case, so after the reader's new update the
    // address must follow the current request and not the one before.
    server.UnUpdate();
    ASSERT_TRUE(server.Update());
    EXPECT_EQ(app.CgiApp(), c.cgiApp + id) << c.path;
    EXPECT_EQ(PublishedCgiApp(app), c.cgiApp + id) << c.path;
    EXPECT_EQ(app.FilterMode(), std::string(c.cgiApp) == "/") << c.path;
  }
}

TEST_F(WebBasicAppTest, StaticGenerationRefusesTargetsOutsideTheExportDirectory) {
  const std::string exportDir = tree_.path("export");
  std::filesystem::create_directories(exportDir);
  // The second field is the output target. "-news" resolves to news.htm in the export directory,
  // "Not for output" means no target, and the other two lead out of that directory, one by parent
  // steps and one by a rooted path.
  WriteConfig("[TWebApp.Defaults]\r\nExportDir=" + exportDir +
              "\r\n[TWebApp.Pages]\r\nNEWS=,-news,,News\r\nESCAPE=,..\\..\\evil.htm,,Out\r\n"
              "ROOTED=,/etc/evil.htm,,Out\r\nNONE=,Not for output,,None\r\n");
  TWebBasicApp& app = LoadApp();
  EXPECT_EQ(app.ExportTargetOf("NEWS"), exportDir + "/news.htm");
  EXPECT_EQ(app.ExportTargetOf("NONE"), "");

  EXPECT_EQ(app.ExportPages(), 2) << "NEWS and NONE; the escaping ones are refused";
  // Returns -1 when no such page component exists, which keeps it apart from 0 for a page that
  // exists but was not exported.
  auto exportsOf = [&](const char* name) {
    auto* page = dynamic_cast<TTestBasicPage*>(module_->FindComponent(name));
    return page != nullptr ? page->exports_ : -1;
  };
  EXPECT_EQ(exportsOf("OSTREL0417_NEWS"), 1);
  // A refused page is not even created, so there is no component to ask.
  EXPECT_EQ(exportsOf("OSTREL0417_ESCAPE"), -1);
  EXPECT_EQ(app.Errors()->Count(), 2);
  EXPECT_NE(app.Errors()->Strings(0).find("Page [ESCAPE] not exported"), std::string::npos);
}

TEST_F(WebBasicAppTest, UploadedFilesAreKeptUnderTheirNewNameInsideTheUploadDirectory) {
  TWebBasicApp& app = MakeApp();
  TWebServer& server = module_->Create<TWebServer>("WebServer");
  ASSERT_TRUE(app.Update());
  server.Update();
  // Each form line gives the stored path in brackets, the size, the content type and the client's
  // file name. The kept file changes its prefix from "ws" to "zn", so ws1234.tmp becomes
  // zn1234.tmp, and the list entry is keyed by the new path.
  const std::string upload = tree_.write("tmp/ws1234.tmp", "data");
  const std::string outside = tree_.write("app/ws9.tmp", "secret");
  server.ReadRequestText("[Form File]\r\nphoto=[" + upload + "] 4 image/png [me.png]\r\n" +
                         "other=[" + outside + "] 6 text/plain [x.txt]\r\n");
  app.RegisterUploadedFiles();
  const std::string kept = tree_.path("tmp/zn1234.tmp");
  EXPECT_EQ(LinesOf(*app.UploadedFiles()), (Lines{kept + "=0,4,image/png,me.png,FALSE"}));
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(std::filesystem::exists(outside)) << "a file outside is left where it is";
  // The refused file is reported with one error line and does not appear in UploadedFiles.
  EXPECT_EQ(app.Errors()->Count(), 1);
}

TEST_F(WebBasicAppTest, WebRobotSessionComesFromItsIniFile) {
  const std::string robot = tree_.write("robot.ini", "[Robot]\r\nWebRobotSession=4711\r\n");
  // The defaults name only the file and the section; the number itself is read from that second
  // INI file during the load.
  WriteConfig("[TWebApp.Defaults]\r\nWebRobotIniFileName=" + robot +
              "\r\nWebRobotIniSection=Robot\r\n");
  TWebBasicApp& app = LoadApp();
  EXPECT_EQ(app.WebRobotSession(), 4711);
  // Knowing the robot's session number does not by itself make the current session a robot
  // session.
  EXPECT_FALSE(app.IsRobotSession());
}

TEST_F(WebBasicAppTest, LayerOperationsOfHigherLayersRaiseHere) {
  TWebBasicApp& app = MakeApp();
  // These operations exist on the application, but at this layer each call raises an exception
  // instead of quietly doing nothing.
  EXPECT_THROW(app.GetHttpValue("x"), Exception);
  EXPECT_THROW(app.WriteBack("x"), Exception);
  EXPECT_THROW(app.WriteBuffer("x"), Exception);
  EXPECT_EQ(app.VerbText(0), "Pick AppID|8|_PICK");
  EXPECT_EQ(app.VerbText(10), "Export Pages|8|_GENALL");
  app.RunVerb(1);  // headless editor: nothing opens, nothing fails
  // No Update is called in this test, so an application can be the current one without a loaded
  // configuration.
  EXPECT_EQ(CurrentWebApp(), &app);
}

}  // namespace
}  // namespace tralvo
