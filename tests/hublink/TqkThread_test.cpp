/*
 * Runs small thread bodies, passed in as lambdas, to pin down how a worker and the main thread
 * hand work to each other. A worker queues a call with Synchronize and blocks until the main
 * thread has run it, so each test must either pump messages or wait in WaitFor for the worker to
 * get on. The tests also cover what happens to exceptions, suspension and threads that never
 * start.
 */
#include "hublink/TqkThread.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/Exception.h"
#include "base/InfoLog.h"
#include "hublink/HubLinkTestSupport.h"

namespace tralvo {
namespace {

using namespace std::chrono_literals;

// A thread whose body is given by the test.
class TestThread : public TqkThread {
 public:
  explicit TestThread(std::function<void(TestThread&)> body) : body_(std::move(body)) {}
  // The wait belongs in this destructor: once it returns, body_ is destroyed and the Execute
  // override is gone, so a thread still running would call into a dead object.
  ~TestThread() override { TerminateAndWait(); }
  using TqkThread::SetReturnValue;
  using TqkThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TestThread&)> body_;
};

class TqkThreadTest : public test::HubLinkTest {};

TEST_F(TqkThreadTest, AFailureOnTheMainThreadIsRaisedAgainInTheCallingThread) {
  std::string caught;
  bool ranOnMain = false;
  TestThread thread([&](TestThread& self) {
    try {
      self.Synchronize([&] {
        ranOnMain = TApplication::Instance().IsMainThread();
        throw Exception("main thread failed");
      });
    } catch (const std::exception& error) {
      caught = error.what();
    }
    // Reached only because the exception was caught inside the body; the 7 read back below shows
    // that the thread carried on after the failed call.
    self.SetReturnValue(7);
  });
  thread.Resume();
  // The worker is blocked in Synchronize until this thread processes the call, so a plain sleep
  // loop here would never see it finish.
  ASSERT_TRUE(PumpUntil([&] { return thread.Finished(); }));
  EXPECT_EQ(thread.WaitFor(), 7);
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(caught, "main thread failed");
}

TEST_F(TqkThreadTest, WaitingOnTheMainThreadRunsTheThreadsPendingCall) {
  std::atomic<bool> ran{false};
  TestThread thread([&](TestThread& self) { self.Synchronize([&] { ran = true; }); });
  thread.Resume();
  EXPECT_EQ(thread.WaitFor(), 0) << "returns instead of deadlocking";
  EXPECT_TRUE(ran);
}

TEST_F(TqkThreadTest, ACallThatCannotRunAnyMoreFailsInsteadOfHanging) {
  std::atomic<bool> ran{false};
  std::string caught;
  TApplication::Instance().Terminate();
  TestThread thread([&](TestThread& self) {
    try {
      self.Synchronize([&] { ran = true; });
    } catch (const ESynchronizeTerminated&) {
      caught = "terminated";
    }
  });
  // Polled with sleeps and not with PumpUntil, so that the main thread runs no queued call while
  // the worker is giving up.
  thread.Resume();
  while (!thread.Finished()) std::this_thread::sleep_for(1ms);
  thread.WaitFor();
  TApplication::Instance().ResetTerminated();
  TApplication::Instance().ProcessMessages();  // the queued call must stay a no-op
  EXPECT_EQ(caught, "terminated");
  EXPECT_FALSE(ran);
}

TEST_F(TqkThreadTest, AnExceptionEndsOnlyTheThreadAndTheOnTerminateHandlerRunsOnTheMainThread) {
  bool terminateOnMain = false;
  TestThread thread([](TestThread&) { throw Exception("body broke"); });
  thread.SetOnTerminate([&] { terminateOnMain = TApplication::Instance().IsMainThread(); });
  thread.Resume();
  // Both conditions are needed, since the handler runs on the main thread and Finished alone does
  // not show that it has had its turn.
  ASSERT_TRUE(PumpUntil([&] { return thread.Finished() && terminateOnMain; }));
  thread.WaitFor();
  EXPECT_EQ(thread.FatalError(), "body broke");
  EXPECT_NE(test::TempTree::read(InfoLogFileName()).find("body broke"), std::string::npos);
}

TEST_F(TqkThreadTest, OnlyAThreadItselfSuspendsAndResumeWakesIt) {
  try {
    TestThread([](TestThread&) {}).Suspend();
    ADD_FAILURE() << "suspending the main thread must fail";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "Do not suspend the main thread");
  }
  std::atomic<int> phase{0};
  TestThread thread([&](TestThread& self) {
    phase = 1;
    // The main thread waits for Suspended before it reads phase, so the 1 is stable there; the 2
    // can appear only after the second Resume.
    self.Suspend();
    phase = 2;
  });
  thread.Resume();
  while (!thread.Suspended()) std::this_thread::yield();
  EXPECT_EQ(phase, 1);
  thread.Resume();
  thread.WaitFor();
  EXPECT_EQ(phase, 2);
}

TEST_F(TqkThreadTest, AThreadNeverStartedIsReleasedAtOnce) {
  bool ran = false;
  {
    // Without a Resume the body never runs, and neither WaitFor nor the destructor at the end of
    // this block may wait for it.
    TestThread thread([&](TestThread&) { ran = true; });
    EXPECT_EQ(thread.WaitFor(), 0);
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tralvo
