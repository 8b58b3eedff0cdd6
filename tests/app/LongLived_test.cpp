// tralvo-app as the hub starts it: it announces itself, serves request
// messages from its mailslot, hands requests without a session back to the
// hub, and ends on TERMINATE or SIGTERM with its goodbye.
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/AppSite.h"
#include "hublink/apicall.h"
#include "platform/Mailslot.h"

namespace tralvo::test {
namespace {

class LongLivedAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSite(tree_);
    std::string error;
    hub_ = Mailslot::Create(kHubMailslot, kMailslotMaxMessageSize, 100, &error);
    ASSERT_TRUE(hub_) << error;
    app_ = std::make_unique<AppProcess>(tree_, std::vector<std::string>{});
    ASSERT_GT(app_->Pid(), 0);
    pid_ = std::to_string(app_->Pid());
    ASSERT_EQ(NextHubMessage(), "CMD||" + pid_ + "|HELO") << app_->Errors();
  }

  // The next message at the hub that is not a status message.
  std::string NextHubMessage(std::chrono::seconds limit = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    MailslotMessage message;
    while (std::chrono::steady_clock::now() < end) {
      if (hub_->Read(&message, 100) != Mailslot::ReadResult::kMessage) continue;
      if (message.data.starts_with("CMD|TRALVO-APP|" + pid_ + "|")) {
        ++statusMessages_;
        continue;
      }
      return message.data;
    }
    return "(nothing)";
  }

  void SendToApp(const std::string& text) {
    ASSERT_TRUE(WriteSlotText("\\\\.\\mailslot\\WebApp." + pid_, text));
  }

  // The runner's description keeps the surfer's query; the message's
  // command line carries the session number the hub gave it.
  std::string RequestMessage(const std::string& commandLine, const std::string& output) {
    return "T1|9||/cgi-bin/tralvo||" + output + "|" + commandLine + "\r\n" +
           RequestDescription("Ostrel0417:INFO");
  }

  // Waits for a response file that the app delivers whole.
  std::string AwaitFile(const std::string& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(path)) return TempTree::read(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(no response)";
  }

  // A request for a new session; while the configuration still loads the
  // answer is the loading page, so ask again.
  void ServeOneRequest() {
    std::filesystem::create_directories(tree_.path("out"));
    std::string response;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string output = tree_.path("out/info" + std::to_string(attempt) + ".htm");
      SendToApp(RequestMessage("Ostrel0417:INFO:!" + std::to_string(88 + attempt), output));
      response = AwaitFile(output);
      if (response.find("is loading") == std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(response.starts_with("HTTP/1.0 200 OK")) << response;
    EXPECT_EQ(BodyOf(response), "info page\r\n");
  }

  void ExpectGoodbyeAndExit() {
    EXPECT_EQ(NextHubMessage(), "CMD|MAILT1|" + pid_ + "|EXIT");
    EXPECT_EQ(NextHubMessage(), "API|MAILT1|\\\\.\\mailslot\\WebApp." + pid_ + "|EXIT");
    EXPECT_EQ(app_->WaitForExit(std::chrono::seconds(15)), 0) << app_->Errors();
  }

  TempTree tree_;
  std::unique_ptr<Mailslot> hub_;
  std::unique_ptr<AppProcess> app_;
  std::string pid_;
  int statusMessages_ = 0;
};

TEST_F(LongLivedAppTest, ServesRequestsReturnsUnnumberedOnesAndEndsOnTerminate) {
  ServeOneRequest();
  const std::string unnumbered = RequestMessage("Ostrel0417:INFO", tree_.path("out/x.htm"));
  SendToApp(unnumbered);
  EXPECT_EQ(NextHubMessage(), unnumbered) << "returned to the hub byte for byte";
  SendToApp("HUB|TERMINATE|");
  ExpectGoodbyeAndExit();
  EXPECT_GE(statusMessages_, 1);
}

TEST_F(LongLivedAppTest, EndsOnSigtermAsOnTerminate) {
  ServeOneRequest();
  app_->Signal(SIGTERM);
  ExpectGoodbyeAndExit();
  EXPECT_EQ(app_->Errors(), "");
}

}  // namespace
}  // namespace tralvo::test
