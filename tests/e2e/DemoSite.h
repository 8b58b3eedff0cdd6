// A private copy of demo/ served by the real tralvo-hub (HTTP runner on a
// free loopback port), which starts the real tralvo-app. Plain sockets keep
// the tests apart from the HTTP library of the hub.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "hubinfo/HubFile.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "support/TempTree.h"

extern char** environ;

namespace tralvo::test {

class DemoSite : public ::testing::Test {
 protected:
  // How many application processes the hub keeps for the demo's AppID.
  virtual int AppInstances() const { return 1; }
  // The hub file's ProcessCores; none by default.
  virtual std::string ProcessCores() const { return ""; }

  void SetUp() override {
    namespace fs = std::filesystem;
    const fs::path site = tree_.path("site");
    fs::copy(TRALVO_DEMO_DIR, site, fs::copy_options::recursive);
    fs::create_directories(tree_.path("sessions"));
    const std::string hubFile = (site / "hub.ini").string();
    IniFile hub(hubFile);
    ASSERT_TRUE(hub.WriteString("TRALVO", "SessionsDir", tree_.path("sessions") + "/"));
    ASSERT_TRUE(hub.WriteString("TRALVO", "HubDirectory", site.string() + "/"));
    ASSERT_TRUE(
        hub.WriteString("TRALVO", "kwBrowserInfo.IniFileName", (site / "browscap.ini").string()));
    // The build keeps tralvo-app apart from tralvo-hub: name it in the setup.
    ASSERT_TRUE(hub.WriteString("WebSetups", "Ostrel0417",
                                ".\\ostrel0417,ostrel0417.ini,Yes,TWebApp," +
                                    std::to_string(AppInstances()) + "," +
                                    std::string(TRALVO_APP_PATH)));
    if (!ProcessCores().empty()) {
      ASSERT_TRUE(hub.WriteString("TRALVO", "ProcessCores", ProcessCores()));
    }
    ASSERT_TRUE(RegistryWriteString(kTralvoRegistryKey, kHubIniValue, hubFile));

    port_ = FreeLoopbackPort();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    const std::string log = tree_.path("hub.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A process group of its own, so that nothing it starts outlives the test.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const char* argv[] = {TRALVO_HUB_PROGRAM, "--http", listen.c_str(), nullptr};
    const int failed = ::posix_spawn(&hubPid_, TRALVO_HUB_PROGRAM, &actions, &attributes,
                                     const_cast<char**>(argv), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(failed, 0);
    ASSERT_TRUE(WaitForTheSite()) << TempTree::read(log);
  }

  void TearDown() override {
    if (hubPid_ <= 0) return;
    ::kill(hubPid_, SIGTERM);
    int status = 0;
    ::waitpid(hubPid_, &status, 0);
    ::kill(-hubPid_, SIGKILL);  // whatever a hub that died hard left behind
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // An answer of the application itself: the hub's own pages for an AppID
  // without a process ("is loading." while one it started has not said
  // hello yet, "is not running.") also come with status 200.
  static bool Served(const Reply& reply) {
    return reply.status == 200 && reply.body.find("is loading.") == std::string::npos &&
           reply.body.find("is not running.") == std::string::npos;
  }

  // The application process loads its pages before it serves them.
  bool WaitForTheSite() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Served(Exchange(port_, "GET", "/"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The operator command line of the hub, with its words appended.
  std::string Operator(const std::string& words) const {
    return RunCommand(std::string(TRALVO_HUB_PROGRAM) + " " + words + " 2>&1");
  }

  std::string SitePath(const std::string& relative) const { return tree_.path("site/" + relative); }

  TempTree tree_;
  pid_t hubPid_ = 0;
  int port_ = 0;
};

}  // namespace tralvo::test
