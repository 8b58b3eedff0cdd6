/*
 * Tests the thread that reads a mailslot, joins pieces into whole messages and delivers them or
 * reports time-outs. Messages are seen in two ways: RecordingListener overrides the delivery and
 * records on the listener's own thread, while handlers set from outside run on the main thread and
 * need the loop pumped. A test that writes calls Start first, because a write needs the mailslot
 * to exist.
 */
#include "hublink/TMailBoxListenerThread.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hublink/HubLinkTestSupport.h"
#include "hublink/apicall.h"

namespace tralvo {
namespace {

using namespace std::chrono_literals;

// A listener that records what it delivers (on its own thread) and how often
// it timed out.
class RecordingListener : public TMailBoxListenerThread {
 public:
  using TMailBoxListenerThread::TMailBoxListenerThread;
  // The thread must stop while this class is still whole: it calls the overrides below and uses
  // mutex_ and messages_, which are already gone when the base destructor runs.
  ~RecordingListener() override { StopListening(); }

  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  size_t MessageCount() {
    std::lock_guard lock(mutex_);
    return messages_.size();
  }
  int TimeOuts() const { return timeOuts_; }

 protected:
  void MessageArrived(const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
    // Called after the lock is released. The base may have to wait for the main thread, which
    // could itself be waiting for mutex_ in Messages().
    TMailBoxListenerThread::MessageArrived(message);
  }
  void TimedOut() override {
    ++timeOuts_;
    TMailBoxListenerThread::TimedOut();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
  std::atomic<int> timeOuts_{0};
};

class ListenerTest : public test::HubLinkTest {
 protected:
  // Starts the listener and waits until its mailslot exists.
  void Start(TMailBoxListenerThread& listener) {
    listener.Resume();
    // Finished() also ends the wait, so a listener that could not create its mailslot fails at
    // once with its reason instead of after the 20 s limit.
    ASSERT_TRUE(PumpUntil([&] { return listener.Listening() || listener.Finished(); }))
        << listener.FatalError();
    ASSERT_TRUE(listener.Listening()) << listener.FatalError();
  }
};

// Different marks at both ends make a message that lost its first or last piece compare unequal.
// The size must be at least 1, since size - 1 would wrap around at 0.
std::string Filled(char c, size_t size) {
  std::string text(size, c);
  text[0] = '<';
  text[size - 1] = '>';
  return text;
}

TEST_F(ListenerTest, PiecedMessagesOfConcurrentSendersArriveWholeAndUnmixed) {
  RecordingListener listener("\\\\.\\mailslot\\WebApp.1");
  Start(listener);
  constexpr int kPerSender = 4;
  const std::string fromA = Filled('A', 3 * 1024 * 1024);  // several megabytes, 65 pieces
  // With pieces of 49024 bytes this makes four: three full ones and a rest of 2928. Both senders
  // thus need several pieces for each message, which gives them the chance to interleave.
  const std::string fromB = Filled('B', 150000);
  std::atomic<int> failures{0};
  auto send = [&](const std::string& message, bool asData) {
    for (int i = 0; i < kPerSender; ++i) {
      const bool sent = asData ? WriteSlotData("WebApp.1", "", message.data(), message.size())
                               : WriteSlotText("WebApp.1", message);
      if (!sent) ++failures;
    }
  };
  std::thread a(send, fromA, true);
  std::thread b(send, fromB, false);
  a.join();
  b.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(PumpUntil([&] { return listener.MessageCount() >= 2 * kPerSender; }));
  int seenA = 0, seenB = 0;
  for (const auto& message : listener.Messages()) {
    // Comparing whole texts finds a lost, doubled or foreign piece, even where the length happens
    // to be right.
    if (message == fromA)
      ++seenA;
    else if (message == fromB)
      ++seenB;
    else
      ADD_FAILURE() << "a mixed or cut message of " << message.size() << " bytes";
  }
  EXPECT_EQ(seenA, kPerSender);
  EXPECT_EQ(seenB, kPerSender);
}

TEST_F(ListenerTest, HandlersRunOnTheMainThreadAndSeeTheLastMessage) {
  TMailBoxListenerThread listener("handled");
  std::vector<std::string> seen;
  bool onMainThread = true;
  // seen and onMainThread need no lock, because the handler runs on the same thread as the checks.
  listener.SetOnMessage([&](TMailBoxListenerThread& sender) {
    onMainThread = onMainThread && TApplication::Instance().IsMainThread();
    seen.push_back(sender.LastMessage());
  });
  Start(listener);
  ASSERT_TRUE(WriteSlotText("handled", "1|RESUME|"));
  ASSERT_TRUE(WriteSlotText("handled", std::string(60000, 'x')));
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(seen[0], "1|RESUME|");
  EXPECT_EQ(seen[1].size(), 60000u);
  // The length is that of the last datagram, not of the joined message: 60000 bytes go out as
  // 49024 and 10976.
  EXPECT_EQ(listener.LastReadLength(), 60000u - 49024u);
}

TEST_F(ListenerTest, AFailingHandlerIsLoggedAndListeningGoesOn) {
  TMailBoxListenerThread listener("failing");
  int calls = 0;
  listener.SetOnMessage([&](TMailBoxListenerThread&) {
    if (++calls == 1) throw std::runtime_error("handler broke");
  });
  Start(listener);
  ASSERT_TRUE(WriteSlotText("failing", "one"));
  ASSERT_TRUE(WriteSlotText("failing", "two"));
  // The second call proves the point: the exception from the first one ended neither the thread
  // nor the delivery.
  ASSERT_TRUE(PumpUntil([&] { return calls == 2; }));
  EXPECT_FALSE(listener.Finished());
}

TEST_F(ListenerTest, TheEmptyWakeUpMessageEndsAWaitingReadLongBeforeItsTimeOut) {
  RecordingListener listener("sleepy", kMailslotMaxMessageSize, 60000);
  Start(listener);
  std::this_thread::sleep_for(50ms);  // the listener sits in its read
  // Stopped from a second thread so that this one can keep pumping and measure how soon the
  // listener finishes.
  std::thread stopper([&] { listener.StopListening(); });
  // Without the wake-up the read would go on for a minute.
  const bool ended = PumpUntil([&] { return listener.Finished(); }, 10s);
  stopper.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(listener.TimeOuts(), 0);
  EXPECT_TRUE(listener.Messages().empty()) << "the wake-up message is not delivered";
  EXPECT_FALSE(listener.Listening());
  std::string error;
  // A name can be created again only after its former mailslot is closed, so success here shows
  // that the thread gave it up.
  EXPECT_TRUE(Mailslot::Create("sleepy", 100, 100, &error)) << "the mailslot was closed";
}

TEST_F(ListenerTest, TimeOutsReachTheHandlerAndCanStopTheListener) {
  TMailBoxListenerThread listener("quiet", kMailslotMaxMessageSize, 20);
  int timeOuts = 0;
  listener.SetOnTimeOut([&](TMailBoxListenerThread&) { ++timeOuts; });
  // Set before Resume: with a time-out of 20 ms the first one could otherwise come before the
  // setting. The count of exactly 1 below shows that the thread ends at its first time-out.
  listener.SetStopAfterTimeOut(true);
  listener.Resume();
  ASSERT_TRUE(PumpUntil([&] { return listener.Finished(); }));
  EXPECT_EQ(timeOuts, 1);
}

TEST_F(ListenerTest, AMailslotThatCannotBeCreatedEndsTheThreadWithTheReason) {
  InstantPauses();
  // Holds the name for the whole test, so each attempt of the listener to create the mailslot
  // fails.
  auto owner = CreateReader("taken");
  TMailBoxListenerThread listener("taken");
  listener.Resume();
  ASSERT_TRUE(PumpUntil([&] { return listener.Finished(); }));
  // A search that finds the text at position 0 is a prefix check; the system's reason follows the
  // tab and is checked separately.
  EXPECT_EQ(listener.FatalError().rfind(
                "TMailBoxListenerThread.Execute could not CreateMailBox named taken.\t", 0),
            0u)
      << listener.FatalError();
  EXPECT_NE(listener.FatalError().find("exists already"), std::string::npos);
  EXPECT_EQ(Pauses(), (std::vector<std::pair<uint32_t, uint32_t>>(2, {0, 199})));
}

}  // namespace
}  // namespace tralvo
