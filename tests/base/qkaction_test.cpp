// Verbs, actions (Execute, Active, Test, status texts) and commands.
#include "base/qkaction.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "BaseTestHelpers.h"
#include "base/InRequest.h"
#include "base/webinifl.h"

namespace tralvo {
namespace {

using test::Probe;

// A command component with published methods, as the framework's are.
class TPinger : public TWebCommand {
 public:
  using TWebCommand::TWebCommand;
  static const ClassInfo& StaticClass() {
    // Ping is bound to the same method as wwwPing, so a call under the bare name would raise
    // pings. That lets a test prove that a name without the prefix is not called.
    static const ClassInfo info = ClassBuilder<TPinger>("TPinger", &TWebCommand::StaticClass())
                                      .Creator()
                                      .Method("wwwPing", &TPinger::wwwPing)
                                      .Method("wwwFail", &TPinger::wwwFail)
                                      .Method("Ping", &TPinger::wwwPing)
                                      .Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
  // Keeps a copy of Command() from inside the call, because the text is cleared once the method
  // has run.
  void wwwPing() {
    ++pings;
    commandDuringCall = Command();
  }
  void wwwFail() { throw std::runtime_error("no route to host"); }
  int pings = 0;
  std::string commandDuringCall;
};

// The request mark lives outside the fixture and silences status texts, so it is cleared before
// and after each test; one left set would make later status checks fail.
class ActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    SetInRequest(false);
  }
  void TearDown() override { SetInRequest(false); }
  // Declared before owner_, so it is destroyed after it: the components go while the temporary
  // tree still exists.
  test::TempTree tree_;
  ComponentPtr<TComponent> owner_ = MakeComponent<TComponent>();
};

TEST_F(ActionTest, VerbListsPutEachClassFirstAndEndWithTheBaseVerbs) {
  auto& plain = owner_->Create<TQkComponent>("Plain");
  auto& action = owner_->Create<TqkAction>("Action");
  auto& iniLink = owner_->Create<TWebIniLink>("Reader");
  auto& fileLink = owner_->Create<TWebIniFileLink>("Link");
  // Three fields parted by '|'. FindVerb and RunVerbByName take the first one, the caption.
  const std::vector<std::string> base = {"Update|4|_UPDATE", "Refresh|2|_REFRESH", "Help|0|_HELP",
                                         "Properties|1|_PROPERTIES"};
  auto verbs = [](const TComponentExtended& c) {
    std::vector<std::string> texts;
    for (int i = 0; i < c.VerbCount(); ++i) texts.push_back(c.VerbText(i));
    return texts;
  };
  EXPECT_EQ(verbs(plain), base);
  std::vector<std::string> expected = base;
  // Each derived class puts its verbs in front of the inherited ones, so the expected list grows
  // at its head: Test before the four base verbs, then the .INI verb before Test.
  expected.insert(expected.begin(), "Test|8|_TEST");
  EXPECT_EQ(verbs(action), expected);
  expected.insert(expected.begin(), "Edit .INI File|8|_INI");
  EXPECT_EQ(verbs(iniLink), expected);
  EXPECT_EQ(verbs(fileLink)[0], "Edit Default INI|8|_DEFAULTS");
  EXPECT_EQ(verbs(fileLink)[1], "Edit Last used INI|8|_INI");
  EXPECT_EQ(verbs(fileLink)[2], "Test|8|_TEST");
  // An index past the end gives an empty text instead of an exception.
  EXPECT_EQ(plain.VerbText(99), "");
}

TEST_F(ActionTest, FindVerbIgnoresCaseAndIsOneHigherOnAnAction) {
  auto& plain = owner_->Create<TQkComponent>("Plain");
  auto& action = owner_->Create<TqkAction>("Action");
  // Update is 0 and Refresh 1 on a plain component. An action has Test at 0, which moves Refresh
  // to 2.
  EXPECT_EQ(plain.FindVerb("refresh"), 1);
  EXPECT_EQ(action.FindVerb("REFRESH"), 2);
  EXPECT_EQ(action.FindVerb("Refresh|2|_REFRESH"), -1) << "only the caption field counts";
  EXPECT_EQ(plain.FindVerb("nothing"), -1);
}

TEST_F(ActionTest, RunVerbByNameRunsTheVerb) {
  auto& probe = owner_->Create<Probe<TqkAction>>("P");
  // The result is the index of the verb that ran, or -1 when no caption matches. Here Test holds
  // 0, so Update is 1.
  EXPECT_EQ(probe.RunVerbByName("update"), 1);
  EXPECT_EQ(probe.steps, 1);
  // The probe is already updated, yet the step count rises to 2: Refresh does not settle for the
  // remembered success.
  EXPECT_EQ(probe.RunVerbByName("Refresh"), 2);
  EXPECT_EQ(probe.steps, 2);
  int executed = 0;
  probe.OnExecute.Bind([&](TComponent*) { ++executed; });
  EXPECT_EQ(probe.RunVerbByName("test"), 0);
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(probe.RunVerbByName("missing"), -1);
}

TEST_F(ActionTest, ExecuteMarksRunningAndFiresAfterExecuteAlsoWhenItRaises) {
  auto& action = owner_->Create<TqkAction>("A");
  std::vector<std::string> events;
  action.OnExecute.Bind(
      [&](TComponent*) { events.push_back(action.Active() ? "execute while active" : "execute"); });
  action.AfterExecute.Bind(
      [&](TComponent*) { events.push_back(action.Active() ? "after while active" : "after"); });
  // Writing true runs the action as Execute does. Active is true during OnExecute and already
  // false again when AfterExecute fires.
  action.SetActive(true);
  EXPECT_EQ(events, (std::vector<std::string>{"execute while active", "after"}));

  // Bind replaces the earlier handler, so the only event left to record is the one from
  // AfterExecute. The exception still reaches the caller after that.
  action.OnExecute.Bind([](TComponent*) { throw std::runtime_error("boom"); });
  events.clear();
  EXPECT_THROW(action.Execute(), std::runtime_error);
  EXPECT_FALSE(action.Active());
  EXPECT_EQ(events, (std::vector<std::string>{"after"}));
}

TEST_F(ActionTest, ActiveWrittenWhileRunningDoesNotReenter) {
  auto& action = owner_->Create<TqkAction>("A");
  int executed = 0;
  action.OnExecute.Bind([&](TComponent*) {
    ++executed;
    // Active is already true here, so the write is ignored; otherwise the handler would call
    // itself without end.
    action.SetActive(true);
  });
  action.Execute();
  EXPECT_EQ(executed, 1);
}

TEST_F(ActionTest, TestRefreshesADeniedCommandAndExecutesIt) {
  auto& command = owner_->Create<Probe<TWebCommand>>("Cmd");
  command.step = [] { return false; };
  // The failing step sets the denial, which would make a plain Update answer false without trying.
  // Writing Test has to get past it through a refresh before it can execute.
  command.Update();
  ASSERT_TRUE(command.HasOption(TqkOption::qkUpdateDenied));
  int executed = 0;
  command.OnExecute.Bind([&](TComponent*) { ++executed; });
  command.step = [] { return true; };
  ASSERT_TRUE(WriteProperty(command, "Test", Value{true}));
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(ReadProperty(command, "Test"), Value{true});

  // Refresh drops the earlier success, so the next write of Test starts from a command that is not
  // updated and whose step still fails.
  command.step = [] { return false; };
  command.Refresh();
  ASSERT_TRUE(WriteProperty(command, "Test", Value{true}));
  EXPECT_EQ(executed, 1) << "still not updated: nothing executed";
}

TEST_F(ActionTest, StatusBarIsLinkedWhenItJoinsTheOwnerAndUnlinkedWhenItGoes) {
  auto& action = owner_->Create<TqkAction>("A");
  auto& quiet = owner_->Create<TqkAction>("Q");
  quiet.SetOption(TqkOption::qkStatusPanel, false);
  // Held as a raw pointer because the test frees it by hand below; owner_ would otherwise free it.
  auto* bar = NewComponent<TStatusBar>(owner_.get());
  EXPECT_EQ(action.StatusBar(), bar);
  EXPECT_EQ(quiet.StatusBar(), nullptr);
  auto& second = owner_->Create<TStatusBar>("Second");
  EXPECT_EQ(action.StatusBar(), bar) << "the first one stays";
  auto& late = owner_->Create<TqkAction>("Late");
  EXPECT_EQ(late.StatusBar(), bar) << "an action made later links the owner's first bar";
  // Freeing the bar must clear the action's pointer to it. The link becomes null and does not move
  // on to the second bar.
  TComponent::Free(bar);
  EXPECT_EQ(action.StatusBar(), nullptr);
  (void)second;
}

TEST_F(ActionTest, StatusTextsFollowTheOptionsAndTheRequestMark) {
  auto& action = owner_->Create<Probe<TqkAction>>("Worker");
  auto& bar = owner_->Create<TStatusBar>("Bar");
  action.Update();
  EXPECT_EQ(bar.SimpleText(), "Updated");
  // Emptied first, so that the "Updated" checked next must have been written again and is not left
  // over.
  action.SetStatus("");
  action.Update();
  EXPECT_EQ(bar.SimpleText(), "Updated") << "an updated action says so again";
  action.step = [&] {
    // Checked inside the step because this text stands only while the step runs; the outcome
    // replaces it afterwards.
    EXPECT_EQ(bar.SimpleText(), "Updating Worker");
    return false;
  };
  action.Refresh();
  EXPECT_EQ(bar.SimpleText(), "Not Updated");

  struct Case {
    const char* why;
    std::function<void()> arrange;
  };
  const Case silent[] = {
      {"qkQuiet", [&] { action.SetOption(TqkOption::qkQuiet, true); }},
      {"no qkStatusPanel", [&] { action.SetOption(TqkOption::qkStatusPanel, false); }},
      {"in a request", [] { SetInRequest(true); }},
  };
  for (const Case& c : silent) {
    // Resets the options and the request mark for each row, so that its own arrangement is the
    // only reason for silence.
    action.SetqkOptions({TqkOption::qkStatusPanel});
    SetInRequest(false);
    // Written to the bar directly, past the action's own checks, to have a known text that must
    // survive.
    bar.SetSimpleText("before");
    c.arrange();
    action.SetStatus("after");
    EXPECT_EQ(bar.SimpleText(), "before") << c.why;
  }
}

TEST_F(ActionTest, InDesignModeAStatusBarIsPutOnTheWindow) {
  auto& action = owner_->Create<TqkAction>("A");
  // No bar exists yet. With the owner in design mode, SetStatus creates one, owned by the owner
  // and not by the action.
  owner_->SetDesigning(true);
  action.SetStatus("hello");
  ASSERT_NE(action.StatusBar(), nullptr);
  EXPECT_EQ(action.StatusBar()->Owner(), owner_.get());
  EXPECT_EQ(action.StatusBar()->SimpleText(), "hello");
}

// --- Command

TEST_F(ActionTest, CommandCallsThePublishedMethodAndClearsItself) {
  auto& pinger = owner_->Create<TPinger>("Pinger");
  pinger.SetCommand("wwwPing");
  EXPECT_EQ(pinger.pings, 1);
  // The text is still set during the call and empty after it, so a method can read the command
  // that started it.
  EXPECT_EQ(pinger.commandDuringCall, "wwwPing");
  EXPECT_EQ(pinger.Command(), "");

  pinger.SetCommand("WWWPING");
  EXPECT_EQ(pinger.pings, 1) << "method names are exact";
  EXPECT_EQ(pinger.Command(), "WWWPING") << "no call, so the text stays";

  pinger.SetCommand("Ping");
  EXPECT_EQ(pinger.pings, 1) << "without the prefix nothing is called";
}

TEST_F(ActionTest, OwnNameCommandDoesNothing) {
  auto& pinger = owner_->Create<TPinger>("Pinger");
  int heard = 0;
  pinger.OnSetCommand.Bind([&](TComponent*, std::string&) { ++heard; });
  pinger.SetCommand("first");
  // Equal to the component's name apart from case. It is dropped before OnSetCommand fires, so the
  // handler count stays 1 and the older text remains.
  pinger.SetCommand("PINGER");
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(pinger.Command(), "first");
}

TEST_F(ActionTest, OnSetCommandMayChangeTheText) {
  auto& pinger = owner_->Create<TPinger>("Pinger");
  // The handler gets the text by reference before the method is looked up: "Ping" becomes
  // "wwwPing" and is called, which the bare name would not be.
  pinger.OnSetCommand.Bind([](TComponent*, std::string& text) { text = "www" + text; });
  pinger.SetCommand("Ping");
  EXPECT_EQ(pinger.pings, 1);
}

TEST_F(ActionTest, ExceptionOfACommandMethodBecomesTheStatusText) {
  auto& pinger = owner_->Create<TPinger>("Pinger");
  auto& bar = owner_->Create<TStatusBar>("Bar");
  // The exception stops inside SetCommand and its message goes to the status bar. The command is
  // cleared as after a successful call.
  EXPECT_NO_THROW(pinger.SetCommand("wwwFail"));
  EXPECT_EQ(bar.SimpleText(), "no route to host");
  EXPECT_EQ(pinger.Command(), "");
}

TEST_F(ActionTest, CommandPartFor) {
  struct Case {
    const char* name;
    const char* list;
    const char* part;
  };
  // Names match whole and without regard to case: "id1" is not found inside "grid1.first" but
  // takes x from "id1.x". A list without a dotted name applies to any component and comes back
  // whole.
  const Case cases[] = {
      {"grid1", "grid1.first,grid2.next", "first"},
      {"Grid2", "grid1.first,grid2.next", "next"},
      {"GRID1", "Grid1.First", "First"},
      {"grid3", "grid1.first,grid2.next", ""},
      {"grid", "grid1.first", ""},
      {"id1", "grid1.first,id1.x", "x"},
      {"grid1", "next,prev", "next,prev"},
      {"grid1", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CommandPartFor(c.name, c.list), c.part) << c.name << " in " << c.list;
}

TEST_F(ActionTest, RemoveCommandItem) {
  struct Case {
    const char* command;
    const char* item;
    const char* rest;
  };
  // Items are compared whole and without case, so removing b from "ab,b" leaves "ab". One call
  // removes the first match only: "b,a,b" becomes "a,b".
  const Case cases[] = {
      {"a,b,c", "b", "a,c"}, {"a,b,c", "A", "b,c"}, {"a,b,c", "c", "a,b"}, {"a", "a", ""},
      {"ab,b", "b", "ab"},   {"a,b", "x", "a,b"},   {"b,a,b", "b", "a,b"},
  };
  for (const Case& c : cases) {
    // A new command for each row, so no text carries over from the row before.
    auto& command = owner_->Create<TqkCommand>();
    command.SetCommand(c.command);
    command.RemoveCommandItem(c.item);
    EXPECT_EQ(command.Command(), c.rest) << c.item << " from " << c.command;
  }
}

}  // namespace
}  // namespace tralvo
