// The session layer of the application object: binding, the merge with
// the request, the end of a request, house cleaning, and two processes
// serving one session in turn.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/HandedOverWrites.h"
#include "base/InfoLog.h"
#include "hubinfo/SessionsMask.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/ResponseSender.h"
#include "server/TWebOutputStream.h"
#include "server/htmlsend.h"
#include "sessions/KeptFiles.h"
#include "sessions/ParkedSessions.h"
#include "sessions/SessionFile.h"
#include "sessions/SessionTestFixture.h"
#include "sessions/websess.h"

extern char** environ;

namespace tralvo::test {
namespace {

std::vector<std::string> SessionNames(const TComponent& app) {
  std::vector<std::string> names;
  for (int i = 0; i < app.ComponentCount(); ++i)
    if (dynamic_cast<TKwSession*>(app.Components(i)) != nullptr)
      names.push_back(app.Components(i)->Name());
  return names;
}

TEST_F(SessionTest, SessionZeroIsTheTemplateAndNewSessionsAreClonedFromIt) {
  Install();
  TShopSession& zero = install_->Request(0);
  EXPECT_EQ(zero.Name(), "kwSession0");
  EXPECT_EQ(zero.Owner(), &install_->Module()) << "the template lives beside the application";
  EXPECT_EQ(zero.ComponentIndex() + 1, App().ComponentIndex()) << "placed just before it";
  zero.Literals()->Add("greeting=hello");
  zero.Shop().SetBasket("starter");
  App().EndSession();
  EXPECT_EQ(App().CurrentWebSession(), &zero) << "the template is never freed";
  EXPECT_TRUE(std::filesystem::is_empty(tree_.path("sessions"))) << "session 0 has no file";

  now_.days += 0.5;
  TShopSession& fresh = install_->Request(5);
  EXPECT_NE(&fresh, &zero);
  EXPECT_EQ(fresh.Name(), "x5");
  EXPECT_EQ(fresh.Owner(), &App());
  EXPECT_EQ(fresh.Tag(), 5);
  EXPECT_EQ(fresh.Shop().Basket(), "starter") << "cloned from the template";
  EXPECT_EQ(fresh.Literals()->Count(), 0) << "the lists are emptied for the file's";
  EXPECT_EQ(fresh.SessionCreated(), now_) << "a clone starts its own life";
  EXPECT_TRUE(App().NewSession());
  App().EndSession();
  EXPECT_EQ(App().CurrentWebSession(), nullptr) << "shared sessions are freed after the request";
  EXPECT_TRUE(FileExists(5));
}

// A new session is a full clone of the template as long as code of the
// application can look at it before the load empties its lists.
TEST_F(SessionTest, ABeforeLoadHandlerSeesTheTemplatesListsInANewSession) {
  Install();
  install_->Request(0).Literals()->Add("greeting=hello");
  App().EndSession();
  Lines seen;
  App().OnBeforeLoadSession.Bind([&](TComponent* sender, int64_t, const std::string&) {
    seen = LinesOf(*static_cast<TKwSession*>(sender)->Literals());
  });
  TShopSession& fresh = install_->Request(5);
  EXPECT_EQ(seen, Lines{"greeting=hello"});
  EXPECT_EQ(fresh.Literals()->Count(), 0) << "the load empties them";
  App().EndSession();
}

TEST_F(SessionTest, PostedFieldsMergeIntoTheLiteralsAndTextAreas) {
  Install();
  TShopSession& first = install_->Request(11);
  first.Literals()->Add("name=Ada");
  first.Literals()->Add("city=Bern");
  first.Literals()->Add("keep.me=x");
  first.TextAreas()->Add("txtComments").List().Add("old text");
  App().EndSession();

  install_->ReadRequest(
      "name=Bob\r\ncity=\r\nkeep.me=\r\ncolour_1=red\r\ncolour_2=blue\r\ncust@name=Eve\r\n");
  // The reader's text areas, as its sorting of the posted values leaves them.
  TWebListCollection& posted = *install_->Server().TextAreas();
  posted.Clear();
  posted.AddEncoded("TXTCOMMENTS=line one%0D%0Aline two");
  TShopSession& second = install_->Bind(11);
  const std::string colour = second.Literals()->ValueOf("colour");
  EXPECT_TRUE(colour == "red,blue" || colour == "blue,red") << colour << ": a group folds";
  EXPECT_EQ(second.Literals()->IndexOfName("cust@name"), -1);
  EXPECT_EQ(install_->Server().dbFields()->ValueOf("cust@name"), "Eve");
  ASSERT_EQ(second.TextAreas()->Count(), 1);
  EXPECT_EQ(LinesOf(second.TextAreas()->Items(0).List()), (Lines{"line one", "line two"}));
}

TEST_F(SessionTest, CheckBoxesAreSettledByTheCommandWords) {
  Install();
  struct Case {
    const char* command;
    const char* posted;
    const char* commandAfter;
    Lines checked;
    Lines pending;
    bool settled;
  };
  const Case cases[] = {
      {"save,CKB", "news=YES\r\n", "save", {"news=YES"}, {}, true},
      {"x,.ckb,y", "promo=YES\r\n", "x,y", {"promo=YES"}, {}, true},
      {"next", "", "next", {"promo=Yes"}, {}, false},
      {"KEEPCKB", "", "", {"promo=Yes"}, {"news=No", "promo=Yes"}, false},
  };
  int64_t number = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ++number;
    // The page of the first request writes two boxes; promo is checked.
    TShopSession& page = install_->Request(number);
    page.Checked()->SetValue("promo", "Yes");
    EXPECT_FALSE(App().RecordCheckBox("news"));
    EXPECT_TRUE(App().RecordCheckBox("promo"));
    App().EndSession();

    TShopSession& posted = install_->Request(number, c.posted, c.command);
    EXPECT_EQ(App().RequestCommand(), c.commandAfter);
    EXPECT_EQ(LinesOf(*posted.Checked()), c.checked);
    EXPECT_EQ(LinesOf(*posted.Pending()), c.pending);
    if (c.settled) {
      EXPECT_EQ(posted.Literals()->Count(), 0) << "settled box values leave the literals";
    }
    App().EndSession();
  }
}

TEST_F(SessionTest, TimingRecordsTheGapBetweenRequestsAndTheFirstReferer) {
  Install();
  const std::string firstCgi = "Referer=http://example.test/ad.htm\r\nRemote Address=192.0.2.1\r\n";
  TShopSession& first = install_->Request(9, "", "", firstCgi);
  EXPECT_EQ(App().SessionInactive(), 0) << "the first request of a session";
  EXPECT_EQ(first.SessionLastActivated(), now_);
  EXPECT_EQ(first.SessionAverageInterval(), 0);
  EXPECT_EQ(first.SessionReferer(), "http://example.test/ad.htm");
  EXPECT_EQ(first.SessionRemoteAddress(), "192.0.2.1");
  first.SetPageCount(1);
  App().EndSession();

  AdvanceMs(1500);
  TShopSession& second = install_->Request(9, "", "", "Referer=http://elsewhere/\r\n");
  EXPECT_EQ(App().SessionInactive(), 1500);
  EXPECT_DOUBLE_EQ(second.SessionAverageInterval(), 0.28 * 1500);
  EXPECT_EQ(second.SessionReferer(), "http://example.test/ad.htm") << "kept after the first page";
  App().EndSession();

  AdvanceMs(2 * kMillisecondsPerDay);
  TShopSession& third = install_->Request(9);
  EXPECT_EQ(App().SessionInactive(), 0) << "a day or more counts as no gap";
  EXPECT_DOUBLE_EQ(third.SessionAverageInterval(), 0.28 * 1500);
  EXPECT_EQ(third.SessionLastActivated(), now_);
}

TEST_F(SessionTest, BypassReconcileSessionLeavesTheSessionAsRead) {
  Install();
  install_->Request(12).Literals()->Add("name=Ada");
  App().EndSession();
  const DateTime firstRequest = now_;
  AdvanceMs(5000);
  App().SetBypassReconcileSession(true);
  TShopSession& session = install_->Request(12, "name=Bob\r\n");
  EXPECT_EQ(session.Literals()->ValueOf("name"), "Ada");
  EXPECT_EQ(session.SessionLastActivated(), firstRequest);
}

TEST_F(SessionTest, EndOfRequestTreatsTheSessionBySessionEndWith) {
  Install();
  struct Case {
    TSessionEndWith endWith;
    bool fileAfter;
    bool freed;
  };
  const Case cases[] = {
      {TSessionEndWith::seSave, true, true},       {TSessionEndWith::seDelete, false, true},
      {TSessionEndWith::seTouch, true, true},      {TSessionEndWith::sePlaceHolder, true, true},
      {TSessionEndWith::seHouseClean, true, true}, {TSessionEndWith::seIgnore, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EnumInfoOf<TSessionEndWith>().NameOf(static_cast<int>(c.endWith)));
    install_->Request(50).Literals()->SetValue("name", "old");
    App().EndSession();
    const uintmax_t savedSize = FileSize(50);
    TShopSession& session = install_->Request(50);
    session.Literals()->SetValue("name", "new");
    App().SetSessionEndWith(c.endWith);
    const DateTime touchDate{kTestDay - 3};
    if (c.endWith == TSessionEndWith::seTouch) App().SetFileDateOverride(touchDate);
    App().EndSession();
    EXPECT_EQ(FileExists(50), c.fileAfter);
    EXPECT_EQ(App().CurrentWebSession() == nullptr, c.freed);
    if (!c.fileAfter) continue;
    const std::string value = install_->Request(50).Literals()->ValueOf("name");
    switch (c.endWith) {
      case TSessionEndWith::seSave:
        EXPECT_EQ(value, "new");
        break;
      case TSessionEndWith::sePlaceHolder:
        EXPECT_EQ(value, "") << "the placeholder loads as a new session";
        EXPECT_TRUE(App().NewSession());
        break;
      case TSessionEndWith::seTouch: {
        EXPECT_EQ(value, "old") << "touching keeps the saved content";
        EXPECT_EQ(FileSize(50), savedSize);
        struct stat info {};
        ASSERT_EQ(::stat(FileOf(50).c_str(), &info), 0);
        std::tm expected{};  // the override: 27 February 2024, 10:00 local time
        expected.tm_year = 124;
        expected.tm_mon = 1;
        expected.tm_mday = 27;
        expected.tm_hour = 10;
        expected.tm_isdst = -1;
        EXPECT_LE(std::abs(static_cast<double>(info.st_mtime - std::mktime(&expected))), 1.0);
        break;
      }
      default:
        EXPECT_EQ(value, "old");
    }
    App().EndSession();
  }
}

// The sharing settings are asked several times per request and their
// Defaults values kept: a change of the Defaults or of the setup counts at
// the next question.
TEST_F(SessionTest, SharingSettingsFollowTheDefaultsAndTheSetup) {
  Install();
  struct Step {
    const char* name;  // of a Defaults value to set, or nullptr
    const char* value;
    const char* setup;  // the setup to make active, or nullptr
    bool shareSessions;
    bool shareByFile;
  };
  const Step steps[] = {
      {nullptr, nullptr, nullptr, true, true},
      {"ShareSessions", "N", nullptr, false, true},
      {"ShareByFile", "No", nullptr, false, false},
      {"ShareSessions", "Yes", nullptr, true, false},
      {"ShareSessions.Two", "N", nullptr, true, false},
      {nullptr, nullptr, "Two", false, false},
      {"ShareByFile.Two", "Y", nullptr, false, true},
      {nullptr, nullptr, "(blank)", true, false},
      {"ShareByFile", "", nullptr, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.name ? step.name : "-") + " / " +
                 (step.setup ? step.setup : "-"));
    if (step.name != nullptr) App().Defaults()->SetValue(step.name, step.value);
    if (step.setup != nullptr) install_->Info().SetSetupId(step.setup);
    EXPECT_EQ(App().ShareSessions(), step.shareSessions);
    EXPECT_EQ(App().ShareByFile(), step.shareByFile);
  }
}

TEST_F(SessionTest, UnsharedSessionsStayInMemoryAndLeavePlaceholders) {
  Install({}, "ShareSessions=N\r\n");
  ASSERT_FALSE(App().ShareSessions()) << "the Defaults value wins over the property";
  TShopSession& session = install_->Request(3);
  EXPECT_TRUE(App().NewSession()) << "a new object without shared files is a new session";
  session.Literals()->Add("name=Ada");
  App().EndSession();
  ASSERT_TRUE(FileExists(3));
  EXPECT_EQ(FileSize(3), 0u) << "an empty placeholder marks the number as taken";
  EXPECT_EQ(App().CurrentWebSession(), &session) << "the object stays";

  install_->Request(4);
  App().EndSession();
  TShopSession& again = install_->Request(3);
  EXPECT_EQ(&again, &session);
  EXPECT_FALSE(App().NewSession());
  EXPECT_EQ(again.Literals()->ValueOf("name"), "Ada");
}

// Four unshared sessions 6 minutes apart; the last request's end cleans.
// The first owned component is never visited.
TEST_F(SessionTest, HouseCleanDropsSessionsByAge) {
  struct Case {
    const char* life;
    Lines remaining;
  };
  const Lines all{"x1", "x2", "x3", "x4"};
  const Case cases[] = {
      {"10", {"x1", "x3", "x4"}},
      {"0", all},
      {"ten", all},
      {"", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.life);
    Install(std::string("SessionLifeMinutes=") + c.life + "\r\n",
            "ShareSessions=N\r\nShareByFile=N\r\n");
    for (int64_t number = 1; number <= 4; ++number) {
      if (number > 1) AdvanceMs(6 * 60000.0);  // x2 is 12 minutes old at the last end
      install_->Request(number);
      App().EndSession();
    }
    EXPECT_EQ(SessionNames(App()), c.remaining);
    EXPECT_TRUE(std::filesystem::is_empty(tree_.path("sessions")))
        << "no files without ShareByFile";
  }
}

TEST_F(SessionTest, HouseCleanKeepsAtMostMaxOpenSessions) {
  Install({}, "ShareSessions=N\r\nShareByFile=N\r\n");
  install_->Info().SetMaxOpenSessions(1);
  for (int64_t number = 1; number <= 3; ++number) install_->Request(number);
  ASSERT_EQ(SessionNames(App()), (Lines{"x1", "x2", "x3"}));
  App().HouseClean();
  EXPECT_EQ(SessionNames(App()), (Lines{"x1", "x3"})) << "the first owned component stays";
  EXPECT_EQ(App().CurrentWebSession(), App().FindComponent("x3"));
}

TEST_F(SessionTest, ANewSessionEntersThroughTheFrontDoor) {
  Install({}, "FrontDoor=DOOR\r\n");
  App().SetPageID("SHOP");
  std::vector<int64_t> hookCalls;
  App().OnNewSession.Bind(
      [&](TComponent*, int64_t number, const std::string&) { hookCalls.push_back(number); });
  TShopSession& session = install_->Request(60);
  EXPECT_EQ(App().ThePageID(), "DOOR");
  EXPECT_EQ(session.PriorPageId(), "SHOP");
  EXPECT_EQ(hookCalls, (std::vector<int64_t>{60}));
  App().EndSession();

  App().SetPageID("SHOP");
  install_->Request(60);
  EXPECT_EQ(App().ThePageID(), "SHOP") << "a known session goes where it asked";
  EXPECT_EQ(hookCalls.size(), 1u);
}

TEST_F(SessionTest, SavedStatesTravelWithTheSession) {
  Install();
  TNoteAction& notes = install_->Module().Create<TNoteAction>("Notes");
  notes.SetState("first surfer's view");
  install_->Request(70);
  App().EndSession();
  EXPECT_NE(TempTree::read(FileOf(70)).find("first surfer's view"), std::string::npos);

  notes.SetState("another surfer's view");
  TShopSession& back = install_->Request(70);
  EXPECT_EQ(back.SavedStates()->ValueOf("Notes"), "first surfer's view");
  EXPECT_EQ(notes.SaveState(), "first surfer's view") << "pending until the action runs";
  notes.Update();
  EXPECT_EQ(notes.Note(), "first surfer's view");
}

TEST_F(SessionTest, OutputBufferCarriesTheSessionAndHandleWhenHandlesAreHidden) {
  Install();
  TWebAppOutput& output = install_->Module().Create<TWebAppOutput>("WebAppOutput");
  output.SwapBuffer(std::make_unique<TWebOutputStream>());
  install_->Request(77);
  App().OutputOpenHook();
  EXPECT_EQ(output.Buffer()->HandleTag(), "") << "a visible handle needs no tag";
  App().SetCgiHideHandle(true);
  App().OutputOpenHook();
  EXPECT_EQ(output.Buffer()->HandleTag(), "77=" + App().ApplicationHandle());
}

// Two application processes serve the same session in turn, each reading
// what the other saved.
// Each page component gets the state its name finds first in the session's
// saved states, whatever their order and however they stand to the
// registry of components.
TEST_F(SessionTest, EachActionGetsTheFirstSavedStateOfItsName) {
  Install();
  TComponent& module = install_->Module();
  TNoteAction& alpha = module.Create<TNoteAction>("Alpha");
  TNoteAction& beta = module.Create<TNoteAction>("Beta");
  TNoteAction& gamma = module.Create<TNoteAction>("Gamma");
  struct Case {
    const char* what;
    std::string states;
    bool twinAlpha;  // a second component named Alpha, of another owner
  };
  const std::vector<Case> cases = {
      {"in step", "Alpha=a1\nBeta=b1\nGamma=g1\n", false},
      {"in step, other case", "ALPHA=a2\nbeta=b2\nGamma=g2\n", false},
      {"reordered", "Gamma=g3\nAlpha=a3\nBeta=b3\n", false},
      {"a name twice", "Alpha=a4\nAlpha=a5\nGamma=g4\nBeta=b4\n", false},
      {"a line missing", "Alpha=a6\nGamma=g6\n", false},
      {"an earlier line of the name", "Beta=b10\nBeta=b11\nGamma=g10\n", false},
      {"fewer lines", "Alpha=a7\n", false},
      {"two components of one name", "Alpha=a8\nBeta=b8\nGamma=g8\nAlpha=a9\n", true},
  };
  int number = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto other = MakeComponent<TComponent>();
    TNoteAction* twin = c.twinAlpha ? &other->Create<TNoteAction>("Alpha") : nullptr;
    ++number;
    ASSERT_TRUE(StoreSavedStates(number, c.states));
    for (TNoteAction* action : {&alpha, &beta, &gamma, twin})
      if (action != nullptr) action->SetSaveState({});

    install_->Request(number);
    TWebStateList expected;
    expected.SetText(c.states);
    const TWebStateList* registry = dynamic_cast<TWebInfo&>(*HubInfo()).OpenActions();
    for (TNoteAction* action : {&alpha, &beta, &gamma, twin}) {
      if (action == nullptr) continue;
      const bool listed = registry->IndexOfObject(
                              reinterpret_cast<intptr_t>(static_cast<TComponent*>(action))) >= 0;
      EXPECT_EQ(action->SaveState(), listed ? expected.ValueOf(action->Name()) : "")
          << action->Name();
    }
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
  }
}

// The registry's names, and whether they are distinct, are kept between
// requests: a rename that gives two of its components one name, or one a
// new name of its own, the number of lines staying, must be seen by the
// next request.
TEST_F(SessionTest, ARenameThatMakesTwoActionsNamesakesIsSeenByTheNextRequest) {
  Install();
  TComponent& module = install_->Module();
  TNoteAction& alpha = module.Create<TNoteAction>("Alpha");
  TNoteAction& beta = module.Create<TNoteAction>("Beta");
  auto other = MakeComponent<TComponent>();
  TNoteAction& twin = other->Create<TNoteAction>("Delta");
  install_->Info().AddOpenComponent(&twin);
  struct Step {
    const char* twinName;
    std::string states;
    const char* twinState;  // the first state of the twin's name
  };
  const std::vector<Step> steps = {
      {"Delta", "Alpha=a1\nBeta=b1\nDelta=d1\n", "d1"},
      {"Delta", "Alpha=a2\nBeta=b2\nDelta=d2\n", "d2"},
      {"Alpha", "Alpha=a3\nBeta=b3\nAlpha=x3\n", "a3"},
      {"Delta", "Alpha=a4\nBeta=b4\nDelta=d4\n", "d4"},
      {"Epsilon", "Alpha=a5\nBeta=b5\nEpsilon=e5\n", "e5"},
  };
  int number = 700;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.states);
    twin.SetName(step.twinName);
    ++number;
    ASSERT_TRUE(StoreSavedStates(number, step.states));
    for (TNoteAction* action : {&alpha, &beta, &twin}) action->SetSaveState({});

    install_->Request(number);
    const TWebStateList* registry = dynamic_cast<TWebInfo&>(*HubInfo()).OpenActions();
    ASSERT_GE(registry->IndexOfObject(reinterpret_cast<intptr_t>(static_cast<TComponent*>(&twin))),
              0);
    TWebStateList expected;
    expected.SetText(step.states);
    EXPECT_EQ(alpha.SaveState(), expected.ValueOf("Alpha"));
    EXPECT_EQ(beta.SaveState(), expected.ValueOf("Beta"));
    EXPECT_EQ(twin.SaveState(), step.twinState);
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
  }
}

// Descriptors of this process open on path.
int OpenDescriptorsOn(const std::string& path) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == std::filesystem::path(path)) ++count;
  }
  return count;
}

int OpenSessionFiles(const std::string& directory) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == std::filesystem::path(directory)) ++count;
  }
  return count;
}

// True when a new open of path gets the exclusive lock at once.
bool NobodyLocks(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The file a load keeps open for its save stays open for later requests
// (one per session file, unlocked, a bounded number of them), also when
// the object lives on and the request ends without a save.
TEST_F(SessionTest, SessionFilesStayOpenUnlockedAndBoundedBetweenRequests) {
  CloseKeptFiles();
  Install({}, "ShareSessions=N\r\n");
  TShopSession& session = install_->Request(8);
  session.Literals()->Add("name=Ada");
  ASSERT_TRUE(session.SaveToFile());
  ASSERT_TRUE(session.LoadFromFile());
  EXPECT_EQ(OpenDescriptorsOn(FileOf(8)), 1) << "kept for the save";
  App().SetSessionEndWith(TSessionEndWith::seIgnore);
  App().EndSession();
  EXPECT_EQ(App().CurrentWebSession(), &session) << "the object stays";
  EXPECT_EQ(OpenDescriptorsOn(FileOf(8)), 1) << "kept for the next request";
  EXPECT_TRUE(NobodyLocks(FileOf(8)));

  Install();
  const int sessions = static_cast<int>(kMaxKeptFiles) + 5;
  for (int number = 100; number < 100 + sessions; ++number) {
    install_->Request(number);
    App().EndSession();
  }
  EXPECT_EQ(OpenSessionFiles(tree_.path("sessions")), static_cast<int>(kMaxKeptFiles));
  EXPECT_EQ(OpenDescriptorsOn(FileOf(100)), 0) << "the oldest went";
  CloseKeptFiles();
  EXPECT_EQ(OpenSessionFiles(tree_.path("sessions")), 0);
}

// The next request of a session reads what another writer left in its file,
// though this process kept the file open since the last request.
TEST_F(SessionTest, ARequestReadsWhatAnotherWriterLeftSinceTheLastOne) {
  Install();
  struct Case {
    const char* what;
    std::function<void(int64_t)> write;
    std::string basket;  // empty: a new session
  };
  auto writeBasket = [this](int64_t number, const std::string& basket) {
    auto other = MakeComponent<TShopSession>();
    other->SetTag(static_cast<int>(number));
    other->Shop().SetBasket(basket);
    other->Literals()->SetValue("writer", "other");
    ASSERT_TRUE(SessionFile(FileOf(number)).SaveToFile(*other).Ok());
  };
  const std::vector<Case> cases = {
      {"in place", [&](int64_t n) { writeBasket(n, "chair"); }, "chair"},
      {"renamed over (a larger record)", [&](int64_t n) { writeBasket(n, std::string(5000, 't')); },
       std::string(5000, 't')},
      {"emptied", [&](int64_t n) { ASSERT_TRUE(SessionFile(FileOf(n)).WritePlaceholder().Ok()); },
       ""},
      {"overwritten by what is no session",
       [&](int64_t n) {
         // Whole but for its last byte: a reader that assigned before it
         // checked would take the values in front of it.
         std::string bytes = TempTree::read(FileOf(n));
         bytes.back() = '\x7f';
         tree_.write("sessions/" + std::to_string(n) + ".var", bytes);
       },
       ""},
      {"removed", [&](int64_t n) { std::filesystem::remove(FileOf(n)); }, ""},
  };
  int64_t number = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++number;
    install_->Request(number).Shop().SetBasket("desk");
    App().EndSession();
    install_->Request(number);
    App().EndSession();
    ASSERT_EQ(OpenDescriptorsOn(FileOf(number)), 1) << "the file is kept open";
    c.write(number);
    TShopSession& session = install_->Request(number);
    EXPECT_EQ(App().NewSession(), c.basket.empty());
    EXPECT_EQ(session.Shop().Basket(), c.basket);
    EXPECT_EQ(session.Literals()->ValueOf("writer"), c.basket.empty() ? "" : "other");
    App().EndSession();
  }
}

// The lines another writer saved go into the session's lists as a whole;
// a list that keeps itself sorted takes them in its order, as an Add of
// each would have.
TEST_F(SessionTest, ListsAnotherWriterSavedLoadLineForLine) {
  Install();
  auto other = MakeComponent<TShopSession>();
  other->SetTag(90);
  other->Literals()->SetText("zeta=1\nalpha=2\n");
  other->Checked()->SetText("box=Yes\n");
  other->Pending()->SetText("box2=No\n");
  other->ImageMaps()->SetText("map=1,2\n");
  other->SavedStates()->SetText("Notes=seen\nGrid=3\n");
  ASSERT_TRUE(SessionFile(FileOf(90)).SaveToFile(*other).Ok());
  struct Case {
    const char* what;
    bool sortedLiterals;
    Lines literals;
  };
  const std::vector<Case> cases = {
      {"as written", false, {"zeta=1", "alpha=2"}},
      {"into a sorted list", true, {"alpha=2", "zeta=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TShopSession& session = install_->Request(90);
    session.Literals()->SetSorted(c.sortedLiterals);
    EXPECT_EQ(session.Literals()->ValueOf("alpha"), "2");
    session.ClearLoadedLists();
    session.Literals()->Add("alpha=stale");
    ASSERT_TRUE(session.LoadFromFile()) << session.LastFileResult().message;
    EXPECT_EQ(LinesOf(*session.Literals()), c.literals);
    EXPECT_EQ(session.Literals()->ValueOf("alpha"), "2");
    EXPECT_EQ(LinesOf(*session.Checked()), Lines{"box=Yes"});
    EXPECT_EQ(LinesOf(*session.Pending()), Lines{"box2=No"});
    EXPECT_EQ(LinesOf(*session.ImageMaps()), Lines{"map=1,2"});
    EXPECT_EQ(LinesOf(*session.SavedStates()), (Lines{"Notes=seen", "Grid=3"}));
    EXPECT_EQ(session.SavedStates()->ValueOf("Grid"), "3");
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
  }
}

// A request's save goes to the file its path names at the end of the
// request, though the load of the request left the file it read open.
TEST_F(SessionTest, SaveLandsOnTheFileThePathNamesWhenTheRequestEnds) {
  Install();
  install_->Request(77).Literals()->SetValue("step", "0");
  App().EndSession();
  const std::vector<std::pair<const char*, std::function<void()>>> meanwhile = {
      {"removed", [this] { std::filesystem::remove(FileOf(77)); }},
      {"replaced",
       [this] {
         const std::string copy = FileOf(77) + ".copy";
         std::filesystem::copy_file(FileOf(77), copy);
         std::filesystem::rename(copy, FileOf(77));
       }},
  };
  int step = 0;
  for (const auto& [what, change] : meanwhile) {
    SCOPED_TRACE(what);
    TShopSession& session = install_->Request(77);
    EXPECT_EQ(session.Literals()->ValueOf("step"), std::to_string(step));
    change();
    session.Literals()->SetValue("step", std::to_string(++step));
    App().EndSession();
    EXPECT_EQ(install_->Request(77).Literals()->ValueOf("step"), std::to_string(step));
    App().EndSession();
  }
}

// The lines a freed session object leaves for the next request of its
// session are what reading its file gives, line for line and object for
// object, and are only taken while the file holds the record they came with.
TEST_F(SessionTest, ParkedLinesStandForTheFileOnlyWhileItHoldsTheirRecord) {
  ForgetParkedSessions();
  Install();
  install_->Module().Create<TNoteAction>("Notes").SetState("seen");
  TShopSession& first = install_->Request(80);
  first.Literals()->SetValue("name", "Ada");
  first.Checked()->SetValue("box", "Yes");
  first.ImageMaps()->SetValue("map", "1,2");
  first.Shop().SetBasket("chair");
  App().EndSession();
  EXPECT_EQ(ParkedSessionCount(), 1u);

  auto fromFile = [this] {
    auto read = MakeComponent<TShopSession>();
    read->SetTag(80);
    EXPECT_TRUE(SessionFile(FileOf(80)).LoadFromFile(*read).Ok());
    return read;
  };
  const auto expected = fromFile();
  TShopSession& second = install_->Request(80);
  EXPECT_EQ(ParkedSessionCount(), 0u) << "taken by the load";
  for (auto list : {&TWebBasicSession::Literals, &TWebBasicSession::Checked,
                    &TWebBasicSession::Pending, &TWebBasicSession::ImageMaps}) {
    const TWebValueList& got = *(second.*list)();
    const TWebValueList& want = *((*expected).*list)();
    EXPECT_EQ(LinesOf(got), LinesOf(want));
    for (int i = 0; i < got.Count() && i < want.Count(); ++i)
      EXPECT_EQ(got.Objects(i), want.Objects(i)) << got[i];
  }
  EXPECT_EQ(LinesOf(*second.SavedStates()), LinesOf(*expected->SavedStates()));
  EXPECT_EQ(second.SavedStates()->ValueOf("Notes"), "seen");
  EXPECT_EQ(second.Literals()->ValueOf("name"), "Ada");
  EXPECT_EQ(second.Shop().Basket(), "chair");
  App().EndSession();

  // Another writer, same shape: the file no longer holds the parked record.
  auto other = fromFile();
  other->Literals()->SetValue("name", "Bob");
  ASSERT_TRUE(SessionFile(FileOf(80)).SaveToFile(*other).Ok());
  EXPECT_EQ(install_->Request(80).Literals()->ValueOf("name"), "Bob");
  App().EndSession();

  // Lines changed after the last save are not parked: the file has the old ones.
  TShopSession& late = install_->Request(80);
  ASSERT_TRUE(late.SaveToFile());
  late.Literals()->SetValue("name", "Eve");
  late.ParkLines();
  EXPECT_EQ(ParkedSessionCount(), 0u);
  EXPECT_EQ(late.Literals()->ValueOf("name"), "Eve");
  App().SetSessionEndWith(TSessionEndWith::seIgnore);
  App().EndSession();
  EXPECT_EQ(install_->Request(80).Literals()->ValueOf("name"), "Bob");
  App().EndSession();
}

// The response sender runs, so saves leave their files to it.
class HandedOverSaveTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ResponseSender::Start();
  }
  void TearDown() override {
    ResponseSender::Stop();
    SessionTest::TearDown();
  }
};

// Holds the sender until it is opened: what is handed over meanwhile waits
// behind it. Opened from another thread, so the serving thread can go on
// into a wait for the sender.
class HeldSender {
 public:
  HeldSender() {
    EXPECT_TRUE(WritesAreHandedOver());
    HandOverWrite(std::make_unique<Hold>(open_.get_future().share()));
  }
  ~HeldSender() {
    if (opener_.joinable())
      opener_.join();
    else
      open_.set_value();
  }
  HeldSender(const HeldSender&) = delete;
  HeldSender& operator=(const HeldSender&) = delete;

  // `after` should outlast what the serving thread does before it waits.
  void OpenSoon(std::chrono::milliseconds after = std::chrono::milliseconds(1)) {
    opener_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      open_.set_value();
    });
  }

 private:
  class Hold final : public HandedOverWrite {
   public:
    explicit Hold(std::shared_future<void> open)
        : HandedOverWrite("hold"), open_(std::move(open)) {}

   private:
    void Write() noexcept override { open_.wait(); }
    std::shared_future<void> open_;
  };

  std::promise<void> open_;
  std::thread opener_;
};

// The descriptor of this process open on path; empty when none or several are.
std::string DescriptorOn(const std::string& path) {
  std::string found;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target == std::filesystem::path(path)) {
      ++count;
      found = entry.path().filename().string();
    }
  }
  return count == 1 ? found : std::string();
}

// The end of a request leaves the write to the sender, and the next request
// of the session in this process reads what it saved, from a record written
// in place and from one renamed over the file, parked lines or not.
TEST_F(HandedOverSaveTest, TheNextRequestReadsWhatTheLastOneLeftToTheSender) {
  Install();
  const struct {
    const char* what;
    std::string basket;
  } cases[] = {{"in place", "chair"}, {"renamed over (a larger record)", std::string(5000, 'b')}};
  int64_t number = 120;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++number;
    TShopSession* session = &install_->Request(number);
    session->Shop().SetBasket(c.basket);
    for (int step = 1; step <= 30; ++step) {
      session->Literals()->SetValue("step", std::to_string(step));
      HeldSender held;
      const std::string before = TempTree::read(FileOf(number));
      App().EndSession();
      ASSERT_EQ(TempTree::read(FileOf(number)), before) << "left to the sender";
      held.OpenSoon();
      session = &install_->Request(number);
      ASSERT_FALSE(App().NewSession());
      ASSERT_EQ(session->Literals()->ValueOf("step"), std::to_string(step));
      ASSERT_EQ(session->Shop().Basket(), c.basket);
    }
    App().EndSession();
  }
}

// The file a save wrote in place goes back to the kept files, unlocked, and
// the next request reads and writes through that same descriptor; the file
// a larger record was renamed over is not kept.
TEST_F(HandedOverSaveTest, TheFileOfASaveComesBackForTheNextRequest) {
  Install();
  const struct {
    const char* what;
    std::string basket;
    bool kept;
  } cases[] = {{"in place", "desk", true},
               {"renamed over (a larger record)", std::string(5000, 'd'), false}};
  int64_t number = 140;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CloseKeptFiles();
    ++number;
    install_->Request(number).Shop().SetBasket(c.basket);
    App().EndSession();
    AwaitAllWrites();
    EXPECT_EQ(KeptFileCount(), c.kept ? 1u : 0u);
    EXPECT_EQ(OpenDescriptorsOn(FileOf(number)), c.kept ? 1 : 0);
    EXPECT_TRUE(NobodyLocks(FileOf(number)));
    if (!c.kept) continue;
    const std::string descriptor = DescriptorOn(FileOf(number));
    ASSERT_FALSE(descriptor.empty());
    install_->Request(number);
    EXPECT_EQ(KeptFileCount(), 0u) << "taken by the load";
    EXPECT_EQ(DescriptorOn(FileOf(number)), descriptor);
    App().EndSession();
    AwaitAllWrites();
    EXPECT_EQ(KeptFileCount(), 1u);
    EXPECT_EQ(DescriptorOn(FileOf(number)), descriptor) << "written through it";
    EXPECT_TRUE(NobodyLocks(FileOf(number)));
  }
}

// A save that cannot write its file is noted as when the serving thread
// writes it; the lines parked with it do not stand for the file, which
// still holds the record before.
TEST_F(HandedOverSaveTest, AFailedSaveIsNotedAndItsParkedLinesAreNotTaken) {
  Install();
  const struct {
    const char* what;
    bool handedOver;
    size_t parked;
  } cases[] = {{"handed over", true, 1}, {"written at once", false, 0}};
  int64_t number = 160;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.handedOver) ResponseSender::Stop();
    ForgetParkedSessions();
    ++number;
    install_->Request(number).Literals()->SetValue("step", "1");
    App().EndSession();
    AwaitAllWrites();
    const std::string before = TempTree::read(FileOf(number));
    ASSERT_FALSE(before.empty());

    // The path names a directory while the save tries to write it.
    install_->Request(number).Literals()->SetValue("step", "2");
    std::filesystem::remove(FileOf(number));
    std::filesystem::create_directory(FileOf(number));
    App().EndSession();
    AwaitAllWrites();
    const std::string note = App().Name() + ": File of Session #" + std::to_string(number) + ": " +
                             install_->Info().SessionFileName(number) + ": Is a directory";
    EXPECT_NE(TempTree::read(InfoLogFileName()).find(note), std::string::npos) << note;
    EXPECT_EQ(ParkedSessionCount(), c.parked);

    std::filesystem::remove(FileOf(number));
    tree_.write("sessions/" + std::to_string(number) + ".var", before);
    EXPECT_EQ(install_->Request(number).Literals()->ValueOf("step"), "1");
    App().EndSession();
    if (!c.handedOver) ResponseSender::Start();
  }
}

// Whatever else this process does with a session file waits for the save
// handed over before it: the file a new session's save creates is there to
// be found, deleted, emptied, touched and moved into a new layout.
TEST_F(HandedOverSaveTest, OtherUsesOfTheFileWaitForTheSaveBeforeThem) {
  Install();
  const struct {
    const char* what;
    std::function<void(const std::string& name)> use;
    std::function<void(int64_t number)> check;
  } cases[] = {
      {"found", [](const std::string& name) { EXPECT_TRUE(SessionFile(name).Exists()); },
       [](int64_t) {}},
      {"deleted",
       [this](const std::string&) {
         EXPECT_TRUE(install_->Info().DeleteSessionFile(install_->Session()->SessionNumber()));
       },
       [this](int64_t number) { EXPECT_FALSE(FileExists(number)); }},
      {"emptied",
       [](const std::string& name) { EXPECT_TRUE(SessionFile(name).WritePlaceholder().Ok()); },
       [this](int64_t number) { EXPECT_EQ(FileSize(number), 0u); }},
      {"touched",
       [](const std::string& name) {
         EXPECT_TRUE(SessionFile(name).TouchFile(DateTime{kTestDay - 3}).Ok());
       },
       [this](int64_t number) {
         struct stat info {};
         ASSERT_EQ(::stat(FileOf(number).c_str(), &info), 0);
         EXPECT_LT(info.st_mtime, std::time(nullptr) - 86400) << "the date of the touch";
       }},
      {"moved by a new sessions mask",
       [this](const std::string&) {
         AdjustSessionsLayout(install_->Info().SessionsDir(), "##\\*.var");
       },
       [this](int64_t number) {
         const std::string digits = std::to_string(number);
         EXPECT_FALSE(FileExists(number));
         EXPECT_TRUE(std::filesystem::exists(
             tree_.path("sessions/" + digits.substr(0, 2) + "/" + digits.substr(2) + ".var")));
       }},
  };
  int64_t number = 12000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++number;
    TShopSession& session = install_->Request(number);
    session.Literals()->SetValue("name", "Ada");
    const std::string name = install_->Info().SessionFileName(number);
    {
      HeldSender held;
      App().SetSessionEndWith(TSessionEndWith::seSave);
      App().SaveSessionObject(session);
      ASSERT_FALSE(FileExists(number)) << "held in the queue";
      held.OpenSoon(std::chrono::milliseconds(20));
      c.use(name);
    }
    AwaitAllWrites();  // a save that came too late is in the file now
    c.check(number);
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
  }
}

// Saves still queued when the sender stops are written before Stop returns.
TEST_F(HandedOverSaveTest, StoppingTheSenderWritesTheSavesItHolds) {
  Install();
  {
    HeldSender held;
    for (int64_t number = 180; number < 183; ++number) {
      install_->Request(number).Literals()->SetValue("number", std::to_string(number));
      App().EndSession();
      EXPECT_FALSE(FileExists(number)) << "held in the queue";
    }
    held.OpenSoon();
    ResponseSender::Stop();
  }
  for (int64_t number = 180; number < 183; ++number) {
    auto read = MakeComponent<TShopSession>();
    ASSERT_TRUE(SessionFile(FileOf(number)).LoadFromFile(*read).Ok());
    EXPECT_EQ(read->Literals()->ValueOf("number"), std::to_string(number));
  }
  ResponseSender::Start();
}

TEST_F(SessionTest, TwoProcessesAlternateRequestsOfOneSession) {
  Install();
  auto inProcess = [this] {
    TShopSession& session = install_->Request(99);
    const bool isNew = App().NewSession();
    const int count = std::atoi(session.Literals()->ValueOf("count").c_str()) + 1;
    session.Literals()->SetValue("count", std::to_string(count));
    session.Shop().SetVisits(session.Shop().Visits() + 1);
    const int visits = session.Shop().Visits();
    App().EndSession();
    char line[64];
    std::snprintf(line, sizeof line, "count=%d visits=%d new=%d\n", count, visits, isNew ? 1 : 0);
    return std::string(line);
  };
  auto otherProcess = [] {
    int fds[2];
    if (::pipe(fds) != 0) return std::string("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string program = TRALVO_SESSIONS_HELPER;
    std::string number = "99";
    char* argv[] = {program.data(), number.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
    ::close(fds[0]);
    int status = 0;
    if (spawned == 0) ::waitpid(pid, &status, 0);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return "helper failed: " + out;
    return out;
  };
  EXPECT_EQ(inProcess(), "count=1 visits=1 new=1\n");
  EXPECT_EQ(otherProcess(), "count=2 visits=2 new=0\n");
  EXPECT_EQ(inProcess(), "count=3 visits=3 new=0\n");
  EXPECT_EQ(otherProcess(), "count=4 visits=4 new=0\n");
  EXPECT_EQ(inProcess(), "count=5 visits=5 new=0\n");
}

}  // namespace
}  // namespace tralvo::test
