// Call statistics of a component that serves calls (the command line counts
// the requests it hands on, the application object the requests it
// produces): how many calls, how many at once, the time between call starts
// and the time a call takes, over the last ten calls and since the last
// reset; and the three texts that show them (the summary of the status
// message, the multi-line report of the query reply, a short line).
//
// Threads: the component lives on the main thread, but the hub link's
// worker asks for the summary. Every operation takes the statistics lock,
// and Execute holds it for the whole call, so the texts wait while a call
// runs.
//
// Times are milliseconds of the 32-bit tick counter. Differences are taken
// modulo 2^32, so a wrap of the counter between two readings changes
// nothing. 86400000 (one day) stands for "no reading yet".
//
// A rate whose millisecond divisor is 0 (a burst of calls within one tick)
// counts the divisor as 1 ms, the counter's resolution: such a rate prints
// the highest rate that can be measured (86400000ppd, 3600000pph), read as
// "at least".
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "hublink/KernelObjects.h"
#include "hublink/TWebRunner.h"

namespace tralvo {

// Where the statistics read the time; tests give a clock of their own.
using TickSource = std::function<uint32_t()>;

// The statistics at one moment, read under the lock.
struct TCallStatistics {
  uint32_t calls = 0;         // calls since the last reset
  uint32_t running = 0;       // calls started and not yet ended (a reset keeps it)
  uint32_t lastStart = 0;     // tick of the latest call start
  uint32_t tripInterval = 0;  // between the latest call start and the one before
  uint64_t tripTotal = 0;     // sum of the trip intervals since the reset
  uint32_t overallAvg = 0;    // tripTotal / calls
  uint32_t tripLast10 = 0;    // mean of the last 10 trip intervals
  uint32_t tripPeak10 = 0;    // smallest tripLast10 since the reset
  uint32_t tripMax10 = 0;     // smallest tripLast10 since the component was made
  uint32_t execLast = 0;      // duration of the latest call
  uint64_t execTotal = 0;     // sum of the durations (a reset keeps it)
  uint32_t execAvg10 = 0;     // mean of the last 10 durations
  uint32_t execPeak10 = 0;    // smallest execAvg10 since the reset
  uint32_t execMin10 = 0;     // likewise, starting from 2147483647
  uint32_t resetTime = 0;     // tick of the reset minus 3
  uint32_t reserved = 0;      // always 0
  uint32_t exceptions = 0;    // calls that ended with a failure other than an abort
};

class TWebRunnerCallStatistics : public TWebRunner {
 public:
  static constexpr uint32_t kNoReading = 86400000;
  static constexpr uint32_t kExecMinStart = 2147483647;
  static constexpr uint32_t kWindowSize = 10;
  // The worker's wait and status interval.
  static constexpr uint32_t kIdleInterval = 1500;

  // Made active, then reset.
  explicit TWebRunnerCallStatistics(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The counted execution: under the lock for the whole call, starts a call,
  // then runs the command base's Execute. An abort raised inside is
  // swallowed; other failures pass on. A command that is not enabled runs
  // nothing and is not counted.
  // (Hides the command base's Execute, which is not virtual.)
  void Execute() override;
  // Runs the command base's DoExecute (OnExecute); afterwards, also when it
  // raised, ends the call.
  void DoExecute() override;

  // The two halves of a counted call, for components that count their own
  // calls. StartCall: Running and Calls up by one, the start recorded.
  // EndCall: Running down by one, the end recorded; `failed` counts the call
  // in Exceptions. An EndCall without a running call does nothing.
  void StartCall();
  void EndCall(bool failed = false);

  // Starts the statistics over (Running, TripMax10, ExecLast, ExecTotal and
  // Exceptions stay) and shows "Reset Stats".
  void ResetStatistics();

  // TripLast10|Calls|Running (-1 when not active)|Reserved|Exceptions|ms since the reset.
  std::string StatisticsSummary() const;
  // Fourteen lines joined by CR LF (no CR LF after the last).
  std::string StatisticsReport() const;
  // One line: the latest trip, the averages and the rates derived from them.
  std::string StatisticsLine() const;

  TCallStatistics Statistics() const;

  // False while the application is suspended; the texts then show -1 for
  // Running. (Hides the command base's running mark of the same name.)
  bool Active() const { return active_; }
  virtual void SetActive(bool active) { active_ = active; }
  bool Debug() const { return debug_; }
  void SetDebug(bool debug) { debug_ = debug; }
  uint32_t IdleInterval() const { return kIdleInterval; }

  // nullptr gives the system tick counter back.
  void SetTickSource(TickSource source);
  // The tick count now, from the tick source.
  uint32_t Now() const;

 protected:
  // The statistics lock; recursive, so a holder may call every operation.
  TqkCriticalSection& StatisticsLock() const { return lock_; }

 private:
  // Under the lock. afterReset: the start that a reset records, whose
  // interval is 0 whatever the clock says.
  void RecordCallStart(uint32_t now, bool afterReset);
  void RecordCallEnd(uint32_t now);
  void ResetCounters(uint32_t now);

  mutable TqkCriticalSection lock_;
  TickSource tickSource_;
  TCallStatistics stats_;
  // The last ten values of one figure, slot = calls modulo 10, with their sum.
  struct TenCallWindow {
    std::array<uint32_t, kWindowSize> slots{};
    uint64_t sum = 0;
    // Puts value into the slot of call number `calls`; the window's average.
    uint32_t Put(uint32_t calls, uint32_t value) {
      uint32_t& slot = slots[calls % kWindowSize];
      sum = sum - slot + value;
      slot = value;
      return static_cast<uint32_t>(sum / kWindowSize);
    }
    void Clear() { *this = {}; }
  };
  TenCallWindow tripWindow_;
  TenCallWindow execWindow_;
  std::atomic<bool> active_{true};
  std::atomic<bool> debug_{false};
};

}  // namespace tralvo
