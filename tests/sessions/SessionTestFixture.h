// The fixture of the session layer tests: a private tree with the
// installation of SessionInstall.h, short lock waits and a test clock that
// the tests move by hand.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "platform/TApplication.h"
#include "sessions/SessionClock.h"
#include "sessions/SessionInstall.h"
#include "support/TempTree.h"

namespace tralvo::test {

// 1 March 2024, 10:00 local time, as days since 30 December 1899.
inline constexpr double kTestDay = 45352.0 + 10.0 / 24.0;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    previousLock_ = IniLinkLockSettings();
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    SetSessionClock([this] { return now_; });
  }
  void TearDown() override {
    install_.reset();
    SetSessionClock(nullptr);
    SetIniLinkLockSettings(previousLock_);
  }

  // Writes the installation and makes the module.
  SessionInstallation& Install(const std::string& hubLines = {}, const std::string& defaults = {}) {
    install_.reset();
    WriteSessionInstallation(tree_.root(), hubLines, defaults);
    install_ = std::make_unique<SessionInstallation>();
    return *install_;
  }
  TShopApp& App() const { return install_->App(); }
  std::string FileOf(int64_t number) const {
    return tree_.path("sessions/" + std::to_string(number) + ".var");
  }
  bool FileExists(int64_t number) const { return std::filesystem::exists(FileOf(number)); }
  uintmax_t FileSize(int64_t number) const { return std::filesystem::file_size(FileOf(number)); }
  void AdvanceMs(double ms) { now_.days += ms / kMillisecondsPerDay; }
  // A request of session `number` that stores `states` as its saved states
  // in the session file and ends without collecting them again. False when
  // the file was not written.
  bool StoreSavedStates(int64_t number, const std::string& states) {
    TShopSession& writing = install_->Request(number);
    writing.SavedStates()->SetText(states);
    const bool saved = writing.SaveToFile();
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
    return saved;
  }

  static std::vector<std::string> LinesOf(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
  }

  TempTree tree_;
  std::unique_ptr<SessionInstallation> install_;
  DateTime now_{kTestDay};
  IniLockSettings previousLock_;
};

using Lines = std::vector<std::string>;

}  // namespace tralvo::test
