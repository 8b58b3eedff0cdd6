/*
 * Checks the life of a web action: how it finds its application, when saved state is applied, how
 * running it treats parameters, errors and events, and how the action classes are registered. The
 * fixture builds a core module from temporary ini files but leaves out the application, so a test
 * can look at an action before and after MakeApp supplies one. Assigned state waits as pending
 * text until the next update or execution applies it, so the order of these calls is what most
 * checks turn on.
 */
#include "components/weblink.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "base/TWebException.h"
#include "core/WebBase.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

// An action whose state is a text it remembers; it records every state applied.
class TStateAction : public TWebAction {
 public:
  using TWebAction::TWebAction;
  // The base method is called first because it fires OnSetState; leaving it out would silence that
  // event for this class.
  void SetState(const std::string& state) override {
    TWebAction::SetState(state);
    applied.push_back(state);
    state_ = state;
  }
  std::string GetState() const override { return state_; }

  // Holds each state in the order applied, so a test can tell one application from two, which the
  // current state alone would not show.
  std::vector<std::string> applied;

 private:
  std::string state_;
};

// A core module: hub information, configuration link, request reader,
// response output and an application object with a configuration.
class WebActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    RegisterActionClasses();
    // The lock settings are shared by the whole process. The old ones are kept for TearDown, and
    // short waits keep a blocked file from holding up the tests.
    previousLock_ = IniLinkLockSettings();
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    std::filesystem::create_directories(tree_.path("sessions"));
    tree_.write("app/app.ini", "[TWebApp.Pages]\r\nHOME=,,,Home\r\n");
    // The hub file maps the application ID to its directory, its ini file and its class. MakeApp
    // sets the same ID, so the two must be changed together.
    tree_.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") +
                                   "/\r\n[WebSetups]\r\nOstrel0417=" + tree_.path("app") +
                                   ",app.ini,,TWebApp\r\n");
    // The registry value leads to the hub file, so it has to be written before the components that
    // rely on it are created.
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("hub/hub.ini"));
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    info_ = &module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
  }
  void TearDown() override {
    // The module goes first, so its components are destroyed while the short lock settings still
    // apply.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
  }

  // Adds server, output and application to the module. Kept apart from SetUp because some tests
  // need an action that has no application yet.
  TWebBasicApp& MakeApp() {
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TWebBasicApp>("WebApp");
    app_->SetTheAppID("Ostrel0417");
    return *app_;
  }

  test::TempTree tree_;
  ComponentPtr<TDataModule> module_;
  // These are plain pointers to components created in the module. They are null until created and
  // must not be used once the module is reset.
  TWebInfo* info_ = nullptr;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TWebBasicApp* app_ = nullptr;
  IniLockSettings previousLock_;
};

TEST_F(WebActionTest, UpdateFailsWithoutApplicationAndLinksTheModulesApplication) {
  TStateAction& action = module_->Create<TStateAction>("Grid1");
  // No application exists in the module yet, so the update reports failure and leaves the link
  // empty instead of raising.
  EXPECT_FALSE(action.Update());
  EXPECT_EQ(action.WebApp(), nullptr);

  TWebBasicApp& app = MakeApp();
  // Refresh tries again after the failed update. The action now finds the application in its own
  // module and takes output, server and hub information from there.
  EXPECT_TRUE(action.Refresh());
  EXPECT_EQ(action.WebApp(), &app);
  EXPECT_TRUE(app.IsUpdated()) << "the action's update brings its application up";
  EXPECT_EQ(action.WebOutput(), output_);
  EXPECT_EQ(action.WebServer(), server_);
  EXPECT_EQ(action.WebInfo(), info_);
  // Actions are found by name whatever the case: grid1 finds Grid1.
  EXPECT_EQ(info_->FindActionComponent("grid1"), &action);
}

TEST_F(WebActionTest, SettingWebAppMovesTheActionJustBeforeAnEarlierApplication) {
  TWebBasicApp& app = MakeApp();
  TStateAction& action = module_->Create<TStateAction>("Grid1");
  // Created later, the action starts behind the application. The check makes sure that the move
  // tested next really has something to do.
  ASSERT_GT(action.ComponentIndex(), app.ComponentIndex());
  action.SetWebApp(&app);
  EXPECT_EQ(action.ComponentIndex() + 1, app.ComponentIndex());
}

TEST_F(WebActionTest, PendingStateIsReadBackAndAppliedOnceByTheNextUpdateOrExecution) {
  MakeApp();
  TStateAction& action = module_->Create<TStateAction>("Grid1");
  // The action is brought up to date first, so the state assigned below has to wait for a refresh
  // or an execution.
  ASSERT_TRUE(action.Update());

  action.SetSaveState("row=4");
  EXPECT_EQ(action.SaveState(), "row=4") << "read back before any update";
  EXPECT_TRUE(action.applied.empty()) << "assigning applies nothing";
  action.Refresh();
  EXPECT_EQ(action.applied, (std::vector<std::string>{"row=4"}));
  EXPECT_FALSE(action.HasPendingState());

  action.SetSaveState("row=9");
  // Execute applies a pending state too, without a Refresh before it. The second Execute finds
  // nothing pending, so the list stays at two entries.
  action.Execute();
  EXPECT_EQ(action.applied, (std::vector<std::string>{"row=4", "row=9"}));
  action.Execute();
  EXPECT_EQ(action.applied.size(), 2u) << "a pending text is applied once";

  // A session without saved state for the action assigns an empty text.
  action.SetSaveState("");
  action.Execute();
  // An empty text counts as nothing to apply. Otherwise it would wipe the row=9 kept from the
  // previous use.
  EXPECT_EQ(action.applied.size(), 2u);
  EXPECT_EQ(action.SaveState(), "row=9") << "the state of the previous use stays";
}

TEST_F(WebActionTest, SetStateFiresOnSetState) {
  MakeApp();
  TWebAction& action = module_->Create<TWebAction>("Plain1");
  int fired = 0;
  action.OnSetState.Bind([&fired](TComponent*) { ++fired; }, "Plain1SetState");
  action.SetSaveState("x");
  // The update applies the pending text through SetState, and that fires the event exactly once.
  action.Update();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(action.SaveState(), "") << "the base action has no state of its own";
}

TEST_F(WebActionTest, SavedStatesCollectPendingTextsAndCurrentStates) {
  MakeApp();
  TStateAction& applied = module_->Create<TStateAction>("Applied1");
  TStateAction& waiting = module_->Create<TStateAction>("Waiting1");
  module_->Create<TWebActionNoSaveState>("NoState1");
  applied.SetSaveState("page=2");
  applied.Update();
  waiting.SetSaveState("page=7");

  // The list uses one rule per action: the current state if the pending text has been applied,
  // otherwise the pending text itself, so a state is not lost when its action was never used.
  const TWebStateList& states = *info_->WebOpenActions();
  EXPECT_EQ(states.ValueOf("Applied1"), "page=2");
  EXPECT_EQ(states.ValueOf("Waiting1"), "page=7") << "never applied: the pending text";
  EXPECT_LT(states.IndexOfName("NoState1"), 0) << "actions without state keep none";
}

TEST_F(WebActionTest, ExecuteClearsHtmlParamAlsoWhenTheActionRaises) {
  MakeApp();
  TWebActionNoSaveState& action = module_->Create<TWebActionNoSaveState>("Menu1");
  std::string seen;
  bool activeInside = false;
  // The handler notes the parameter and the active flag while the action runs, since both are
  // reset by the time Execute returns.
  action.OnExecute.Bind(
      [&](TComponent*) {
        seen = action.HtmlParam();
        activeInside = action.Active();
      },
      "Menu1Execute");
  action.SetHtmlParam("a|b");
  action.Execute();
  EXPECT_EQ(seen, "a|b");
  EXPECT_TRUE(activeInside);
  EXPECT_FALSE(action.Active());
  EXPECT_EQ(action.HtmlParam(), "");

  // Binding again replaces the first handler. The parameter must be cleared on this path too, or
  // the next run would see the text of the failed one.
  action.OnExecute.Bind([](TComponent*) { throw TWebException("bad call"); }, "Menu1Execute");
  action.SetHtmlParam("c");
  EXPECT_THROW(action.Execute(), TWebException);
  EXPECT_EQ(action.HtmlParam(), "");
}

TEST_F(WebActionTest, AddActionErrorPrefixesTheActionName) {
  struct Case {
    const char* text;
    // The prefix is the action's name, a full stop and a space. A text that already begins with a
    // space does not get a second one, but a lone space is kept behind the prefix, which gives the
    // two spaces in the third case.
    const char* line;
  } cases[] = {
      {"no rows", "Grid1. no rows"},
      {" no rows", "Grid1. no rows"},
      {" ", "Grid1.  "},
      {"", "Grid1. "},
  };
  TWebActionNoSaveState& action = module_->Create<TWebActionNoSaveState>("Grid1");
  action.AddActionError("lost");  // no application: nowhere to go, no failure
  TWebBasicApp& app = MakeApp();
  action.SetWebApp(&app);
  for (const Case& c : cases) {
    // Cleared in each round so that entry 0 is the line from the current case.
    app.Errors()->Clear();
    action.AddActionError(c.text);
    ASSERT_EQ(app.Errors()->Count(), 1);
    EXPECT_EQ((*app.Errors())[0], c.line) << '"' << c.text << '"';
  }
}

TEST_F(WebActionTest, DesktopTestRunsOnceAgainstTheSampleAndRestoresOutputAndServer) {
  tree_.write("sample.ini",
              "[CGI]\r\nRequest Method=GET\r\n[System]\r\n[Form Literal]\r\n"
              "[Accept]\r\n[Extra Headers]\r\n");
  TWebBasicApp& app = MakeApp();
  TWebActionNoSaveState& action = module_->Create<TWebActionNoSaveState>("Scan1");
  ASSERT_TRUE(action.Update());
  // The hub value InputSample tells the desktop test which request file to read in place of a live
  // request.
  info_->WriteHubValue("InputSample", tree_.path("sample.ini"));
  output_->SetOutputFile(tree_.path("before.htm"));
  // The output file and method are set to values the test run does not use, so the checks after it
  // can tell whether they were put back.
  output_->SetShowOutput(TWebOutputMethods::outQuick);

  // The settings only differ while the action is running, so the handler copies them here for the
  // checks afterwards.
  struct Seen {
    TWebOutputMethods show;
    TWebPrologue prologue;
    bool showInput;
    std::string serverFile;
  } seen{};
  int runs = 0;
  action.OnExecute.Bind(
      [&](TComponent*) {
        ++runs;
        seen = {output_->ShowOutput(), output_->Prologue(), server_->ShowInput(),
                server_->IniFileName()};
        output_->Send("tested");
      },
      "Scan1Execute");

  action.RunVerb(action.FindVerb("Test"));

  EXPECT_EQ(runs, 1);
  EXPECT_EQ(seen.show, TWebOutputMethods::outMemo);
  EXPECT_EQ(seen.prologue, TWebPrologue::proSkip);
  EXPECT_TRUE(seen.showInput);
  EXPECT_EQ(seen.serverFile, tree_.path("sample.ini"));
  // Output method, prologue and the server's input display are back to what they were before the
  // run.
  EXPECT_EQ(output_->ShowOutput(), TWebOutputMethods::outQuick);
  EXPECT_EQ(output_->Prologue(), TWebPrologue::proHTML);
  EXPECT_FALSE(output_->Active()) << "the test's response is delivered";
  EXPECT_FALSE(server_->ShowInput());
  EXPECT_NE(output_->StoredOutputFile(), tree_.path("before.htm"))
      << "the test never writes into the previous response file";
  EXPECT_EQ(app.ThePageID(), "");
}

TEST(ActionClasses, RegisteredByNameWithTheHubInformationsClassNames) {
  RegisterActionClasses();
  RegisterActionClasses();  // a second call is harmless
  for (const char* name : {"TWebActionNoSaveState", "TWebAction"}) {
    const ClassInfo* info = ComponentClasses().Find(name);
    ASSERT_NE(info, nullptr) << name;
    // The classes must be creatable by name, not merely known, so that a component can be built
    // from its class name.
    EXPECT_TRUE(info->CanCreate()) << name;
  }
  // The stateless action is the base class and TWebAction builds on it, so code that looks for the
  // base name finds both.
  EXPECT_TRUE(ClassChainHas(TWebAction::StaticClass(), "TWebActionNoSaveState"));
  const PropertyInfo* saveState = TWebAction::StaticClass().FindProperty("SaveState");
  ASSERT_NE(saveState, nullptr);
  // SaveState can be looked up as a property but is not marked as stored: it belongs to a session
  // and not to the component's saved setup.
  EXPECT_FALSE(saveState->stored);
}

}  // namespace
}  // namespace tralvo
