// The two roads of a runner's request into the hub: through the hub
// mailslot and its main loop, and handed to the hub directly from the
// runner's thread (the runner inside the hub's process). Each case runs on
// both and expects the same answers: session numbers, the page for an
// AppID without a process, the error page of a process that ends with
// requests, a process that cannot be written to, many requests at once.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hub/Hub.h"
#include "hub/NoneSuchPage.h"
#include "hub/RouteQuery.h"
#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "platform/TickCount.h"
#include "runner/RequestMapping.h"
#include "runner/RequestRunner.h"
#include "runner/RunnerMailbox.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using namespace std::chrono_literals;

// An application process played by the test: its mailslot, and a thread
// that answers every request with its handle and the command line it got,
// unless it is told to keep them. A request for the page HANDLE is answered
// with a "HANDLE: session=handle" line in front, which keeps the session on
// this process.
class FakeProcess {
 public:
  explicit FakeProcess(std::string handle) : handle_(std::move(handle)) {
    std::string error;
    mailslot_ = Mailslot::Create(ProcessMailslot(handle_), kMailslotMaxMessageSize, 20, &error);
    EXPECT_TRUE(mailslot_) << error;
    if (mailslot_) thread_ = std::thread([this] { Serve(); });
  }
  ~FakeProcess() { Close(); }

  // Gone: no one reads its mailslot any more.
  void Close() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    mailslot_.reset();
  }
  void KeepRequests() { keep_ = true; }
  const std::string& Handle() const { return handle_; }

  size_t Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  bool AwaitReceived(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (Received() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

 private:
  void Serve() {
    MailPieceAssembler assembler;
    std::string message;
    while (!stop_) {
      uint64_t id = 0;
      std::string_view piece;
      if (mailslot_->ReadView(&id, &piece, 20) != Mailslot::ReadResult::kMessage) continue;
      if (assembler.Add(id, piece, GetTickCount64(), &message) !=
              MailPieceAssembler::Result::kComplete ||
          message.empty())
        continue;
      const std::optional<RequestLine> line = ParseRequestLine(message);
      if (!line) continue;
      {
        std::lock_guard lock(mutex_);
        ++received_;
      }
      if (keep_) continue;
      std::string response =
          "HTTP/1.0 200 OK\r\nContent-type: text/plain\r\n\r\n" + handle_ + "|" + line->commandLine;
      const RouteQuery query = ParseRouteQuery(line->commandLine, "");
      if (query.pageId == "HANDLE")
        response = "HANDLE: " + std::to_string(query.session) + "=" + handle_ + "\r\n" + response;
      WriteSlotData(line->outputName, "", response.data(), response.size());
    }
  }

  std::string handle_;
  std::unique_ptr<Mailslot> mailslot_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> keep_{false};
  mutable std::mutex mutex_;
  size_t received_ = 0;
};

enum class Road { kDirect, kMailslot };

class HubRoutes : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    HubSettings settings;
    settings.defaultAppId = "APP";
    hub_ = std::make_unique<Hub>(settings);
    std::string error;
    ASSERT_TRUE(hub_->Open(&error)) << error;
    mainLoop_ = std::thread([this] {
      while (!stop_) hub_->RunOnce(20);
    });
    config_.spoolDirectory = tree_.path("spool");
    config_.timeoutMs = 5000;
    RequestRunner::HubSender direct;
    if (GetParam() == Road::kDirect) {
      direct = [this](std::string_view message) {
        hub_->HandleMessage(message, GetTickCount64());
        return true;
      };
    }
    RequestRunner::DoneNotice done;
    if (GetParam() == Road::kDirect)
      done = [this](std::string_view connectId) { hub_->RequestDone(connectId); };
    runner_ = std::make_unique<RequestRunner>(config_, direct, done);
  }

  void TearDown() override {
    stop_ = true;
    if (mainLoop_.joinable()) mainLoop_.join();
  }

  // The process says hello and reports that it serves APP.
  void Listed(const FakeProcess& process) {
    hub_->HandleMessage("CMD|TEST|" + process.Handle() + "|HELO", GetTickCount64());
    hub_->HandleMessage("CMD|TEST|" + process.Handle() + "|APP|0|0|0|0|0|0", GetTickCount64());
  }

  RunnerResponse Get(const std::string& query, const std::string& cookie = "") {
    SpoolDirectory spool(config_.spoolDirectory);
    HttpRequestFacts facts;
    facts.scriptPath = "/tralvo";
    facts.queryString = query;
    if (!cookie.empty()) facts.headers.emplace_back("Cookie", cookie);
    return runner_->Run(facts, FormContent{}, spool);
  }

  bool Listed(const std::string& handle) const {
    for (const AppProcess& process : hub_->Processes())
      if (process.handle == handle) return true;
    return false;
  }

  test::TempTree tree_;
  std::unique_ptr<Hub> hub_;
  std::thread mainLoop_;
  std::atomic<bool> stop_{false};
  RunnerConfig config_;
  std::unique_ptr<RequestRunner> runner_;
};

TEST_P(HubRoutes, SessionNumbersAndTheNoProcessPageAreTheHubsOwn) {
  FakeProcess a("11");
  Listed(a);

  RunnerResponse answer = Get("APP:HOME");
  EXPECT_EQ(answer.status, 200);
  ASSERT_EQ(answer.body.rfind("11|APP:HOME:!", 0), 0u) << answer.body;
  EXPECT_GE(std::stoll(answer.body.substr(13)), kLowestSessionNumber);

  EXPECT_EQ(Get("APP:HOME::go", "x=1; Session=4242").body, "11|APP:HOME:4242:go");
  EXPECT_EQ(Get("APP:HOME:31337").body, "11|APP:HOME:31337") << "passes unchanged";
  EXPECT_EQ(Get("-APP.11:HOME:7").body, "11|-APP.11:HOME:7");

  // No process of the AppID: the hub's page, with the session it was given.
  answer = Get("NOAPP:HOME:5");
  const RunnerResponse expected = ParseResponseText(
      NoneSuchResponse("", "NOAPP", "/tralvo?NOAPP:HOME:5", "", "", "is not running."));
  EXPECT_EQ(answer.status, expected.status);
  EXPECT_EQ(answer.body, expected.body);
  EXPECT_NE(answer.body.find("NOAPP"), std::string::npos);
}

TEST_P(HubRoutes, AProcessThatEndsWithRequestsGivesEachTheErrorPage) {
  FakeProcess a("21");
  a.KeepRequests();
  Listed(a);

  constexpr int kWaiting = 4;
  std::vector<std::future<RunnerResponse>> waiting;
  for (int i = 0; i < kWaiting; ++i) {
    const std::string query = "APP:HOME:" + std::to_string(9 + i);
    waiting.push_back(std::async(std::launch::async, [this, query] { return Get(query); }));
  }
  ASSERT_TRUE(a.AwaitReceived(kWaiting));
  hub_->HandleMessage("CMD||21|EXIT", GetTickCount64());
  const RunnerResponse expected = ParseResponseText(ProcessEndedResponse("APP"));
  for (auto& request : waiting) {
    ASSERT_EQ(request.wait_for(3s), std::future_status::ready) << "not left to the time-out";
    const RunnerResponse answer = request.get();
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(answer.body, expected.body);
  }

  EXPECT_FALSE(Listed("21"));
  EXPECT_EQ(Get("APP:HOME:9").status, 503);
}

TEST_P(HubRoutes, AProcessThatCannotBeWrittenToIsPassedOver) {
  FakeProcess a("31");
  FakeProcess b("32");
  Listed(a);
  Listed(b);
  a.Close();

  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("APP:HOME:8").body, "32|APP:HOME:8");
  EXPECT_FALSE(Listed("31")) << "not started by the hub: dropped";
  EXPECT_TRUE(Listed("32"));
}

TEST_P(HubRoutes, AHandleLineKeepsTheSessionOnItsProcessWhileItLives) {
  FakeProcess a("51");
  FakeProcess b("52");
  Listed(a);
  Listed(b);

  const RunnerResponse kept = Get("APP:HANDLE:77");
  EXPECT_EQ(kept.body, "51|APP:HANDLE:77");
  EXPECT_EQ(kept.handleTag, "77=51");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("APP:PAGE:77").body, "51|APP:PAGE:77");
  EXPECT_EQ(Get("APP:PAGE:78").body, "52|APP:PAGE:78");

  hub_->HandleMessage("CMD||51|EXIT", GetTickCount64());
  EXPECT_EQ(Get("APP:PAGE:77").body, "52|APP:PAGE:77") << "the note went with its process";
}

// Idle processes take turns with new sessions; a session goes back to the
// process that served it last while that one lives.
TEST_P(HubRoutes, ASessionGoesBackToItsLastProcess) {
  FakeProcess a("61");
  FakeProcess b("62");
  Listed(a);
  Listed(b);

  const std::string first = Get("APP:PAGE:90").body.substr(0, 3);
  ASSERT_TRUE(first == "61|" || first == "62|") << first;
  const std::string other = first == "61|" ? "62|" : "61|";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("APP:PAGE:90").body, first + "APP:PAGE:90");
  EXPECT_EQ(Get("APP:PAGE:91").body, other + "APP:PAGE:91") << "a new session takes the turn";
  EXPECT_EQ(Get("APP:PAGE:90").body, first + "APP:PAGE:90");

  (first == "61|" ? a : b).Close();
  EXPECT_EQ(Get("APP:PAGE:90").body, other + "APP:PAGE:90") << "its process is gone";
  EXPECT_EQ(Get("APP:PAGE:90").body, other + "APP:PAGE:90");
}

TEST_P(HubRoutes, ManyRequestsAtOnceTakeTurnsAndEachGetsItsOwnAnswer) {
  FakeProcess a("41");
  FakeProcess b("42");
  Listed(a);
  Listed(b);

  constexpr int kThreads = 8;
  constexpr int kEach = 30;
  std::vector<std::future<int>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::async(std::launch::async, [this, t] {
      int right = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string query = "APP:PAGE:" + std::to_string(1000 + t * kEach + i);
        const std::string body = Get(query).body;
        const bool mine = body == "41|" + query || body == "42|" + query;
        EXPECT_TRUE(mine) << query << " got " << body;
        right += mine ? 1 : 0;
      }
      return right;
    }));
  }
  int right = 0;
  for (auto& thread : threads) right += thread.get();
  EXPECT_EQ(right, kThreads * kEach);
  // Both idle processes got a fair share.
  EXPECT_GE(a.Received(), size_t{kThreads * kEach / 4});
  EXPECT_GE(b.Received(), size_t{kThreads * kEach / 4});
  EXPECT_EQ(a.Received() + b.Received(), size_t{kThreads * kEach});
}

// A process that ends sends its error page to the requests whose runners
// still wait, not to those a runner said it was done with: that runner's
// mailbox serves another request by then.
TEST(HubPendingRequests, AnEndingProcessFailsOnlyTheRequestsStillWaiting) {
  HubSettings settings;
  settings.defaultAppId = "APP";
  Hub hub(settings);
  FakeProcess process("81");
  hub.HandleMessage("CMD|TEST|81|HELO", GetTickCount64());
  hub.HandleMessage("CMD|TEST|81|APP|0|0|0|0|0|0", GetTickCount64());

  std::string error;
  const std::unique_ptr<RunnerMailbox> quiet = RunnerMailbox::Create(&error);
  const std::unique_ptr<RunnerMailbox> done = RunnerMailbox::Create(&error);
  ASSERT_TRUE(quiet && done) << error;
  const auto ask = [&](const RunnerMailbox& mailbox, const std::string& connectId) {
    hub.HandleMessage(
        BuildRequestMessage(connectId, "/tralvo", mailbox.Name(), mailbox.Name(), "APP:HOME:5", ""),
        GetTickCount64());
  };
  ask(*quiet, "T.1");
  ask(*done, "T.2");
  ASSERT_TRUE(quiet->Receive(3000).has_value());
  ASSERT_TRUE(done->Receive(3000).has_value());
  hub.RequestDone("T.2");

  hub.HandleMessage("CMD||81|EXIT", GetTickCount64());
  const std::optional<std::string> failed = quiet->Receive(3000);
  ASSERT_TRUE(failed.has_value()) << "a runner that did not say it was done still gets the page";
  EXPECT_EQ(ParseResponseText(*failed).body, ParseResponseText(ProcessEndedResponse("APP")).body);
  EXPECT_FALSE(done->Receive(300).has_value());
}

INSTANTIATE_TEST_SUITE_P(Roads, HubRoutes, ::testing::Values(Road::kDirect, Road::kMailslot),
                         [](const ::testing::TestParamInfo<Road>& road) {
                           return road.param == Road::kDirect ? "Direct" : "Mailslot";
                         });

}  // namespace
}  // namespace tralvo
