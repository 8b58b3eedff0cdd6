/*
 * Tests the workers that pass queued mail to a link, and the listener threads that fill a worker's
 * queue from a mailslot. FakeLink plays the link: it records each message and notes which thread
 * it came on, so a test can check order and thread afterwards. The usual path is a write to the
 * slot, the listener, its worker, the hand-over and the record; the hand-over completes only when
 * the main thread runs the call or the posted message, so the tests pump the loop. Each link is
 * declared before the worker or listener that refers to it and so outlives it.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hublink/HubLinkTestSupport.h"
#include "hublink/MailLink.h"
#include "hublink/TWebCommandLineIncomingMail.h"
#include "hublink/TWebRunnerApiMailThread.h"
#include "hublink/apicall.h"
#include "platform/TickCount.h"

namespace tralvo {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWmUser = 0x0400;

// Stands in for the command line: limits the status message as the link
// does, and hands messages over synchronously or by a posted message.
class FakeLink : public MailLink {
 public:
  enum class Mode { kSynchronize, kPostedMessage };

  explicit FakeLink(Mode mode = Mode::kSynchronize) : mode_(mode) {}
  ~FakeLink() override {
    if (hook_ != 0) TApplication::Instance().RemoveMessageHook(hook_);
  }

  void SendStatus() override {
    ++statusCalls;
    // Every call is counted, but a datagram goes out only once an idle interval has passed since
    // the last one. nextStatus_ starts at 0, so the first call writes at once.
    const uint64_t now = GetTickCount64();
    if (now < nextStatus_) return;
    nextStatus_ = now + IdleInterval();
    WriteToHub("CMD|TEST|1|Ostrel0417|0\r\n");
  }

  void HandOverMessage(TWebCommandLineIncomingMail& worker) override {
    if (mode_ == Mode::kSynchronize) {
      worker.SynchronizeCall([&] { TakeOne(worker); });
      return;
    }
    // The hook is added at the first hand-over only and keeps a reference to that worker, so in
    // this mode one FakeLink can serve a single worker.
    if (hook_ == 0)
      hook_ = TApplication::Instance().AddMessageHook([this, &worker](const auto& message) {
        if (message.msg != kWmUser) return false;
        // The worker posts first and suspends itself afterwards, so this hook may run while the
        // worker is still awake. Without the wait below, Resume could come before Suspend and the
        // worker would then sleep for good.
        TakeOne(worker);
        while (!worker.Suspended()) std::this_thread::yield();  // resume only a suspended worker
        worker.Resume();
        return true;
      });
    // Posting has to come before Suspend: a suspended worker could no longer ask for the message
    // that wakes it.
    TApplication::Instance().PostThreadMessage(kWmUser, 0, 0);
    worker.Suspend();
  }

  uint32_t IdleInterval() const override { return kMailslotReadTimeoutMs; }

  void ProcessQueuedMessage(const std::string& message) override {
    // The flag only ever goes from true to false, so one call on the main thread is still visible
    // at the end of the test.
    workerThreadOnly = workerThreadOnly && !TApplication::Instance().IsMainThread();
    Record(message);
    // Set after the recording, so "destroy" itself still shows up in Processed().
    if (message == "destroy") componentStateEmpty = false;
  }

  bool ComponentStateIsEmpty() const override { return componentStateEmpty; }
  std::string MailTag() const override { return "MAILR7"; }

  std::vector<std::string> Processed() {
    std::lock_guard lock(mutex_);
    return processed_;
  }

  std::atomic<int> statusCalls{0};
  std::atomic<bool> componentStateEmpty{true};
  std::atomic<bool> workerThreadOnly{true};
  std::atomic<bool> mainThreadOnly{true};

 private:
  void TakeOne(TWebCommandLineIncomingMail& worker) {
    mainThreadOnly = mainThreadOnly && TApplication::Instance().IsMainThread();
    // Locks are taken in the order worker queue, then mutex_ inside Record. Processed() takes
    // mutex_ alone, so the two cannot block each other.
    std::lock_guard lock(worker.Lock());
    Record(worker.Dequeue());
  }
  void Record(const std::string& message) {
    std::lock_guard lock(mutex_);
    processed_.push_back(message);
  }

  Mode mode_;
  uint64_t nextStatus_ = 0;  // worker thread only
  int hook_ = 0;
  std::mutex mutex_;
  std::vector<std::string> processed_;
};

class IncomingMailTest : public test::HubLinkTest {};

TEST_F(IncomingMailTest, AnIdleWorkerSendsAStatusMessageAboutEveryIdleInterval) {
  // The hub's mailslot has to exist before the worker starts, or the first status message would
  // find no reader.
  auto hub = CreateReader(kHubMailslot, 100);
  FakeLink link;
  TWebCommandLineIncomingMail worker(link);
  worker.Resume();
  // Count over 4.6 s: about 4 (at 0, 1.5, 3.0 and 4.5 s); the margin is generous.
  int received = 0;
  const auto end = std::chrono::steady_clock::now() + 4600ms;
  MailslotMessage message;
  while (std::chrono::steady_clock::now() < end)
    if (hub->Read(&message, 100) == Mailslot::ReadResult::kMessage) ++received;
  worker.TerminateAndWake();
  worker.WaitFor();
  EXPECT_GE(received, 2);
  EXPECT_LE(received, 5);
  // The last read may have timed out, so this relies on such a read leaving the previous datagram
  // in message.
  EXPECT_EQ(message.data.rfind("CMD|TEST|", 0), 0u);
}

TEST_F(IncomingMailTest, MessagesReachTheMainThreadInOrderByEitherDispatchMode) {
  for (auto mode : {FakeLink::Mode::kSynchronize, FakeLink::Mode::kPostedMessage}) {
    SCOPED_TRACE(mode == FakeLink::Mode::kSynchronize ? "synchronize" : "posted message");
    FakeLink link(mode);
    TWebRunnerApiMailThread listener("\\\\.\\mailslot\\WebApp.7", link,
                                     std::make_unique<TWebCommandLineIncomingMail>(link));
    listener.Resume();
    ASSERT_TRUE(PumpUntil([&] { return listener.Listening(); }));
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
      // The filler grows by 5000 bytes a step. Number 9 is 45004 bytes long and fits in one piece
      // of 49024, number 10 has 50005 and needs two, so the order is checked across single and
      // pieced messages.
      sent.push_back("x|" + std::to_string(i) + "|" + std::string(i * 5000, 'r'));
      ASSERT_TRUE(WriteSlotText("WebApp.7", sent.back()));
    }
    ASSERT_TRUE(PumpUntil([&] { return link.Processed().size() == sent.size(); }));
    EXPECT_EQ(link.Processed(), sent);
    EXPECT_TRUE(link.mainThreadOnly);
  }
}

TEST_F(IncomingMailTest, StoppingWhileTheWorkerWaitsForTheMainThreadDoesNotHang) {
  FakeLink link;
  auto listener = std::make_unique<TWebRunnerApiMailThread>(
      "stopping", link, std::make_unique<TWebCommandLineIncomingMail>(link));
  listener->Resume();
  ASSERT_TRUE(PumpUntil([&] { return listener->Listening(); }));
  ASSERT_TRUE(WriteSlotText("stopping", "pending"));
  // Nobody pumps the loop: the worker waits in its hand-over until the owner,
  // releasing the threads, runs the call while it waits for them.
  // The worker's hand-over now waits for the main thread.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (TApplication::Instance().PendingWorkCount() == 0 &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  // This thread is the main thread the worker is waiting for, so merely joining the threads here
  // would deadlock. The recorded "pending" shows that the waiting call was run and not dropped.
  listener.reset();
  EXPECT_EQ(link.Processed(), std::vector<std::string>{"pending"});
}

TEST_F(IncomingMailTest, TheBasicWorkerProcessesOnItsOwnThreadAndEndsWithItsLink) {
  FakeLink link;
  TWebRunnerApiIncomingMail worker(link);
  // The queue is filled before Resume, so the outcome does not depend on timing: "destroy" ends
  // the loop and "never" is left over as the one queued message.
  worker.Enqueue("first");
  worker.Enqueue("destroy");
  worker.Enqueue("never");
  worker.Resume();
  ASSERT_TRUE(PumpUntil([&] { return worker.Finished(); }));
  EXPECT_EQ(link.Processed(), (std::vector<std::string>{"first", "destroy"}));
  EXPECT_TRUE(link.workerThreadOnly);
  EXPECT_EQ(worker.Count(), 1u);
  EXPECT_EQ(worker.Dequeue(), "never");
  EXPECT_EQ(worker.Dequeue(), "") << "an empty queue gives an empty text";
}

TEST_F(IncomingMailTest, TheCommandLineListenerSaysHelloAndGoodbyeToTheHub) {
  auto hub = CreateReader(kHubMailslot, 100);
  FakeLink link;
  {
    TWebCommandLineMailThread listener("\\\\.\\mailslot\\WebApp.4711", link);
    listener.Resume();
    ASSERT_TRUE(PumpUntil([&] { return listener.Listening(); }));
  }
  std::vector<std::string> announcements;
  // Read only after the listener's scope has ended, so the EXIT line is already waiting. The
  // filter drops other hub traffic such as the CMD|TEST status lines.
  for (const auto& message : ReadAll(*hub))
    if (message.data.rfind("CMD|MAILR7|", 0) == 0) announcements.push_back(message.data);
  EXPECT_EQ(announcements,
            (std::vector<std::string>{"CMD|MAILR7|4711|HELO", "CMD|MAILR7|4711|EXIT"}));
}

}  // namespace
}  // namespace tralvo
