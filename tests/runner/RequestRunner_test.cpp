// The runner's exchange with the hub, the hub played by the test: mailboxes
// are used again from one request to the next, and an answer meant for an
// earlier request never reaches a later one.
#include "runner/RequestRunner.h"

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
    fields.push_back(line.substr(start, bar - start));
  fields.push_back(line.substr(start));
  return fields;
}

struct SentRequest {
  std::string connectId;
  std::string mailbox;
};

class RequestRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    hub_ = Mailslot::Create(kHubMailslot, kMailslotMaxMessageSize, 2000, &error);
    ASSERT_TRUE(hub_) << error;
    config_.spoolDirectory = tree_.path("spool");
    config_.timeoutMs = 2000;
  }

  // Runs one request on a thread; the future holds the answer.
  std::future<RunnerResponse> Start(RequestRunner& runner) {
    return std::async(std::launch::async, [&runner, this] {
      SpoolDirectory spool(config_.spoolDirectory);
      HttpRequestFacts facts;
      facts.scriptPath = "/tralvo";
      facts.queryString = "Ostrel0417:HOME";
      return runner.Run(facts, FormContent{}, spool);
    });
  }

  // The request the runner sent to the hub.
  SentRequest Received() {
    MailslotMessage message;
    EXPECT_EQ(hub_->Read(&message, 2000), Mailslot::ReadResult::kMessage);
    const std::vector<std::string> fields =
        Fields(message.data.substr(0, message.data.find("\r\n")));
    EXPECT_GE(fields.size(), 7u) << message.data;
    if (fields.size() < 7) return {};
    return {fields[1], fields[4]};
  }

  static void Answer(const std::string& mailbox, const std::string& text) {
    ASSERT_TRUE(WriteSlotText(mailbox, text));
  }

  static std::string Page(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n" + body;
  }

  // A first request, answered with "first"; what it sent.
  SentRequest AnsweredFirst(RequestRunner& runner) {
    auto first = Start(runner);
    const SentRequest one = Received();
    Answer(one.mailbox, Page("first"));
    EXPECT_EQ(first.get().body, "first");
    return one;
  }

  test::TempTree tree_;
  std::unique_ptr<Mailslot> hub_;
  RunnerConfig config_;
};

TEST_F(RequestRunnerTest, AMailboxServesRequestAfterRequestAndLeftoversAreDropped) {
  RequestRunner runner(config_);
  const SentRequest one = AnsweredFirst(runner);

  // Something late for the first request (a second answer, the hub's page
  // for it) waits in the mailbox; the next request does not take it.
  Answer(one.mailbox, Page("stale"));
  Answer(one.mailbox, TaggedWithConnectId(one.connectId, Page("hub page for the first")));
  auto second = Start(runner);
  const SentRequest two = Received();
  EXPECT_EQ(two.mailbox, one.mailbox) << "used again";
  EXPECT_NE(two.connectId, one.connectId);
  Answer(two.mailbox, Page("second"));
  EXPECT_EQ(second.get().body, "second");
}

TEST_F(RequestRunnerTest, TheHubsAnswerForAnEarlierRequestIsSkippedItsOwnIsTaken) {
  RequestRunner runner(config_);
  const SentRequest one = AnsweredFirst(runner);

  auto second = Start(runner);
  const SentRequest two = Received();
  ASSERT_EQ(two.mailbox, one.mailbox);
  // The process that served the first request ends while the second waits:
  // the hub's error page for the first must not answer the second.
  Answer(two.mailbox, TaggedWithConnectId(one.connectId, Page("ended (first)")));
  Answer(two.mailbox, TaggedWithConnectId(two.connectId, Page("ended (second)")));
  const RunnerResponse answer = second.get();
  EXPECT_EQ(answer.body, "ended (second)");
  EXPECT_EQ(answer.status, 200);
}

TEST_F(RequestRunnerTest, AMailboxWhoseRequestTimedOutIsNotUsedAgain) {
  config_.timeoutMs = 200;
  RequestRunner runner(config_);
  auto first = Start(runner);
  const SentRequest one = Received();
  EXPECT_EQ(first.get().status, 504);

  auto second = Start(runner);
  const SentRequest two = Received();
  EXPECT_NE(two.mailbox, one.mailbox) << "the late answer could still come";
  // The late answer has nowhere to go; the second request gets its own.
  {
    WriteRetryScope once(1);
    EXPECT_FALSE(WriteSlotText(one.mailbox, Page("late")));
  }
  Answer(two.mailbox, Page("second"));
  EXPECT_EQ(second.get().body, "second");
}

// The hub forgets a request once its runner is done with it, answered or
// given up; not while the runner waits.
TEST_F(RequestRunnerTest, TheRunnerSaysWhenItIsDoneWithARequestAnsweredOrNot) {
  config_.timeoutMs = 300;
  std::mutex mutex;
  std::vector<std::string> done;
  RequestRunner runner(config_, {}, [&](std::string_view connectId) {
    std::lock_guard lock(mutex);
    done.emplace_back(connectId);
  });
  auto first = Start(runner);
  const SentRequest one = Received();
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(done.empty()) << "not while it waits";
  }
  Answer(one.mailbox, Page("first"));
  EXPECT_EQ(first.get().body, "first");

  auto second = Start(runner);
  const SentRequest two = Received();
  EXPECT_EQ(second.get().status, 504);
  std::lock_guard lock(mutex);
  EXPECT_EQ(done, (std::vector<std::string>{one.connectId, two.connectId}));
}

}  // namespace
}  // namespace tralvo
