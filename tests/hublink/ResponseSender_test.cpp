// The sender thread of finished responses: order and wholeness over many
// hand-overs, what is queued when it stops, failed sends, the open attempts
// of the thread that handed over, and the held trace lines.
#include "hublink/ResponseSender.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/HandedOverWrites.h"
#include "base/InRequest.h"
#include "base/InfoLog.h"
#include "base/TraceFile.h"
#include "hublink/HubLinkTestSupport.h"
#include "hublink/MailPieceAssembler.h"
#include "hublink/apicall.h"

namespace tralvo {
namespace {

using Kind = ResponseSender::Message::Kind;
using test::HubLinkTest;

constexpr const char* kRunner = "\\\\.\\mailslot\\Runner.Out";

ResponseSender::Message Response(std::string mailslot, std::string prefix, std::string body) {
  ResponseSender::Message message;
  message.mailslot = std::move(mailslot);
  message.prefix = std::move(prefix);
  message.body = std::make_shared<const std::string>(std::move(body));
  return message;
}

ResponseSender::Message Notice(std::string mailslot) {
  ResponseSender::Message message;
  message.kind = Kind::kCompletionNotice;
  message.mailslot = std::move(mailslot);
  return message;
}

// A body of `size` bytes that names its response.
std::string Body(int index, size_t size) {
  std::string body;
  while (body.size() < size) body += "<" + std::to_string(index) + ">";
  body.resize(size);
  return body;
}

// Whole messages from the reader until `count` arrived or nothing came for
// the reader's time-out.
std::vector<std::string> Receive(Mailslot& reader, size_t count) {
  MailPieceAssembler assembler;
  std::vector<std::string> messages;
  MailslotMessage piece;
  while (messages.size() < count && reader.Read(&piece) == Mailslot::ReadResult::kMessage) {
    std::string message;
    if (assembler.Add(piece.messageId, piece.data, 0, &message) ==
        MailPieceAssembler::Result::kComplete)
      messages.push_back(std::move(message));
  }
  return messages;
}

class ResponseSenderTest : public HubLinkTest {
 protected:
  void TearDown() override {
    ResponseSender::Stop();
    HubLinkTest::TearDown();
  }

  // Open attempts fail at once and are recorded, except the first data
  // pause, which holds the sender for `hold`: what is handed over meanwhile
  // is surely still queued.
  void HoldFirstDataPause(std::chrono::milliseconds hold) {
    held_ = false;
    SetRetryPauseSource([this, hold](uint32_t minMs, uint32_t maxMs) {
      bool first = false;
      {
        std::lock_guard lock(holdMutex_);
        first = minMs == 2 && maxMs == 43 && !held_;
        held_ = held_ || first;
      }
      if (first) std::this_thread::sleep_for(hold);
      return 0u;
    });
  }

  static std::string InfoLog() { return test::TempTree::read(InfoLogFileName()); }

 private:
  std::mutex holdMutex_;
  bool held_ = false;
};

TEST_F(ResponseSenderTest, ResponsesArriveWholeAndInOrderFromManyHandOvers) {
  auto reader = CreateReader(kRunner, 5000);
  // Sizes around the piece size, a body that begins with "+", empty ones.
  const size_t sizes[] = {0, 1, 700, 10 * 1024, 49023, 49024, 49025, 100000};
  constexpr int kResponses = 300;  // far more than may wait at once
  std::vector<std::string> expected;
  std::vector<ResponseSender::Message> messages;
  for (int i = 0; i < kResponses; ++i) {
    if (i % 9 == 4) {
      messages.push_back(Notice(kRunner));
      expected.push_back(".");
      continue;
    }
    std::string prefix = i % 2 == 0 ? "HANDLE: " + std::to_string(i) + "\r\n" : "";
    std::string body = i % 13 == 6 ? "+" + Body(i, 20) : Body(i, sizes[i % std::size(sizes)]);
    expected.push_back(prefix + body);
    messages.push_back(Response(kRunner, std::move(prefix), std::move(body)));
  }

  std::vector<std::string> received;
  {
    ResponseSender sender;
    // Handed over from a thread of its own, as the serving thread does,
    // while this one reads.
    std::thread serving([&] {
      for (auto& message : messages) sender.Queue(std::move(message));
    });
    received = Receive(*reader, expected.size());
    serving.join();
  }
  ASSERT_EQ(received.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(received[i], expected[i]) << "message " << i;
}

// Stopping waits for what is queued: the first message holds the sender in
// a retry pause while the others are handed over, and all of them are in
// the reader's queue when the stop returns.
TEST_F(ResponseSenderTest, WhatIsQueuedWhenTheSenderStopsStillGoesOut) {
  const struct {
    const char* how;
    bool processWide;
  } endings[] = {
      {"the sender object ends", false},
      {"the last Stop of the process-wide sender", true},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.how);
    HoldFirstDataPause(std::chrono::milliseconds(200));
    auto reader = CreateReader(kRunner, 0);
    std::vector<std::string> expected;
    auto handOver = [&](auto&& queue) {
      queue(Response("\\\\.\\mailslot\\Nobody", "", "lost"));
      for (int i = 0; i < 8; ++i) {
        expected.push_back(Body(i, 3000));
        queue(Response(kRunner, "", expected.back()));
      }
    };
    if (ending.processWide) {
      ResponseSender::Start();
      ResponseSender::Start();
      handOver([](ResponseSender::Message m) { EXPECT_TRUE(ResponseSender::Send(std::move(m))); });
      ResponseSender::Stop();
      EXPECT_TRUE(ResponseSender::Send(Notice(kRunner))) << "still running: one Start is left";
      expected.push_back(".");
      ResponseSender::Stop();
    } else {
      ResponseSender sender;
      handOver([&](ResponseSender::Message m) { sender.Queue(std::move(m)); });
    }
    EXPECT_EQ(Receive(*reader, expected.size() + 1), expected) << "read without waiting";
  }
  EXPECT_FALSE(ResponseSender::Send(Notice(kRunner))) << "stopped: delivered at once";
}

// A failed send is logged as when the serving thread sent it itself, the
// open attempts are those of the thread that handed the message over (its
// retry scope, a TERMINATE under way), and the messages after it still go.
TEST_F(ResponseSenderTest, FailedSendsAreLoggedWithTheAttemptsOfTheThreadThatHandedOver) {
  const std::pair<uint32_t, uint32_t> dataPause{2, 43}, textPause{72, 171};
  using PauseList = std::vector<std::pair<uint32_t, uint32_t>>;
  const struct {
    const char* what;
    bool running;
    Kind kind;
    int scope;  // the hand-over's WriteRetryScope; 0: none
    bool terminating;
    bool result;
    PauseList pauses;
    const char* logged;
  } cases[] = {
      {"sent at once", false, Kind::kResponse, 0, false, false, PauseList(4, dataPause),
       "Could not send the response to \\\\.\\mailslot\\Nobody.Out"},
      {"handed over", true, Kind::kResponse, 0, false, true, PauseList(4, dataPause),
       "Could not send the response to \\\\.\\mailslot\\Nobody.Out"},
      {"handed over in a retry scope of 2", true, Kind::kResponse, 2, false, true,
       PauseList(1, dataPause), "Could not send the response to \\\\.\\mailslot\\Nobody.Out"},
      {"handed over while terminating", true, Kind::kResponse, 0, true, true, PauseList(),
       "Could not send the response to \\\\.\\mailslot\\Nobody.Out"},
      {"a notice sent at once", false, Kind::kCompletionNotice, 0, false, false,
       PauseList(4, textPause),
       "Could not send the completion notice to \\\\.\\mailslot\\Nobody.Out"},
      {"a notice handed over", true, Kind::kCompletionNotice, 0, false, true,
       PauseList(4, textPause),
       "Could not send the completion notice to \\\\.\\mailslot\\Nobody.Out"},
  };
  auto reader = CreateReader(kRunner, 2000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstantPauses();
    ClearPauses();
    if (c.running) ResponseSender::Start();
    if (c.terminating) TApplication::Instance().Terminate();
    ResponseSender::Message failing = c.kind == Kind::kResponse
                                          ? Response("\\\\.\\mailslot\\Nobody.Out", "", c.what)
                                          : Notice("\\\\.\\mailslot\\Nobody.Out");
    {
      std::optional<WriteRetryScope> scope;
      if (c.scope > 0) scope.emplace(c.scope);
      EXPECT_EQ(ResponseSender::Send(std::move(failing)), c.result);
      EXPECT_TRUE(ResponseSender::Send(Response(kRunner, "", "after it")));
    }
    // Sent after the TERMINATE was taken back: the attempts were counted
    // at the hand-over.
    TApplication::Instance().ResetTerminated();
    ResponseSender::Stop();
    EXPECT_EQ(Pauses(), c.pauses);
    EXPECT_NE(InfoLog().find(c.logged), std::string::npos) << InfoLog();
    EXPECT_EQ(Receive(*reader, 1), std::vector<std::string>{"after it"});
  }
}

// The trace lines of a request are written by the sender after the
// response; a line written after the request still follows them.
TEST_F(ResponseSenderTest, TraceLinesHeldDuringARequestKeepTheirOrder) {
  const std::string traceFile = TraceFileName();
  ASSERT_FALSE(traceFile.empty());
  auto reader = CreateReader(kRunner, 2000);
  ResponseSender::Start();
  SetInRequest(true);
  WriteTraceLine("held 1");
  WriteTraceLine("held 2");
  EXPECT_EQ(test::TempTree::read(traceFile), "") << "held while the request runs";
  EXPECT_TRUE(ResponseSender::Send(Response(kRunner, "", "the response")));
  SetInRequest(false);
  WriteTraceLine("after the request");
  SetInRequest(true);
  WriteTraceLine("held 3");
  SetInRequest(false);
  ResponseSender::Stop();
  EXPECT_EQ(test::TempTree::read(traceFile), "held 1\r\nheld 2\r\nafter the request\r\nheld 3\r\n");
  EXPECT_EQ(Receive(*reader, 1), std::vector<std::string>{"the response"});

  SetInRequest(true);
  WriteTraceLine("no sender");
  SetInRequest(false);
  EXPECT_TRUE(test::TempTree::read(traceFile).ends_with("held 3\r\nno sender\r\n"))
      << "written at once again";
}

// A file write that takes its time before it writes `text` to `path`.
class SlowWrite final : public HandedOverWrite {
 public:
  SlowWrite(std::string path, std::string text)
      : HandedOverWrite(std::move(path)), text_(std::move(text)) {}

 private:
  void Write() noexcept override {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::ofstream(Path(), std::ios::binary) << text_;
  }
  std::string text_;
};

// While the sender runs, a handed-over write is done in its place among the
// messages: before the response handed over after it, before a wait for
// its path returns, and before the last Stop returns. Without the sender
// it is done at once.
TEST_F(ResponseSenderTest, HandedOverWritesAreDoneInTheirPlaceAmongTheMessages) {
  const std::string first = tree_.path("first"), second = tree_.path("second"),
                    third = tree_.path("third"), fourth = tree_.path("fourth");
  auto reader = CreateReader(kRunner, 2000);
  ResponseSender::Start();
  ASSERT_TRUE(WritesAreHandedOver());
  HandOverWrite(std::make_unique<SlowWrite>(first, "1"));
  EXPECT_TRUE(ResponseSender::Send(Response(kRunner, "", "after the write")));
  EXPECT_EQ(Receive(*reader, 1), std::vector<std::string>{"after the write"});
  EXPECT_EQ(test::TempTree::read(first), "1") << "written before the response went out";

  HandOverWrite(std::make_unique<SlowWrite>(second, "2"));
  HandOverWrite(std::make_unique<SlowWrite>(third, "3"));
  AwaitWritesOf(second);
  EXPECT_EQ(test::TempTree::read(second), "2") << "the wait for its path";
  ResponseSender::Stop();
  EXPECT_EQ(test::TempTree::read(third), "3") << "written before the stop returned";

  EXPECT_FALSE(WritesAreHandedOver());
  HandOverWrite(std::make_unique<SlowWrite>(fourth, "4"));
  EXPECT_EQ(test::TempTree::read(fourth), "4") << "no sender: written at once";
}

}  // namespace
}  // namespace tralvo
