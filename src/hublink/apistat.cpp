/*
 * Counts calls and times them: how far apart they start and how long they take. Execute opens a
 * call with StartCall, and DoExecute closes it with EndCall on success, abort or failure. Both
 * halves read the clock once and pass the reading to a Record method, which updates the totals and
 * a ten-slot window. The averages over ten calls, and the smallest of them, come from these
 * windows. The text methods format the same fields, under the same lock as the updates.
 */
#include "hublink/apistat.h"

#include <algorithm>
#include <mutex>

#include "base/Exception.h"
#include "platform/TickCount.h"

namespace tralvo {

namespace {

constexpr uint32_t kMsPerDay = 86400000;
constexpr uint32_t kMsPerHour = 3600000;

// Calls per period at one call every `ms` milliseconds. A 0 ms reading is
// below the counter's resolution and counts as 1 ms.
uint32_t PerPeriod(uint32_t period, uint32_t ms) {
  return period / std::max<uint32_t>(ms, 1);
}

// A figure without a reading prints as one call a day: 86400000 gives "86400000ms; 1ppd", while
// 250 gives "250ms; 345600ppd".
std::string RateLine(const char* label, uint32_t ms) {
  return std::string(label) + std::to_string(ms) + "ms; " +
         std::to_string(PerPeriod(kMsPerDay, ms)) + "ppd";
}

const char* BooleanText(bool value) {
  return value ? "TRUE" : "FALSE";
}

}  // namespace

TWebRunnerCallStatistics::TWebRunnerCallStatistics(TComponent* owner) : TWebRunner(owner) {
  // Set here because a reset leaves this value alone. Starting from 0, no later average could be
  // smaller.
  stats_.tripMax10 = kNoReading;
  ResetCounters(Now());
}

const ClassInfo& TWebRunnerCallStatistics::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebRunnerCallStatistics>("TWebRunnerCallStatistics", &TWebRunner::StaticClass())
          .Creator()
          .Property("Active", &TWebRunnerCallStatistics::Active,
                    &TWebRunnerCallStatistics::SetActive, {.defaultValue = true})
          .Build();
  return info;
}

void TWebRunnerCallStatistics::SetTickSource(TickSource source) {
  std::lock_guard lock(lock_);
  tickSource_ = std::move(source);
}

uint32_t TWebRunnerCallStatistics::Now() const {
  std::lock_guard lock(lock_);
  return tickSource_ ? tickSource_() : GetTickCount();
}

void TWebRunnerCallStatistics::Execute() {
  std::lock_guard lock(lock_);
  // The command base skips DoExecute then, which would leave the call running.
  if (!IsEnabled()) return;
  StartCall();
  try {
    TWebRunner::Execute();
  } catch (const EAbort&) {
  }
}

void TWebRunnerCallStatistics::DoExecute() {
  try {
    TWebRunner::DoExecute();
  } catch (const EAbort&) {
    EndCall();
    throw;
  } catch (...) {
    EndCall(true);
    throw;
  }
  EndCall();
}

void TWebRunnerCallStatistics::StartCall() {
  std::lock_guard lock(lock_);
  // Counted before the start is recorded, since the new count selects the window slot and divides
  // the trip total.
  ++stats_.running;
  ++stats_.calls;
  RecordCallStart(Now(), false);
}

void TWebRunnerCallStatistics::EndCall(bool failed) {
  std::lock_guard lock(lock_);
  // Without a running call there is no start to measure from.
  if (stats_.running == 0) return;
  --stats_.running;
  if (failed) ++stats_.exceptions;
  RecordCallEnd(Now());
}

void TWebRunnerCallStatistics::RecordCallStart(uint32_t now, bool afterReset) {
  stats_.tripInterval = afterReset ? 0 : now - stats_.lastStart;
  stats_.lastStart = now;
  stats_.tripTotal += stats_.tripInterval;
  // A reset records a start with no calls counted, which must not divide by 0. While the total is
  // 0 the average keeps its value, kNoReading after a reset.
  if (stats_.tripTotal != 0 && stats_.calls != 0)
    stats_.overallAvg = static_cast<uint32_t>(stats_.tripTotal / stats_.calls);
  const uint32_t tripAverage = tripWindow_.Put(stats_.calls, stats_.tripInterval);
  // Calls 1 to 9 fill slots 1 to 9 and call 10 fills slot 0. Before that, zeros in unfilled slots
  // would make the average too small, and it would stick as the smallest value.
  if (stats_.calls < kWindowSize) return;
  stats_.tripLast10 = tripAverage;
  // A smaller interval is a higher rate, so the peak is a minimum. tripMax10 is never above
  // tripPeak10, so a value that does not beat the peak cannot beat it either.
  if (stats_.tripLast10 < stats_.tripPeak10) {
    stats_.tripPeak10 = stats_.tripLast10;
    if (stats_.tripLast10 < stats_.tripMax10) stats_.tripMax10 = stats_.tripLast10;
  }
}

void TWebRunnerCallStatistics::RecordCallEnd(uint32_t now) {
  stats_.execLast = now - stats_.lastStart;
  stats_.execTotal += stats_.execLast;
  const uint32_t execAverage = execWindow_.Put(stats_.calls, stats_.execLast);
  if (stats_.calls < kWindowSize) return;
  stats_.execAvg10 = execAverage;
  if (stats_.execAvg10 < stats_.execPeak10) {
    stats_.execPeak10 = stats_.execAvg10;
    if (stats_.execAvg10 < stats_.execMin10) stats_.execMin10 = stats_.execAvg10;
  }
}

void TWebRunnerCallStatistics::ResetCounters(uint32_t now) {
  std::lock_guard lock(lock_);
  stats_.calls = 0;
  stats_.lastStart = 0;
  stats_.resetTime = now - 3;
  stats_.tripTotal = 0;
  stats_.overallAvg = kNoReading;
  tripWindow_.Clear();
  execWindow_.Clear();
  stats_.tripLast10 = kNoReading;
  stats_.tripPeak10 = kNoReading;
  // Runs once the windows are cleared and calls is 0: it stores the new lastStart, puts a 0 into
  // slot 0 and returns before the peak comparison.
  RecordCallStart(now, true);
  stats_.execAvg10 = kNoReading;
  stats_.execPeak10 = kNoReading;
  stats_.execMin10 = kExecMinStart;
}

void TWebRunnerCallStatistics::ResetStatistics() {
  ResetCounters(Now());
  SetStatus("Reset Stats");
}

TCallStatistics TWebRunnerCallStatistics::Statistics() const {
  std::lock_guard lock(lock_);
  return stats_;
}

std::string TWebRunnerCallStatistics::StatisticsSummary() const {
  std::lock_guard lock(lock_);
  const std::string running = Active() ? std::to_string(stats_.running) : "-1";
  // For example "250|12|1|0|0|5003": a mean interval of 250 ms, 12 calls, one running, read 5000
  // ms after the reset, whose stored tick lies 3 lower.
  return std::to_string(stats_.tripLast10) + "|" + std::to_string(stats_.calls) + "|" + running +
         "|" + std::to_string(stats_.reserved) + "|" + std::to_string(stats_.exceptions) + "|" +
         std::to_string(Now() - stats_.resetTime);
}

std::string TWebRunnerCallStatistics::StatisticsReport() const {
  std::lock_guard lock(lock_);
  const TCallStatistics& s = stats_;
  // In steps of 100 ms, up to the latest start and not to now. A start 5000 ms after the reset
  // gives 5003 / 100 = 50, and a trip total of 5000 then gives a busy rate of 100.
  const uint32_t elapsedTenths = (s.lastStart - s.resetTime) / 100;
  const uint64_t busyRate = s.tripTotal / std::max<uint32_t>(elapsedTenths, 1);
  const std::string lines[] = {
      "Calls=" + std::to_string(s.calls),
      "Running=" + std::to_string(s.running),
      "Running=" + (Active() ? std::to_string(s.running) : std::string("-1")),
      RateLine("TripLast10=", s.tripLast10),
      RateLine("TripPeak10=", s.tripPeak10),
      RateLine("TripMax10=", s.tripMax10),
      RateLine("OverallAvg=", s.overallAvg),
      "ExecLast10=" + std::to_string(s.execAvg10) + "ms",
      "ExecPeak10=" + std::to_string(s.execPeak10) + "ms",
      "ExecMin10=" + std::to_string(s.execMin10) + "ms",
      "ExecAvg=" + std::to_string(s.execAvg10) + "ms",
      "BusyRate=" + std::to_string(busyRate),
      "Exceptions=" + std::to_string(s.exceptions),
      std::string("Debug=") + BooleanText(Debug()),
  };
  std::string report;
  for (const std::string& line : lines) {
    if (!report.empty()) report += "\r\n";
    report += line;
  }
  return report;
}

std::string TWebRunnerCallStatistics::StatisticsLine() const {
  std::lock_guard lock(lock_);
  const TCallStatistics& s = stats_;
  return std::to_string(s.tripInterval) + "ms; avg " + std::to_string(s.overallAvg) + "ms; " +
         std::to_string(PerPeriod(kMsPerHour, s.overallAvg)) + "pph; " +
         std::to_string(PerPeriod(kMsPerDay, s.overallAvg)) + "ppd; " +
         std::to_string(PerPeriod(kMsPerDay, s.tripMax10)) + "max(ppd); " +
         std::to_string(s.execAvg10) + " avg exec time";
}

}  // namespace tralvo
