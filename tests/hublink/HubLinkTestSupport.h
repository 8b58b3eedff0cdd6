// Helpers of the hub link tests: a private tree, the main thread bound to the
// test, instant retry pauses that are recorded, a raw reader of a mailslot.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "hublink/RetryPause.h"
#include "platform/Mailslot.h"
#include "platform/TApplication.h"
#include "support/TempTree.h"

namespace tralvo::test {

class HubLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    TApplication::Instance().ResetTerminated();
  }
  void TearDown() override {
    SetRetryPauseSource(nullptr);
    TApplication::Instance().ResetTerminated();
    TApplication::Instance().ProcessMessages();
  }

  // Retry pauses take no time and are recorded (failure paths). Otherwise
  // the real random pauses apply.
  void InstantPauses() {
    SetRetryPauseSource([this](uint32_t minMs, uint32_t maxMs) {
      std::lock_guard lock(pausesMutex_);
      pauses_.emplace_back(minMs, maxMs);
      return 0u;
    });
  }

  std::vector<std::pair<uint32_t, uint32_t>> Pauses() {
    std::lock_guard lock(pausesMutex_);
    return pauses_;
  }
  void ClearPauses() {
    std::lock_guard lock(pausesMutex_);
    pauses_.clear();
  }

  std::unique_ptr<Mailslot> CreateReader(const std::string& name, uint32_t timeoutMs = 2000) {
    std::string error;
    auto reader = Mailslot::Create(name, 49152, timeoutMs, &error);
    EXPECT_TRUE(reader) << error;
    return reader;
  }

  // Every datagram waiting (up to a quiet gap of 100 ms).
  static std::vector<MailslotMessage> ReadAll(Mailslot& reader) {
    std::vector<MailslotMessage> all;
    MailslotMessage message;
    while (reader.Read(&message, 100) == Mailslot::ReadResult::kMessage) all.push_back(message);
    return all;
  }

  // Runs the main loop until done() or the limit (a guard against hanging,
  // not a measurement). True when done.
  static bool PumpUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      TApplication::Instance().WaitAndProcess(5);
    }
    return true;
  }

  TempTree tree_;

 private:
  std::mutex pausesMutex_;
  std::vector<std::pair<uint32_t, uint32_t>> pauses_;
};

}  // namespace tralvo::test
