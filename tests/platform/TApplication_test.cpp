/*
 * Drives the application loop from a fixture whose own thread acts as the main thread, while
 * short-lived threads hand it work. Calls synchronized or queued from those threads, posted
 * messages and timers run only when the test enters ProcessMessages, WaitAndProcess or Run. The
 * tests share one application object, so SetUp and TearDown bring it back to an empty,
 * unterminated state. A thread blocked in Synchronize is joined only after the loop has processed
 * or terminated, since joining it earlier would block both threads for good.
 */
#include "platform/TApplication.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kLongEnoughMs = 10'000;  // bound for waits that must end early

// The application object is one per process: each test starts from a clean loop.
class TApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come first: ProcessMessages throws on a thread that is not the main one.
    app_.BindMainThread();
    // A flag left by an earlier Terminate would make Synchronize fail in every worker thread.
    app_.ResetTerminated();
    app_.ProcessMessages();
  }
  void TearDown() override {
    // Hooks, timers and handlers capture locals of the test body, which are gone by now, so they
    // are removed before the last ProcessMessages can call them. An id the test already removed is
    // simply passed again.
    for (int id : hooks_) app_.RemoveMessageHook(id);
    for (int id : timers_) app_.StopTimer(id);
    app_.SetOnException(nullptr);
    app_.SetOnDeactivate(nullptr);
    app_.ResetTerminated();
    app_.ProcessMessages();
  }
  // Processes until done() or the bound passes.
  void ProcessUntil(const std::function<bool()>& done) {
    // The bound turns a missed wake-up into a failed expectation after the loop. Each wait is at
    // most 50 ms, so done() is also checked again when nothing wakes the loop.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongEnoughMs);
    while (!done() && std::chrono::steady_clock::now() < deadline) app_.WaitAndProcess(50);
  }

  TApplication& app_ = TApplication::Instance();
  std::vector<int> hooks_;
  std::vector<int> timers_;
};

TEST_F(TApplicationTest, SynchronizeRunsOnTheMainThreadAndWaits) {
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> finished{0};
  int counter = 0;  // main thread only
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        bool ranOnMain = false;
        app_.Synchronize([&] {
          ranOnMain = std::this_thread::get_id() == mainId;
          // Needs no lock, since the calls run one after another on the main thread: 8 threads
          // with 50 calls each give 400.
          ++counter;
        });
        EXPECT_TRUE(ranOnMain);  // Synchronize returned only after the call ran
      }
      ++finished;
    });
  }
  // Processing comes before the joins because each worker waits in Synchronize for this thread.
  ProcessUntil([&] { return finished == 8; });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 400);
}

TEST_F(TApplicationTest, SynchronizeOnTheMainThreadRunsDirectly) {
  bool ran = false;
  app_.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  // On the main thread the exception leaves Synchronize directly, with no loop round in between.
  EXPECT_THROW(app_.Synchronize([] { throw std::out_of_range("direct"); }), std::out_of_range);
}

TEST_F(TApplicationTest, SynchronizeRethrowsInTheCaller) {
  std::string caught;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    try {
      app_.Synchronize([] { throw std::invalid_argument("bad page id"); });
    } catch (const std::invalid_argument& error) {
      // Written by the worker and read by the test only after the join, so a plain string is
      // enough.
      caught = error.what();
    }
    done = true;
  });
  ProcessUntil([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(caught, "bad page id");
}

TEST_F(TApplicationTest, TerminateFailsWaitingAndLaterSynchronizeCalls) {
  std::atomic<bool> ran{false};
  std::atomic<bool> failed{false};
  std::thread waiting([&] {
    try {
      app_.Synchronize([&] { ran = true; });
    } catch (const ESynchronizeTerminated&) {
      failed = true;
    }
  });
  // The call is queued, the main thread does not process it but terminates.
  while (app_.PendingWorkCount() == 0) std::this_thread::sleep_for(1ms);
  // The wait above makes sure a call is really pending. Terminate then drops it, taking the count
  // to 0, and its caller wakes with ESynchronizeTerminated instead of a result.
  app_.Terminate(3);
  EXPECT_EQ(app_.PendingWorkCount(), 0u);
  waiting.join();
  EXPECT_TRUE(failed);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(app_.Terminated());
  std::thread late(
      [&] { EXPECT_THROW(app_.Synchronize([&] { ran = true; }), ESynchronizeTerminated); });
  late.join();
  // Another round proves that neither refused call was left in the queue to run later.
  app_.ProcessMessages();
  EXPECT_FALSE(ran);
  bool onMain = false;
  app_.Synchronize([&] { onMain = true; });  // the main thread itself still runs it
  EXPECT_TRUE(onMain);
}

TEST_F(TApplicationTest, RunEndsWithTheFirstExitCode) {
  std::thread stopper([&] {
    // Returns only once Run has processed the call, so both Terminate calls reach a loop that is
    // already running.
    app_.Synchronize([] {});  // the loop is running
    app_.Terminate(7);
    // The exit code is already 7 and must stay so.
    app_.Terminate(9);
  });
  EXPECT_EQ(app_.Run(), 7);
  stopper.join();
  EXPECT_TRUE(app_.IsTerminating());
  app_.ResetTerminated();
  EXPECT_FALSE(app_.Terminated());
}

TEST_F(TApplicationTest, QueuedCallsRunInOrderWithoutWaiting) {
  std::vector<int> order;
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) app_.Queue([&order, i] { order.push_back(i); });
  });
  producer.join();
  // All 100 calls are queued by now, yet none has run, because this thread has not processed
  // anything.
  EXPECT_TRUE(order.empty());
  app_.Queue([] { throw std::runtime_error("dropped to the handler"); });
  std::string handled;
  // Setting the handler after the throwing call was queued is early enough, as the exception
  // arises only during ProcessMessages.
  app_.SetOnException([&](std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      handled = e.what();
    }
  });
  // Queued behind the throwing call: finding 100 in last place shows that an exception does not
  // end the round.
  app_.Queue([&order] { order.push_back(100); });
  app_.ProcessMessages();
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(handled, "dropped to the handler");
}

TEST_F(TApplicationTest, WorkQueuedWhileProcessingWaitsForTheNextRound) {
  std::vector<std::string> ran;
  app_.Queue([&] {
    ran.push_back("first");
    app_.Queue([&] { ran.push_back("queued by first"); });
  });
  app_.ProcessMessages();
  EXPECT_EQ(ran, std::vector<std::string>{"first"});  // returns even when work keeps coming
  app_.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "queued by first"}));
}

TEST_F(TApplicationTest, PostedMessagesGoThroughTheHookChainNewestFirst) {
  std::vector<std::string> seen;
  hooks_.push_back(app_.AddMessageHook([&](const TApplication::Message& m) {
    seen.push_back("old:" + std::to_string(m.msg));
    return true;
  }));
  hooks_.push_back(app_.AddMessageHook([&](const TApplication::Message& m) {
    seen.push_back("new:" + std::to_string(m.msg));
    // Returning true ends the chain. Message 1 passes on and reaches the old hook, giving "new:1",
    // "old:1"; message 2 stops here, giving only "new:2".
    return m.msg == 2;  // handles 2, passes the rest on
  }));
  std::thread poster([&] {
    app_.PostThreadMessage(1, 10, -1);
    app_.PostThreadMessage(2, 20, -2);
  });
  poster.join();
  app_.ProcessMessages();
  EXPECT_EQ(seen, (std::vector<std::string>{"new:1", "old:1", "new:2"}));

  TApplication::Message last{};
  hooks_.push_back(app_.AddMessageHook([&](const TApplication::Message& m) {
    last = m;
    // The chain now runs this hook, then "new", then "old". Message 3 is passed on by the first
    // two, so "old:3" would appear if the removal took effect only for the next message.
    app_.RemoveMessageHook(hooks_[0]);  // removing a later hook stops it at once
    return false;
  }));
  seen.clear();
  app_.PostThreadMessage(3, 30, -3);
  app_.ProcessMessages();
  EXPECT_EQ(last.msg, 3u);
  EXPECT_EQ(last.wParam, 30u);
  EXPECT_EQ(last.lParam, -3);
  EXPECT_EQ(seen, std::vector<std::string>{"new:3"});
}

TEST_F(TApplicationTest, WaitAndProcessWakesForWorkAndTimesOut) {
  // SetUp emptied the queue, so the wait runs out and reports false.
  EXPECT_FALSE(app_.WaitAndProcess(20));
  bool ran = false;
  std::thread late([&] {
    std::this_thread::sleep_for(30ms);
    app_.Queue([&] { ran = true; });
  });
  // The queued call runs on this thread inside the wait, so ran needs no atomic.
  EXPECT_TRUE(app_.WaitAndProcess(kLongEnoughMs));
  late.join();
  EXPECT_TRUE(ran);
}

TEST_F(TApplicationTest, TimersRepeatOnTheMainThreadUntilStopped) {
  const auto mainId = std::this_thread::get_id();
  int fired = 0;
  bool allOnMain = true;
  int timer = 0;
  // The handler runs only while this thread processes, so timer already holds its id at the first
  // firing.
  timer = app_.StartTimer(5, [&] {
    allOnMain = allOnMain && std::this_thread::get_id() == mainId;
    if (++fired == 3) app_.StopTimer(timer);  // stopping from its own handler
  });
  timers_.push_back(timer);
  ProcessUntil([&] { return fired >= 3; });
  EXPECT_EQ(fired, 3);
  EXPECT_TRUE(allOnMain);
  // With the only timer stopped, nothing is left to wake the loop.
  EXPECT_FALSE(app_.WaitAndProcess(30));
  EXPECT_EQ(fired, 3);

  // A loop late by many intervals fires once, not once per interval.
  int late = 0;
  timers_.push_back(app_.StartTimer(1, [&] { ++late; }));
  std::this_thread::sleep_for(30ms);
  app_.ProcessMessages();
  EXPECT_EQ(late, 1);
}

TEST_F(TApplicationTest, TimerStartedFromAnotherThreadWakesTheLoop) {
  std::atomic<bool> fired{false};
  // The join that follows lets this thread use timers_ again without a lock.
  std::thread starter([&] { timers_.push_back(app_.StartTimer(10, [&] { fired = true; })); });
  starter.join();
  ProcessUntil([&] { return fired.load(); });
  EXPECT_TRUE(fired);
}

TEST_F(TApplicationTest, DeactivateRunsTheHandlerOnTheMainThread) {
  const auto mainId = std::this_thread::get_id();
  int calls = 0;
  bool onMain = true;
  app_.SetOnDeactivate([&] {
    ++calls;
    onMain = onMain && std::this_thread::get_id() == mainId;
  });
  EXPECT_TRUE(app_.OnDeactivate());
  app_.Deactivate();
  EXPECT_EQ(calls, 1);
  // From another thread the handler is only queued: calls stays 1 after the join and becomes 2 in
  // ProcessMessages.
  std::thread other([&] { app_.Deactivate(); });
  other.join();
  EXPECT_EQ(calls, 1);
  app_.ProcessMessages();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(onMain);
}

TEST_F(TApplicationTest, TitleAndBeepAreSafeFromAnyThread) {
  // The count lives as long as the process, so the test compares the difference, 4 threads times
  // 100 beeps.
  const int before = app_.BeepCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        app_.Beep();
        app_.SetTitle("Ostrel0417 #" + std::to_string(t));
        // Searching backwards from 0 can match only at the start. The number after the prefix may
        // come from any of the threads, so it is not checked.
        EXPECT_EQ(app_.Title().rfind("Ostrel0417 #", 0), 0u);
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(app_.BeepCount() - before, 400);
}

TEST_F(TApplicationTest, LoopOperationsRefuseOtherThreads) {
  EXPECT_TRUE(app_.IsMainThread());
  std::thread other([&] {
    EXPECT_FALSE(app_.IsMainThread());
    EXPECT_THROW(app_.ProcessMessages(), std::logic_error);
    EXPECT_THROW(app_.WaitAndProcess(0), std::logic_error);
  });
  other.join();
}

}  // namespace
}  // namespace tralvo
