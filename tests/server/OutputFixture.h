// A private installation for the response output: a temporary tree with a
// hub file named by the registry, a core module that owns the hub
// information, the request reader and the response output, and a request
// description file the reader reads. Helpers receive what the output sends
// to a mailslot.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/MailPieceAssembler.h"
#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"
#include "platform/TickCount.h"
#include "server/RunnerSettings.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "support/TempTree.h"

namespace tralvo::test {

inline constexpr const char* kPlainRequest =
    "[CGI]\r\n"
    "Request Method=GET\r\n"
    "Server Software=TestServer/1.0\r\n"
    "Server Name=www.example.com\r\n"
    "Server Port=80\r\n"
    "Request Protocol=HTTP/1.0\r\n"
    "[System]\r\n"
    "GMT Offset=0\r\n"
    "[Extra Headers]\r\n"
    "Connection=keep-alive\r\n";

// A mailslot of the test that collects whole messages.
class TestMailslot {
 public:
  explicit TestMailslot(const std::string& name) : name_(name) {
    std::string error;
    slot_ = Mailslot::Create(name, kMailslotMaxMessageSize, 200, &error);
    EXPECT_NE(slot_, nullptr) << error;
  }
  const std::string& Name() const { return name_; }
  // The next whole message; empty after a second without one.
  std::string Receive() {
    const uint64_t until = GetTickCount64() + 1000;
    while (GetTickCount64() < until) {
      MailslotMessage piece;
      if (slot_->Read(&piece, 100) != Mailslot::ReadResult::kMessage) continue;
      std::string message;
      if (assembler_.Add(piece.messageId, piece.data, GetTickCount64(), &message) ==
          MailPieceAssembler::Result::kComplete)
        return message;
    }
    return {};
  }
  bool Waiting() { return slot_->WaitingMessageCount() > 0; }

 private:
  std::string name_;
  std::unique_ptr<Mailslot> slot_;
  MailPieceAssembler assembler_;
};

class OutputTest : public ::testing::Test {
 protected:
  OutputTest() {
    previousLock_ = IniLinkLockSettings();
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    std::filesystem::create_directories(tree_.path("out"));
    WriteHub("[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") + "/\r\n");
  }
  ~OutputTest() override {
    module_.reset();
    // Status pages read the runner settings, which maps (and makes) the block.
    CloseRunnerSettings();
    SharedMemory::Remove(kRunnerSettingsBlockName);
    SetIniLinkLockSettings(previousLock_);
  }

  void WriteHub(const std::string& content) {
    std::filesystem::create_directories(tree_.path("sessions"));
    tree_.write("hub/hub.ini", content);
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("hub/hub.ini"));
  }

  // The module with its components; the reader reads `request`.
  TWebAppOutput& Make(const std::string& request = kPlainRequest) {
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    info_ = &module_->Create<TWebInfo>("WebInfo");
    info_->Update();
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    SetRequest(request);
    return *output_;
  }
  void SetRequest(const std::string& request) {
    const std::string file =
        tree_.write("in/request" + std::to_string(++requests_) + ".ini", request);
    server_->SetIniFileName(file);
  }

  std::string OutFile(const std::string& name = "resp.htm") const {
    return tree_.path("out/" + name);
  }
  // Sends `body` as a whole response to an output file and returns the file.
  std::string Deliver(const std::string& body) {
    output_->SetOutputFile(OutFile());
    output_->Send(body);
    output_->Close();
    return TempTree::read(OutFile());
  }

  TempTree tree_;
  ComponentPtr<TDataModule> module_;
  TWebInfo* info_ = nullptr;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  IniLockSettings previousLock_;
  int requests_ = 0;
};

}  // namespace tralvo::test
