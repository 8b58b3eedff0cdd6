/*
 * Drives the status window through its public calls and checks the snapshot that
 * ReadStatusDisplayState returns. ShowStatusMessage puts a text in a queue, a worker thread passes
 * it on, and the main thread applies it only while the test processes messages, so tests wait for
 * an empty queue before they look. A plain text opens a level, an empty one closes one and "0"
 * closes all; "-" only sets the title and "!" shows a message that stays. The display, the
 * application and the trace file are shared by the whole process, so each test starts by resetting
 * them.
 */
#include "shell/StatusDisplay.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/InfoLog.h"
#include "base/TraceFile.h"
#include "platform/Directories.h"
#include "platform/TApplication.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using test::TempTree;

class StatusDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.BindMainThread();
    // The application object outlives each test, and one test terminates it; without this the
    // texts of later tests would be ignored.
    app_.ResetTerminated();
    ResetStatusDisplay();
    ResetTraceFile();
  }
  // The order matters. Resetting the display can give a saved deactivation handler back to the
  // application, and that handler refers to a local variable of the finished test, so the handler
  // is cleared last.
  void TearDown() override {
    ResetStatusDisplay();
    app_.ResetTerminated();
    app_.SetOnDeactivate(nullptr);
  }

  // Processes messages until `done` holds; false after five seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the time, so one that already holds returns true without
    // processing a message.
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      app_.WaitAndProcess(10);
    }
    return true;
  }
  // Serves the checks that something does not happen, where there is no condition to wait for.
  void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) app_.WaitAndProcess(10);
  }

  // Queues the texts and processes messages until the worker has handed
  // every one of them to this thread.
  void Deliver(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) ShowStatusMessage(text);
    // A failed assertion leaves only this helper; the test that called it goes on and reports its
    // own mismatches too.
    ASSERT_TRUE(PumpUntil([] { return ReadStatusDisplayState().queued == 0; }));
  }

  // The arguments come by value, so the pointers lead to writable strings that live until the call
  // returns. The closing null pointer follows the form of main's argv and is not counted in the
  // size.
  static void Start(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    StartStatusDisplay(static_cast<int>(args.size()), argv.data());
  }

  TempTree tree_;
  TApplication& app_ = TApplication::Instance();
};

struct NestingCase {
  const char* name;
  bool afterStart;
  std::vector<std::string> texts;
  int counter;
  bool windowExists;
  bool sticky;
  bool closeTimerRunning;
  std::string title;  // checked while the window exists
};

TEST_F(StatusDisplayTest, TextsOpenAndCloseLevels) {
  // The counter can be followed text by text: "a", "b", "", "" gives 1, 2, 1, 0. At 0 an ordinary
  // window stays with its last title until the close timer fires, while a sticky one goes at once.
  // Start-up counts as one sticky level, so a single empty text closes it; "Updating HubInfo"
  // raises it to 2 and clears sticky, so two empty texts are needed and the timer does the
  // closing.
  const std::vector<NestingCase> cases = {
      {"empty text at 0 stays at 0", false, {"", ""}, 0, false, false, false, ""},
      {"0 closes nested levels", false, {"a", "b", "c", "0"}, 0, true, false, true, "c"},
      {"empty texts close one level each", false, {"a", "b", "", ""}, 0, true, false, true, "b"},
      {"title text opens no level", false, {"a", "-renamed", ""}, 0, true, false, true, "renamed"},
      {"title text keeps the level open",
       false,
       {"a", "-renamed"},
       1,
       true,
       false,
       false,
       "renamed"},
      {"title text at 0 shows and closes later", false, {"-only"}, 0, true, false, true, "only"},
      {"message stays up", false, {"!note"}, 1, true, true, false, "note"},
      {"message closes at once at 0", false, {"!note", ""}, 0, false, true, false, ""},
      {"plain text after a message clears sticky",
       false,
       {"!note", "plain", "", ""},
       0,
       true,
       false,
       true,
       "plain"},
      {"start-up closes at once", true, {""}, 0, false, true, false, ""},
      {"start-up with progress closes later",
       true,
       {"Updating HubInfo", "", ""},
       0,
       true,
       false,
       true,
       "Updating HubInfo"},
      {"0 after start-up",
       true,
       {"Updating HubInfo", "0"},
       0,
       true,
       false,
       true,
       "Updating HubInfo"},
  };
  for (const NestingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetStatusDisplay();
    if (c.afterStart) Start({"tralvo-app"});
    Deliver(c.texts);
    const StatusDisplayState state = ReadStatusDisplayState();
    EXPECT_EQ(state.counter, c.counter);
    EXPECT_EQ(state.windowExists, c.windowExists);
    EXPECT_EQ(state.sticky, c.sticky);
    EXPECT_EQ(state.closeTimerRunning, c.closeTimerRunning);
    // A freed window has no title to compare, so these checks depend on the case.
    if (c.windowExists) {
      EXPECT_TRUE(state.windowVisible);
      EXPECT_EQ(state.title, c.title);
    }
  }
}

TEST_F(StatusDisplayTest, StartShowsWelcomeAtOneStickyLevel) {
  Start({"tralvo-app", "/Min"});
  // No messages are processed before this, so the welcome must be up when the start returns.
  const StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_TRUE(state.windowExists);
  EXPECT_TRUE(state.windowVisible);
  EXPECT_EQ(state.title, "Welcome! Starting " + ProgramPath());
  EXPECT_EQ(state.counter, 1);
  EXPECT_TRUE(state.sticky);
  EXPECT_TRUE(state.closeOnDeactivateWindow);
  EXPECT_FALSE(state.closeOnDeactivateApplication);
  EXPECT_EQ(state.foregroundCount, 1);
  const std::string log = TempTree::read(InfoLogFileName());
  const auto begin = log.find("\tStartStatusDisplay begin\r\n");
  const auto end = log.find("\tStartStatusDisplay end\r\n");
  ASSERT_NE(begin, std::string::npos) << log;
  // Both positions must be found before they are compared: npos is the largest value, so a missing
  // end line would pass the check below.
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_LT(begin, end);
}

TEST_F(StatusDisplayTest, NoSplashSwitchShowsNothing) {
  // The switch counts with a slash or a dash, in either case, and also after another argument.
  for (const char* option : {"/NS", "-ns", "/nS", "-NS"}) {
    SCOPED_TRACE(option);
    Start({"tralvo-app", "/Tray", option});
    ShowStatusMessage("Updating HubInfo");
    ShowStatusMessage("!note");
    const StatusDisplayState state = ReadStatusDisplayState();
    EXPECT_TRUE(state.suppressed);
    EXPECT_FALSE(state.windowExists);
    EXPECT_FALSE(state.workerRunning) << "texts are dropped at the call";
    EXPECT_EQ(state.queued, 0u);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(ReadStatusDisplayState().windowExists);
  }
  // A suppressed text leaves no line in the log either, as only applied texts are logged.
  EXPECT_EQ(TempTree::read(InfoLogFileName()).find("WebMessage"), std::string::npos);
}

TEST_F(StatusDisplayTest, OtherArgumentsAreNoNoSplashSwitch) {
  // The argument has to match as a whole: one with no mark, a longer one, a double dash, a shorter
  // one and one with a letter in front all leave the window on.
  for (const char* option : {"NS", "/NSX", "--ns", "/N", "x/NS"}) {
    SCOPED_TRACE(option);
    Start({"tralvo-app", option});
    EXPECT_FALSE(ReadStatusDisplayState().suppressed);
    EXPECT_TRUE(ReadStatusDisplayState().windowExists);
  }
}

TEST_F(StatusDisplayTest, LongTitleAndMessageTextsShowCharacters2To256) {
  std::string body;
  // The running alphabet makes a cut that is off by one character visible, which a row of equal
  // letters would hide.
  for (int i = 0; i < 299; ++i) body += static_cast<char>('a' + i % 26);
  for (char first : {'-', '!'}) {
    SCOPED_TRACE(first);
    ResetStatusDisplay();
    Deliver({"level", first + body});
    // The text has 300 characters, the mark being the first. Characters 2 to 256 are the first 255
    // of body.
    EXPECT_EQ(ReadStatusDisplayState().title, body.substr(0, 255));
  }
  ResetStatusDisplay();
  Deliver({"x" + body});
  EXPECT_EQ(ReadStatusDisplayState().title, "x" + body) << "plain texts are shown whole";
}

TEST_F(StatusDisplayTest, CloseTimerFreesTheWindowOnlyAtLevel0) {
  Deliver({"a", ""});
  ASSERT_TRUE(ReadStatusDisplayState().closeTimerRunning);
  EXPECT_TRUE(PumpUntil([] { return !ReadStatusDisplayState().windowExists; }));

  Deliver({"b", ""});
  ASSERT_TRUE(ReadStatusDisplayState().closeTimerRunning);
  // The timer started by the empty text is still running here. When it fires it finds level 1, so
  // it stops without freeing the window.
  Deliver({"c"});  // a level opens again before the timer fires
  ASSERT_TRUE(PumpUntil([] { return !ReadStatusDisplayState().closeTimerRunning; }));
  const StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_TRUE(state.windowExists);
  EXPECT_EQ(state.title, "c");
  EXPECT_EQ(state.counter, 1);
}

TEST_F(StatusDisplayTest, ApplicationDeactivationClosesMessageAndRestoresHandler) {
  int previousCalls = 0;
  app_.SetOnDeactivate([&previousCalls] { ++previousCalls; });
  // Two messages in a row must keep the test's handler as the previous one; if the second saved
  // the display's own handler, the test's would not come back.
  Deliver({"!The caption", "!Second"});
  EXPECT_TRUE(ReadStatusDisplayState().closeOnDeactivateApplication);

  app_.Deactivate();
  StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_FALSE(state.windowExists);
  EXPECT_EQ(state.counter, 0);
  EXPECT_FALSE(state.sticky);
  EXPECT_FALSE(state.closeOnDeactivateApplication);
  EXPECT_EQ(previousCalls, 1) << "the previous handler is called once";

  app_.Deactivate();
  EXPECT_EQ(previousCalls, 2) << "the previous handler is back";
}

TEST_F(StatusDisplayTest, PlainTextDisarmsCloseOnDeactivation) {
  int previousCalls = 0;
  app_.SetOnDeactivate([&previousCalls] { ++previousCalls; });
  // The plain text lifts the counter to 2 and ends the message state, so neither kind of
  // deactivation closes the window, and the application's own handler still runs once.
  Deliver({"!note", "progress"});
  EXPECT_FALSE(ReadStatusDisplayState().closeOnDeactivateApplication);
  app_.Deactivate();
  DeactivateStatusWindow();
  const StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_TRUE(state.windowExists);
  EXPECT_EQ(state.counter, 2);
  EXPECT_EQ(previousCalls, 1);
}

TEST_F(StatusDisplayTest, FreedWindowGivesTheDeactivationHandlerBack) {
  int previousCalls = 0;
  app_.SetOnDeactivate([&previousCalls] { ++previousCalls; });
  // Here the window goes by way of "0" and not by deactivation; the handler must be given back on
  // this path too, so both calls below reach it.
  Deliver({"!note", "0"});
  const StatusDisplayState state = ReadStatusDisplayState();
  ASSERT_FALSE(state.windowExists);
  EXPECT_FALSE(state.closeOnDeactivateApplication);
  app_.Deactivate();
  app_.Deactivate();
  EXPECT_EQ(previousCalls, 2);
}

TEST_F(StatusDisplayTest, WindowDeactivationClosesTheWelcome) {
  Start({"tralvo-app"});
  // The welcome reacts to its own window losing focus, whereas a message reacts to the
  // application, so this call does the closing without any handler.
  DeactivateStatusWindow();
  const StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_FALSE(state.windowExists);
  EXPECT_EQ(state.counter, 0);
  EXPECT_FALSE(state.sticky);
}

TEST_F(StatusDisplayTest, ClickHidesTheWindowUntilTheNextText) {
  Deliver({"!note"});
  ClickStatusWindow();
  EXPECT_TRUE(ReadStatusDisplayState().windowExists);
  EXPECT_FALSE(ReadStatusDisplayState().windowVisible);
  // A title text opens no level and still brings the hidden window back.
  Deliver({"-again"});
  EXPECT_TRUE(ReadStatusDisplayState().windowVisible);
  EXPECT_EQ(ReadStatusDisplayState().title, "again");
}

TEST_F(StatusDisplayTest, HideSplashDropsNewTextsAndBeepsForQueuedOnes) {
  Deliver({"a"});
  // Nothing is processed between these calls and HideSplash, so the three texts are still queued
  // when the window goes.
  ShowStatusMessage("b");
  ShowStatusMessage("-c");
  ShowStatusMessage("");
  const int beepsBefore = app_.BeepCount();
  HideSplash();
  EXPECT_FALSE(ReadStatusDisplayState().windowExists);
  ASSERT_TRUE(PumpUntil([] { return ReadStatusDisplayState().queued == 0; }));
  // "b" and "-c" beep; the empty text only closes a level and stays silent.
  EXPECT_EQ(app_.BeepCount() - beepsBefore, 2) << "one beep per queued text that shows";

  ShowStatusMessage("dropped");
  EXPECT_EQ(ReadStatusDisplayState().queued, 0u);
  PumpFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(ReadStatusDisplayState().windowExists);
  EXPECT_EQ(app_.BeepCount() - beepsBefore, 2);

  AllowStatusMessages();
  Deliver({"back"});
  const StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_TRUE(state.windowExists);
  EXPECT_EQ(state.title, "back");
  // Queued texts went on counting while hidden: "a" made 1, "b" 2, "-c" no change, the empty text
  // 1, and "back" makes 2. The dropped text did not count.
  EXPECT_EQ(state.counter, 2);
}

TEST_F(StatusDisplayTest, AppliedTextsGoToInfoLogAndTraceFile) {
  Deliver({"Loading chunks", "-Reading home.htm", ""});
  const std::string log = TempTree::read(InfoLogFileName());
  for (const char* line : {"\tWebMessage\tLoading chunks\r\n",
                           "\tWebMessage\t-Reading home.htm\r\n", "\tWebMessage\t\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;
  // The trace file holds the bare texts, so the empty one leaves an empty line.
  EXPECT_EQ(TempTree::read(TraceFileName()), "Loading chunks\r\n-Reading home.htm\r\n\r\n");
}

TEST_F(StatusDisplayTest, TextsFromManyThreadsArriveInEachThreadsOrder) {
  constexpr int kThreads = 4;
  constexpr int kTextsEach = 50;
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t)
    reporters.emplace_back([t] {
      // The leading "-" keeps the levels from climbing by 200, and the two numbers tell the sender
      // and its position.
      for (int i = 0; i < kTextsEach; ++i)
        ShowStatusMessage("-" + std::to_string(t) + " " + std::to_string(i));
    });
  // The threads can be joined before any message is processed because queueing a text does not
  // wait for the main thread.
  for (std::thread& reporter : reporters) reporter.join();
  ASSERT_TRUE(PumpUntil([] { return ReadStatusDisplayState().queued == 0; }));

  std::vector<int> next(kThreads, 0);
  const std::string trace = TempTree::read(TraceFileName());
  std::size_t start = 0;
  // Each step jumps over the two characters of the line end. The dash belongs to the scan pattern,
  // so "-3 17" gives thread 3 and number 17 instead of a negative thread.
  for (std::size_t end; (end = trace.find("\r\n", start)) != std::string::npos; start = end + 2) {
    int thread = -1, number = -1;
    ASSERT_EQ(std::sscanf(trace.c_str() + start, "-%d %d", &thread, &number), 2);
    ASSERT_TRUE(thread >= 0 && thread < kThreads);
    // Lines of different threads may mix freely; only the numbers within one thread must rise
    // without a gap.
    EXPECT_EQ(number, next[thread]++);
  }
  // The final counts catch texts lost at the end of a thread's row, which the loop cannot notice.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kTextsEach);
}

TEST_F(StatusDisplayTest, StopEndsTheWorkerEvenWhileItWaitsForTheMainThread) {
  ShowStatusMessage("a");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach Synchronize
  // The main thread processes no messages here, so the worker's wait would not end by itself;
  // stopping has to break it off or this call would hang.
  StopStatusDisplay();
  StatusDisplayState state = ReadStatusDisplayState();
  EXPECT_FALSE(state.workerRunning);
  EXPECT_FALSE(state.windowExists) << "the window goes with the display";

  // A text after the stop must not start a new worker or open a window.
  ShowStatusMessage("after the end");
  PumpFor(std::chrono::milliseconds(30));
  state = ReadStatusDisplayState();
  EXPECT_FALSE(state.workerRunning);
  EXPECT_FALSE(state.windowExists);
}

TEST_F(StatusDisplayTest, TerminatingApplicationIgnoresTexts) {
  Deliver({"a"});
  app_.Terminate();
  ShowStatusMessage("b");
  EXPECT_EQ(ReadStatusDisplayState().queued, 0u);
  // The level of "a" stays open: terminating drops new texts at the call and leaves the counter as
  // it was.
  EXPECT_EQ(ReadStatusDisplayState().counter, 1);
}

}  // namespace
}  // namespace tralvo
