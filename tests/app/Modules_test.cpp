// The data modules in-process: components and settings as the module is
// read, the handlers of the configuration load, suspend and resume marks,
// "NoHub", the start-up end, and the event extension lists.
#include <gtest/gtest.h>

#include "TfmTralvoMainForm.h"
#include "app/AppSite.h"
#include "base/Exception.h"
#include "base/IniLink.h"
#include "base/webinifl.h"
#include "core/dmKWApp.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/webcall.h"
#include "macros/znwebapp.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "production/WebSend.h"
#include "server/htmlsend.h"
#include "server/webserv.h"

namespace tralvo::test {
namespace {

// Gives each test its own site, window and module. The application object, the hub link setting
// and the process arguments belong to the whole process, so SetUp and TearDown bring them back to
// a known state.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    // There is one application object for all tests, so a Terminate() from an earlier one would
    // still be in force.
    TApplication::Instance().ResetTerminated();
    WriteSite(tree_);
    window_ = MakeComponent<TfmTralvoMainForm>();
  }
  void TearDown() override {
    // The module goes first because its handlers write the window's caption.
    module_.reset();
    window_.reset();
    SetHubLinkAtStartup(true);
    SetProcessArguments(std::vector<std::string>{});
    TApplication::Instance().ResetTerminated();
    // Handles messages that are still waiting now, rather than during the next test.
    TApplication::Instance().ProcessMessages();
  }

  // The entry sequence up to the start-up end, without the hub link.
  TWebOutputApp& Start(bool finish = true) {
    // Must precede the creation of the module, which takes up this setting while it is read.
    SetHubLinkAtStartup(false);
    module_ = CreateTralvoAppModule();
    TWebOutputApp& app = *module_->znWebApp();
    // The id selects what Refresh() loads: here the Ostrel0417 entry that WriteSite put into the
    // hub file.
    app.SetAppID(kSiteAppId);
    app.Refresh();
    // With false, the module is loaded but its start-up is left open, so that a test can watch
    // FinishStartup() itself.
    if (finish) module_->FinishStartup();
    return app;
  }

  TempTree tree_;
  ComponentPtr<TfmTralvoMainForm> window_;
  ComponentPtr<TdmTralvoApp> module_;
};

// Creates the module without Start(), because the settings are checked as they stand before an id
// is set and a configuration loaded.
TEST_F(ModulesTest, ComponentsComeInTableOrderWithTheirSettings) {
  SetHubLinkAtStartup(false);
  module_ = CreateTralvoAppModule();
  std::vector<std::string> names;
  for (int i = 0; i < module_->ComponentCount(); ++i)
    names.push_back(module_->Components(i)->Name());
  const std::vector<std::string> expected{"WebInfo", "Browser",        "WebAppOutput", "WebServer",
                                          "IniLink", "WebCommandLine", "kwSession0",   "znWebApp"};
  // Comparing the whole list makes an added, missing or moved component fail, not just a renamed
  // one.
  EXPECT_EQ(names, expected);

  // Read and updated on load, except the application object.
  EXPECT_TRUE(module_->WebInfo()->IsUpdated());
  EXPECT_TRUE(module_->WebServer()->IsUpdated());
  EXPECT_TRUE(module_->WebAppOutput()->IsUpdated());
  TWebOutputApp& app = *module_->znWebApp();
  // The empty option set holds no qkUpdateOnLoad, in keeping with an object that waits for its id
  // and an explicit Refresh().
  EXPECT_FALSE(app.IsUpdated());
  EXPECT_TRUE(app.qkOptions().Empty());
  EXPECT_TRUE(app.CheckSurferIP());
  EXPECT_TRUE(app.CheckBrowser());
  EXPECT_EQ(app.URLDivider(), ":");
  EXPECT_EQ(app.SessionEndWith(), TSessionEndWith::seSave);
  // Comparing handler names shows which handler is bound without firing the event.
  EXPECT_EQ(app.OnUpdate.HandlerName(), "WebAppUpdate");
  EXPECT_EQ(app.OnBadIP.HandlerName(), "WebAppBadIP");

  TWebIniFileLink& iniLink = *module_->IniLink();
  EXPECT_EQ(iniLink.FileType(), TNameType::ftNamed);
  EXPECT_EQ(iniLink.FileLocation(), TFileLocation::flNamed);
  EXPECT_EQ(iniLink.Section(), "TRALVO");

  TWebCommandLine& commandLine = *module_->WebCommandLine();
  // The module's component has also become the one that CurrentCommandLine() returns to the rest
  // of the program.
  EXPECT_EQ(CurrentCommandLine(), &commandLine);
  EXPECT_EQ(commandLine.WebApp(), &app);
  EXPECT_EQ(commandLine.WebOutput(), module_->WebAppOutput());
  EXPECT_EQ(commandLine.WebServer(), module_->WebServer());
  EXPECT_EQ(commandLine.OnBadPageId.HandlerName(), "WebCommandLineBadPageId");
  EXPECT_FALSE(commandLine.UseTralvo()) << "the hub link was held back";
  EXPECT_EQ(module_->WebAppOutput()->Prologue(), TWebPrologue::proHTML);
  EXPECT_EQ(module_->WebServer()->ExcludeNameStem(), "_");
}

TEST_F(ModulesTest, ConfigurationLoadNamesTheWindowAndFinishStartupRunsOnce) {
  TWebOutputApp& app = Start(false);
  ASSERT_TRUE(app.IsUpdated());
  const std::string pid = TWebRunnerBuiltIns::WindowHandleText();
  // With the handle text 4711 and a program file named app, the title is "Ostrel0417.4711: app
  // [4711]".
  const std::string title = std::string(kSiteAppId) + "." + pid + ": " +
                            ExtractFileName(ProgramPath()) + " [" + pid + "]";
  EXPECT_EQ(TApplication::Instance().Title(), title);
  EXPECT_EQ(window_->Caption(), title);
  EXPECT_TRUE(app.HtmlUnchanged() == false) << "step 7 is the program's, not the module's";

  EXPECT_FALSE(module_->StartupDone());
  // The sync mode serves as a probe. FinishStartup() sets synSync, so putting synMessage in
  // beforehand shows whether a call did its work: the first call changes it back, the second
  // leaves it alone although it also returns true.
  module_->WebCommandLine()->SetSyncMode(TWebCallSyncMode::synMessage);
  EXPECT_TRUE(module_->FinishStartup());
  EXPECT_TRUE(module_->StartupDone());
  EXPECT_EQ(module_->WebCommandLine()->SyncMode(), TWebCallSyncMode::synSync);
  EXPECT_TRUE(module_->WebCommandLine()->Active());
  module_->WebCommandLine()->SetSyncMode(TWebCallSyncMode::synMessage);
  EXPECT_TRUE(module_->FinishStartup());
  EXPECT_EQ(module_->WebCommandLine()->SyncMode(), TWebCallSyncMode::synMessage)
      << "the second call changes nothing";

  // Dropping the configuration deactivates the command line.
  app.UnUpdate();
  EXPECT_FALSE(module_->WebCommandLine()->Active());
}

// Start() leaves the command line active, so the first SetActive(false) is a real suspension and
// the caption taken before it carries no mark.
TEST_F(ModulesTest, SuspendAndResumeMarkCaptionAndTitle) {
  Start();
  TWebCommandLine& commandLine = *module_->WebCommandLine();
  const std::string before = window_->Caption();
  const std::string title = TApplication::Instance().Title();

  commandLine.SetActive(false);
  EXPECT_TRUE(window_->Caption().starts_with(before + " -- SUSPENDED ")) << window_->Caption();
  commandLine.SetActive(false);
  // Each mark " -- SUSPENDED " brings two hyphens, so two marks add four. Counting from the
  // earlier caption allows for hyphens in the program's name; the text after the mark must hold
  // none.
  EXPECT_EQ(std::count(window_->Caption().begin(), window_->Caption().end(), '-'),
            std::count(before.begin(), before.end(), '-') + 4)
      << "twice suspended, twice marked";
  commandLine.SetActive(true);
  EXPECT_EQ(window_->Caption(), before) << "one resume removes both marks";
  EXPECT_EQ(TApplication::Instance().Title(), title);
  commandLine.SetActive(true);
  EXPECT_EQ(window_->Caption(), before) << "a caption without the mark stays";

  // The cut is made at the first mark, so everything from there on goes, however many marks
  // follow.
  EXPECT_EQ(WithoutSuspendedMark("a -- SUSPENDED 1 -- SUSPENDED 2"), "a");
  EXPECT_EQ(WithSuspendedMark("a", "now"), "a -- SUSPENDED now");
}

// The word counts at any position and in any letter case, but it must be the whole argument: a
// leading slash or hyphen, or one more letter, makes it something else.
TEST_F(ModulesTest, NoHubWordTurnsTheLinkOffAfterEveryLoad) {
  const struct {
    std::vector<std::string> arguments;
    bool noHub;
  } cases[] = {
      {{"NoHub"}, true},   {{"x", "NOHUB"}, true}, {{"/NoHub"}, false},
      {{"-NoHub"}, false}, {{"NoHubs"}, false},    {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(HasNoHubWord(c.arguments), c.noHub) << c.arguments.size();

  // With the link started at read time.
  SetProcessArguments(std::vector<std::string>{"nohub"});
  module_ = CreateTralvoAppModule();
  TWebCommandLine& commandLine = *module_->WebCommandLine();
  ASSERT_TRUE(commandLine.UseTralvo());
  TWebOutputApp& app = *module_->znWebApp();
  app.SetAppID(kSiteAppId);
  app.Refresh();
  EXPECT_FALSE(commandLine.UseTralvo());
}

// The result is the last label but one with its dot: a.b.c.d gives "c." and not "b.". A single
// label stands for itself, and an empty name leaves just the dot.
TEST_F(ModulesTest, RefererDomainIsTheMiddleLabel) {
  const struct {
    const char* server;
    const char* domain;
  } cases[] = {
      {"www.example.com", "example."},
      {"localhost", "localhost."},
      {"example.com", "example."},
      {"a.b.c.d", "c."},
      {"", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(RefererDomainOf(c.server), c.domain) << c.server;
}

// A listener with a parameterless method.
struct Listener {
  // Not owned. Several listeners may write to one log, which then shows the order of calls across
  // all of them.
  std::vector<std::string>* log;
  std::string name;
  void Heard() { log->push_back(name); }
  // The plus sign tells this method's entry from that of Heard().
  void Other() { log->push_back(name + "+"); }
};

TEST_F(ModulesTest, ExtensionListsCallTheEarlierHandlerFirstAndPutItBack) {
  Start();
  TWebCommandLine& commandLine = *module_->WebCommandLine();
  std::vector<std::string> log;
  // Bound before the list is made, so that the list finds a handler to call first and to restore
  // later.
  commandLine.OnExecute.Bind(
      [&](TComponent* sender) {
        EXPECT_EQ(sender, &commandLine);
        log.push_back("earlier");
      },
      "Earlier");
  {
    TznMethodList list(&commandLine, "OnExecute");
    Listener a{&log, "a"};
    Listener b{&log, "b"};
    // An entry is a pair of object and method. The first two calls give a, b; adding a's Heard
    // again gives b, a; a's Other is a different pair and makes b, a, a+. The null object is
    // ignored, which leaves three entries.
    list.Add(&a, &Listener::Heard);
    list.Add(&b, &Listener::Heard);
    list.Add(&a, &Listener::Heard);  // moves a to the end
    list.Add(&a, &Listener::Other);
    list.Add<Listener>(nullptr, &Listener::Heard);
    EXPECT_EQ(list.Count(), 3);
    commandLine.OnExecute(&commandLine);
    EXPECT_EQ(log, (std::vector<std::string>{"earlier", "b", "a", "a+"}));
    // The event still reports the earlier handler's name while the list stands in front of it.
    EXPECT_EQ(commandLine.OnExecute.HandlerName(), "Earlier");

    log.clear();
    TApplication::Instance().Terminate();
    commandLine.OnExecute(&commandLine);
    // The earlier handler is silent as well, since it too is called through the list.
    EXPECT_TRUE(log.empty()) << "nothing while the application terminates";
    TApplication::Instance().ResetTerminated();
  }
  log.clear();
  // The list was freed at the end of the block, so only the first handler answers now.
  commandLine.OnExecute(&commandLine);
  EXPECT_EQ(log, std::vector<std::string>{"earlier"}) << "freeing put the handler back";

  // Both constructors have to throw, and FAIL() is reached only when one does not. The second
  // message names the object's class along with the event.
  try {
    TznMethodList missing(nullptr, "OnExecute");
    FAIL();
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "No Object specified for event extension");
  }
  try {
    TznMethodList wrong(&commandLine, "OnNothing");
    FAIL();
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "No OnNothing event on TWebCommandLine");
  }
}

TEST_F(ModulesTest, ModuleListensThroughTheCommandLine) {
  Start();
  std::vector<std::string> log;
  Listener shell{&log, "shell"};
  // Different methods are bound to the two events, so the log shows which one fired: suspending
  // writes "shell" and resuming writes "shell+".
  module_->AddOnSuspend(&shell, &Listener::Heard);
  module_->AddOnResume(&shell, &Listener::Other);
  const std::string caption = window_->Caption();
  module_->WebCommandLine()->SetActive(false);
  module_->WebCommandLine()->SetActive(true);
  EXPECT_EQ(log, (std::vector<std::string>{"shell", "shell+"}));
  EXPECT_EQ(window_->Caption(), caption) << "the module's own handlers still ran";
}

}  // namespace
}  // namespace tralvo::test
