/*
 * Feeds call starts and ends to the statistics at chosen ticks and checks every derived figure by
 * hand arithmetic. A trip is the time from one start to the next, with a reset also counting as a
 * start; an execution is the time from start to end. Averages over ten calls have no reading until
 * the tenth call, after which each new call replaces the oldest. Times are 32-bit differences, so
 * the order of StartCall, EndCall and ResetStatistics matters, not the absolute tick. Execute
 * wraps a handler in the same start and end and holds the statistics lock while it runs.
 */
#include "hublink/apistat.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Exception.h"
#include "hublink/HubLinkTestSupport.h"

namespace tralvo {
namespace {

// A figure without a reading appears in the texts below as 86400000.
constexpr uint32_t kNone = TWebRunnerCallStatistics::kNoReading;

// Lets a test see whether the statistics lock is held.
class ExposedStatistics : public TWebRunnerCallStatistics {
 public:
  using TWebRunnerCallStatistics::StatisticsLock;
  using TWebRunnerCallStatistics::TWebRunnerCallStatistics;
};

// Statistics on a clock of the test's own, reset at tick 1000.
class CallStatisticsTest : public test::HubLinkTest {
 protected:
  void SetUp() override {
    HubLinkTest::SetUp();
    stats_ = MakeComponent<ExposedStatistics>();
    // Set before the reset, so that the first recorded start comes from the test's clock and not
    // from the real one.
    stats_->SetTickSource([this] { return now_; });
    ResetAt(1000);
  }

  void ResetAt(uint32_t tick) {
    now_ = tick;
    stats_->ResetStatistics();
  }
  // One call that starts at `start` and takes `duration` ms.
  void Call(uint32_t start, uint32_t duration) {
    // The clock stays at the end of the call afterwards, and later elapsed times count from there.
    now_ = start;
    stats_->StartCall();
    now_ += duration;
    stats_->EndCall();
  }
  TCallStatistics Stats() const { return stats_->Statistics(); }

  uint32_t now_ = 0;
  ComponentPtr<ExposedStatistics> stats_;
};

TEST_F(CallStatisticsTest, TheFirstCallAfterAResetFillsNoWindowYet) {
  TCallStatistics s = Stats();
  EXPECT_EQ(s.calls, 0u);
  EXPECT_EQ(s.lastStart, 1000u) << "the reset records a call start";
  // The reset time is put 3 ticks before the reset, so the summary's last field, the elapsed time,
  // already reads 3.
  EXPECT_EQ(s.resetTime, 997u);
  EXPECT_EQ(s.tripInterval, 0u);
  EXPECT_EQ(stats_->StatisticsSummary(), "86400000|0|0|0|0|3");

  // The trip is 1250 - 1000 = 250, measured from the reset, and the call ends at 1290, so the
  // elapsed time is 1290 - 997 = 293.
  Call(1250, 40);
  s = Stats();
  EXPECT_EQ(s.calls, 1u);
  EXPECT_EQ(s.tripInterval, 250u);
  EXPECT_EQ(s.overallAvg, 250u);
  EXPECT_EQ(s.execLast, 40u);
  EXPECT_EQ(stats_->StatisticsSummary(), "86400000|1|0|0|0|293");
  // Rates are the milliseconds of a day divided by the reading: 86400000 / 250 = 345600. A figure
  // still without a reading gives 1 in the same way.
  EXPECT_EQ(stats_->StatisticsReport(),
            "Calls=1\r\n"
            "Running=0\r\n"
            "Running=0\r\n"
            "TripLast10=86400000ms; 1ppd\r\n"
            "TripPeak10=86400000ms; 1ppd\r\n"
            "TripMax10=86400000ms; 1ppd\r\n"
            "OverallAvg=250ms; 345600ppd\r\n"
            "ExecLast10=86400000ms\r\n"
            "ExecPeak10=86400000ms\r\n"
            "ExecMin10=2147483647ms\r\n"
            "ExecAvg=86400000ms\r\n"
            "BusyRate=125\r\n"  // 250 ms of trips over (1250 - 997) div 100 = 2
            "Exceptions=0\r\n"
            "Debug=FALSE");
  // The hourly rate is 3600000 / 250 = 14400.
  EXPECT_EQ(stats_->StatisticsLine(),
            "250ms; avg 250ms; 14400pph; 345600ppd; 1max(ppd); 86400000 avg exec time");
}

TEST_F(CallStatisticsTest, TheTenthCallSetsTheWindowsWhichThenSlide) {
  for (uint32_t i = 1; i <= 9; ++i) Call(1000 + 100 * i, 10 + i);
  // Nine calls are one short of a full window, so the ten-call figures stay without a reading
  // instead of averaging what is there.
  TCallStatistics s = Stats();
  EXPECT_EQ(s.tripLast10, kNone);
  EXPECT_EQ(s.tripPeak10, kNone);
  EXPECT_EQ(s.tripMax10, kNone);
  EXPECT_EQ(s.execAvg10, kNone);
  EXPECT_EQ(s.execPeak10, kNone);

  Call(2000, 20);
  s = Stats();
  EXPECT_EQ(s.tripLast10, 100u);
  EXPECT_EQ(s.tripPeak10, 100u);
  EXPECT_EQ(s.tripMax10, 100u);
  EXPECT_EQ(s.execAvg10, 15u) << "(11 + ... + 19 + 20) div 10";
  EXPECT_EQ(s.execPeak10, 15u);
  EXPECT_EQ(s.execMin10, 15u);
  EXPECT_EQ(s.overallAvg, 100u);

  // The trips are now nine of 100 and one of 50, 950 div 10 = 95. The execution of 11 ms leaves
  // and one of 5 enters, so 155 becomes 149 and the average 14.
  Call(2050, 5);  // replaces the oldest slot: one 100 ms trip becomes 50
  s = Stats();
  EXPECT_EQ(s.tripLast10, 95u);
  EXPECT_EQ(s.tripPeak10, 95u);
  EXPECT_EQ(s.execAvg10, 14u);

  // Ten slow calls push the fast ones out; the peaks keep the best reading.
  for (uint32_t i = 1; i <= 10; ++i) Call(2050 + 1000 * i, 100);
  // For both trips and executions the best reading is the smallest, so the peaks stay at 95 and 14
  // while the current averages rise to 1000 and 100.
  s = Stats();
  EXPECT_EQ(s.tripLast10, 1000u);
  EXPECT_EQ(s.tripPeak10, 95u);
  EXPECT_EQ(s.tripMax10, 95u);
  EXPECT_EQ(s.execAvg10, 100u);
  EXPECT_EQ(s.execPeak10, 14u);
  EXPECT_EQ(s.execMin10, 14u);
  EXPECT_EQ(s.calls, 21u);
  // Ten trips of 100, one of 50 and ten of 1000.
  EXPECT_EQ(s.tripTotal, 11050u);
  EXPECT_EQ(s.overallAvg, 11050u / 21);
}

TEST_F(CallStatisticsTest, AResetStartsOverButKeepsTheLifetimeFigures) {
  for (uint32_t i = 1; i <= 10; ++i) Call(1000 + 100 * i, 30);
  // Ignored, so the exception count of 1 checked below comes from the failing call at 2130 alone.
  stats_->EndCall(true);  // no call running: nothing counted
  now_ = 2100;
  stats_->StartCall();
  now_ = 2130;
  stats_->EndCall(true);
  now_ = 2500;
  stats_->StartCall();  // still running across the reset
  const TCallStatistics before = Stats();
  ASSERT_EQ(before.tripMax10, 100u);
  ASSERT_EQ(before.exceptions, 1u);

  // Call count, trips and window averages start over. The running count, last and total execution
  // time, exceptions and tripMax10 survive, while execMin10 goes back to its starting value.
  ResetAt(3000);
  TCallStatistics s = Stats();
  EXPECT_EQ(s.calls, 0u);
  EXPECT_EQ(s.running, 1u);
  EXPECT_EQ(s.lastStart, 3000u);
  EXPECT_EQ(s.resetTime, 2997u);
  EXPECT_EQ(s.tripInterval, 0u);
  EXPECT_EQ(s.tripTotal, 0u);
  EXPECT_EQ(s.overallAvg, kNone);
  EXPECT_EQ(s.tripLast10, kNone);
  EXPECT_EQ(s.tripPeak10, kNone);
  EXPECT_EQ(s.tripMax10, 100u);
  EXPECT_EQ(s.execAvg10, kNone);
  EXPECT_EQ(s.execPeak10, kNone);
  EXPECT_EQ(s.execMin10, TWebRunnerCallStatistics::kExecMinStart);
  EXPECT_EQ(s.execLast, before.execLast);
  EXPECT_EQ(s.execTotal, before.execTotal);
  EXPECT_EQ(s.exceptions, 1u);

  // The call that ran across the reset ends normally, timed from the reset.
  now_ = 3070;
  // The reset moved the last start from 2500 to 3000, so this call is timed as 3070 - 3000 = 70
  // and not 570. Its end must still bring the running count back to 0.
  stats_->EndCall();
  s = Stats();
  EXPECT_EQ(s.running, 0u);
  EXPECT_EQ(s.execLast, 70u);

  // Slower calls after the reset: the peak follows them, the lifetime best stays.
  for (uint32_t i = 1; i <= 10; ++i) Call(3000 + 200 * i, 30);
  s = Stats();
  // The peak was cleared by the reset and so follows the slower trips of 200, while tripMax10
  // still holds the 100 from before.
  EXPECT_EQ(s.tripPeak10, 200u);
  EXPECT_EQ(s.tripMax10, 100u);
}

TEST_F(CallStatisticsTest, AnEndWithoutARunningCallChangesNothing) {
  Call(1100, 10);
  now_ = 1500;
  // Neither a normal end nor a failed one may count without a start: the running count is
  // unsigned, and the 400 ms since the last start would otherwise be added as execution time.
  stats_->EndCall();
  stats_->EndCall(true);
  const TCallStatistics s = Stats();
  EXPECT_EQ(s.running, 0u) << "no wrap below zero";
  EXPECT_EQ(s.execLast, 10u);
  EXPECT_EQ(s.execTotal, 10u);
  EXPECT_EQ(s.exceptions, 0u);
}

TEST_F(CallStatisticsTest, TheTickCounterWrappingAt32BitsChangesNoFigure) {
  // The counter wraps 256 ms after this reset, so the third call, at 300, starts at tick 44.
  // Unsigned subtraction still gives 100 for that trip.
  ResetAt(0xFFFFFF00u);
  for (uint32_t i = 1; i <= 12; ++i) Call(0xFFFFFF00u + 100 * i, 7);  // wraps at the 3rd
  const TCallStatistics s = Stats();
  EXPECT_EQ(s.tripInterval, 100u);
  EXPECT_EQ(s.tripLast10, 100u);
  EXPECT_EQ(s.overallAvg, 100u);
  EXPECT_EQ(s.execAvg10, 7u);
  // The twelfth call starts 1200 ms after the reset and takes 7, and the 3 ticks of the early
  // reset time make 1210.
  EXPECT_EQ(stats_->StatisticsSummary(), "100|12|0|0|0|1210");
  EXPECT_NE(stats_->StatisticsReport().find("\r\nBusyRate=100\r\n"), std::string::npos)
      << "1200 ms of trips over (1200 + 3) div 100 = 12";

  ResetAt(1);
  // 1 - 3 wraps below zero, and the elapsed time still comes out as 3.
  EXPECT_EQ(Stats().resetTime, 0xFFFFFFFEu);
  EXPECT_EQ(stats_->StatisticsSummary(), "86400000|0|0|0|0|3");
}

TEST_F(CallStatisticsTest, ACallStartAtTickZeroStillTimesTheNextTrip) {
  ResetAt(0xFFFFFF9Cu);  // 100 ms before the counter wraps
  // This start is recorded as 0, which must count as a real start: the next trip is 40 - 0, and
  // the total 100 + 40.
  Call(0, 5);
  Call(40, 5);
  EXPECT_EQ(Stats().tripInterval, 40u);
  EXPECT_EQ(Stats().tripTotal, 140u);
}

// Calls within one millisecond leave 0 ms readings; a rate over 0 ms prints
// the highest measurable rate.
TEST_F(CallStatisticsTest, ZeroMillisecondReadingsPrintTheHighestMeasurableRate) {
  // The first trip is 1 ms and the ten that follow are 0, so the total of 1 divided by 11 calls
  // rounds down to 0.
  Call(1001, 0);
  for (int i = 0; i < 10; ++i) Call(1001, 0);
  const TCallStatistics s = Stats();
  ASSERT_EQ(s.calls, 11u);
  ASSERT_EQ(s.overallAvg, 0u) << "1 ms of trips over 11 calls";
  ASSERT_EQ(s.tripMax10, 0u);
  // A reading of 0 ms is given the rate of 1 ms, 86400000 per day. The elapsed time of 4 ms div
  // 100 is 0 too, and the busy rate still comes out as 1.
  EXPECT_EQ(stats_->StatisticsReport(),
            "Calls=11\r\n"
            "Running=0\r\n"
            "Running=0\r\n"
            "TripLast10=0ms; 86400000ppd\r\n"
            "TripPeak10=0ms; 86400000ppd\r\n"
            "TripMax10=0ms; 86400000ppd\r\n"
            "OverallAvg=0ms; 86400000ppd\r\n"
            "ExecLast10=0ms\r\n"
            "ExecPeak10=0ms\r\n"
            "ExecMin10=0ms\r\n"
            "ExecAvg=0ms\r\n"
            "BusyRate=1\r\n"
            "Exceptions=0\r\n"
            "Debug=FALSE");
  EXPECT_EQ(stats_->StatisticsLine(),
            "0ms; avg 0ms; 3600000pph; 86400000ppd; 86400000max(ppd); 0 avg exec time");
}

TEST_F(CallStatisticsTest, AnInactiveLinkShowsMinusOneForRunningAndDebugShowsAsTrue) {
  now_ = 1100;
  stats_->StartCall();
  stats_->SetActive(false);
  stats_->SetDebug(true);
  // Only the displayed figure turns to -1. The report shows both the real count and the displayed
  // one, and switching the link back on brings the 1 back.
  EXPECT_EQ(stats_->StatisticsSummary(), "86400000|1|-1|0|0|103");
  const std::string report = stats_->StatisticsReport();
  EXPECT_NE(report.find("Calls=1\r\nRunning=1\r\nRunning=-1\r\n"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\r\nDebug=TRUE")) << report;
  stats_->SetActive(true);
  EXPECT_EQ(stats_->StatisticsSummary(), "86400000|1|1|0|0|103");
}

TEST_F(CallStatisticsTest, ResetShowsItsStatusText) {
  auto window = MakeComponent<TComponent>();
  TStatusBar& bar = window->Create<TStatusBar>("StatusBar1");
  // The statistics are given no reference to the bar; being created in the same window is enough
  // for the text to reach it.
  auto& stats = window->Create<TWebRunnerCallStatistics>("Link");
  stats.ResetStatistics();
  EXPECT_EQ(bar.SimpleText(), "Reset Stats");
}

// Execute counts the call and holds the lock for the whole of it.
TEST_F(CallStatisticsTest, ExecuteCountsEveryOutcomeAndHoldsTheLockMeanwhile) {
  struct Case {
    const char* outcome;
    bool raises;  // out of Execute
    uint32_t exceptions;
  };
  // An abort ends the call quietly and is not counted as an exception, while another exception is
  // counted and passed on to the caller.
  const Case cases[] = {{"ok", false, 0}, {"abort", false, 0}, {"failure", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome);
    ResetAt(5000);
    // The exception count survives resets, so each round compares the difference and not the
    // total.
    const uint32_t exceptionsBefore = Stats().exceptions;
    // Starts as true, so the check below would fail if the handler were never run.
    bool lockFreeDuringCall = true;
    TCallStatistics during;
    stats_->OnExecute.Bind([&](TComponent*) {
      during = Stats();
      // The attempt is made from a second thread because this one is running the locked call. It
      // must be TryEnter: a blocking Enter would wait for the handler, which itself waits in join.
      std::thread other([&] {
        lockFreeDuringCall = stats_->StatisticsLock().TryEnter();
        if (lockFreeDuringCall) stats_->StatisticsLock().Leave();
      });
      other.join();
      // The clock moves before either throw, so all three outcomes must record the same 25 ms.
      now_ += 25;
      if (std::string(c.outcome) == "abort") throw EAbort();
      if (std::string(c.outcome) == "failure") throw std::runtime_error("broken");
    });
    now_ = 5400;
    if (c.raises)
      EXPECT_THROW(stats_->Execute(), std::runtime_error);
    else
      EXPECT_NO_THROW(stats_->Execute());
    EXPECT_EQ(during.running, 1u);
    EXPECT_EQ(during.calls, 1u);
    // The trip counts from the reset at 5000 to the start at 5400, and is already there while the
    // handler runs.
    EXPECT_EQ(during.tripInterval, 400u);
    EXPECT_FALSE(lockFreeDuringCall) << "a summary must wait for the running call";
    const TCallStatistics after = Stats();
    EXPECT_EQ(after.running, 0u);
    EXPECT_EQ(after.execLast, 25u);
    EXPECT_EQ(after.exceptions - exceptionsBefore, c.exceptions);
  }
}

TEST_F(CallStatisticsTest, ActiveIsPublishedAndTrueAtCreation) {
  EXPECT_TRUE(stats_->Active());
  EXPECT_EQ(ReadProperty(*stats_, "Active"), std::optional<Value>(Value(true)));
  // Written by name through the published property, and read back through the getter to show that
  // both reach the same value.
  ASSERT_TRUE(WriteProperty(*stats_, "Active", Value(false)));
  EXPECT_FALSE(stats_->Active());
}

}  // namespace
}  // namespace tralvo
