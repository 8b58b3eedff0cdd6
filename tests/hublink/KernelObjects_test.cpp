/*
 * Tests the event and mutex wrappers: which waits pass, who created a named object and what a
 * failed open reports. Wrappers with the same name share one object, so a change made through one
 * is checked through the other. A wait of 0 ms merely probes the state.
 */
#include "hublink/KernelObjects.h"

#include <atomic>
#include <thread>

#include "base/Exception.h"
#include "hublink/HubLinkTestSupport.h"

namespace tralvo {
namespace {

using namespace std::chrono_literals;

class KernelObjectsTest : public test::HubLinkTest {};

TEST_F(KernelObjectsTest, EventsResetByThemselvesOrStaySet) {
  const struct {
    const char* what;
    bool manualReset, initialState;
    bool first, second, afterReset;
  } cases[] = {
      {"auto-reset lets one wait pass", false, true, true, false, false},
      {"manual-reset stays set", true, true, true, true, false},
      {"not set at first", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TqkEvent event("", c.manualReset, c.initialState);
    EXPECT_EQ(event.WaitFor(0), c.first);
    // In the auto-reset case the wait above has used up the signal, so this one fails; in the
    // manual-reset case it passes again.
    EXPECT_EQ(event.WaitFor(0), c.second);
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), c.afterReset);
  }
}

TEST_F(KernelObjectsTest, ASetEventWakesAWaitingThreadAndNamesShareAnEvent) {
  TqkEvent event;
  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = event.WaitFor(TqkEvent::kInfinite); });
  std::this_thread::sleep_for(20ms);
  event.SetEvent();
  waiter.join();
  EXPECT_TRUE(woke);

  TqkEvent first("Ready", true, false);
  TqkEvent second("Ready", false, true);  // opens the first one; its flags count
  EXPECT_TRUE(first.CreatedHere());
  EXPECT_FALSE(second.CreatedHere());
  first.SetEvent();
  EXPECT_TRUE(second.WaitFor(0));
  EXPECT_TRUE(second.WaitFor(0)) << "manual reset, as created";
  EXPECT_FALSE(TqkEvent("Other").WaitFor(0));
}

TEST_F(KernelObjectsTest, AMutexKnowsWhoCreatedItAndKeepsOtherThreadsOut) {
  TMutex first("Hub.ini");
  ASSERT_TRUE(first.WaitFor(0));
  EXPECT_TRUE(first.CreatedHere());
  TMutex second("Hub.ini");
  // Starts as true so that only a wait that really failed can turn it false.
  std::atomic<bool> gotWhileHeld{true};
  std::thread other([&] { gotWhileHeld = second.WaitFor(30); });
  other.join();
  EXPECT_FALSE(gotWhileHeld);
  EXPECT_FALSE(second.CreatedHere());
  first.Release();
  std::thread later([&] {
    gotWhileHeld = second.WaitFor(1000);
    // Released on the thread that acquired it, before that thread ends.
    second.Release();
  });
  later.join();
  EXPECT_TRUE(gotWhileHeld);
}

TEST_F(KernelObjectsTest, OpeningAMissingMutexFailsWithTheClassAndTheReason) {
  InstantPauses();
  TMutex missing("NoSuchMutex");
  missing.SetOpenOnly(true);
  try {
    missing.GetHandle();
    ADD_FAILURE() << "opened a mutex that does not exist";
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()),
              "TKernelObject.GetHandle can't create TMutex\r\nTMutex\r\n"
              "no mutex named \"NoSuchMutex\" exists");
  }
  // Two recorded pauses, each asked for as 0 to 99 ms, show that the open was retried before the
  // exception; the source returns 0, so the test does not wait for them.
  EXPECT_EQ(Pauses(), (std::vector<std::pair<uint32_t, uint32_t>>(2, {0, 99})));
  EXPECT_FALSE(missing.HasHandle());
}

}  // namespace
}  // namespace tralvo
