// A private installation for the hub information: a temporary tree, a hub
// file named by the registry, a core module that owns the hub information,
// and short lock waits. Tests write the hub file's lines and then make the
// component.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "support/TempTree.h"

namespace tralvo::test {

class HubInfoTest : public ::testing::Test {
 protected:
  HubInfoTest() {
    previousLock_ = IniLinkLockSettings();
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    std::filesystem::create_directories(tree_.path("sessions"));
    std::filesystem::create_directories(tree_.path("hub"));
  }
  ~HubInfoTest() override {
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
    SetProcessArguments({});
  }

  std::string HubFile() const { return tree_.path("hub/hub.ini"); }
  std::string SessionsDir() const { return tree_.path("sessions") + "/"; }

  // Writes the hub file and names it in the registry.
  void WriteHub(const std::string& content) {
    tree_.write("hub/hub.ini", content);
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, HubFile());
  }
  std::string HubText() const { return TempTree::read(HubFile()); }

  // The core module with its hub information, updated.
  TWebInfo& MakeInfo(bool update = true) {
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    TWebInfo& info = module_->Create<TWebInfo>("WebInfo");
    if (update) info.Update();
    return info;
  }

  TempTree tree_;
  ComponentPtr<TDataModule> module_;
  IniLockSettings previousLock_;
};

}  // namespace tralvo::test
