// The real tralvo-app killed under the real hub: the hub starts it again,
// the surfer's session keeps what was posted, and a process killed in the
// middle of a page costs that one request an error page, not the hub.
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "DemoSite.h"

namespace tralvo::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kForm = "Name=Ada&Town=Leeds&News=&News=Yes&Tips=&Contact=phone&Colour=green";
constexpr const char* kEchoed = "Hello Ada from Leeds. Newsletter: Yes; tips: ;";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool Alive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

class AppRestart : public DemoSite {
 protected:
  // The pid of the demo's process in the hub's list (Handle|AppID|Pid|...); 0 without one.
  pid_t ListedPid() const {
    std::istringstream lines(Operator("--list"));
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::istringstream parts(line);
      std::string field;
      while (std::getline(parts, field, '|')) fields.push_back(field);
      if (fields.size() >= 3 && fields[1] == "Ostrel0417") return std::atoi(fields[2].c_str());
    }
    return 0;
  }

  // Waits until the hub lists a process other than `old` and `old` is gone.
  pid_t WaitForAnotherProcess(pid_t old) const {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      const pid_t listed = ListedPid();
      if (listed > 0 && listed != old && !Alive(old)) return listed;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  // The form page of the session once a process serves it again.
  Reply WaitForTheForm(const std::string& session) const {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    Reply reply;
    while (Clock::now() < deadline) {
      reply = Exchange(port_, "GET", "/tralvo?Ostrel0417:FORM:" + session);
      if (Served(reply)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return reply;
  }

  // A session that holds the posted form.
  std::string SessionWithTheForm() const {
    const Reply first = Exchange(port_, "GET", "/");
    const std::string session = NumberAfter(first.body, "href=\"/tralvo?Ostrel0417:FORM:");
    if (session.empty()) {
      ADD_FAILURE() << first.body;
      return session;
    }
    const Reply posted = Exchange(port_, "POST", "/tralvo?Ostrel0417:FORM:" + session, kForm);
    EXPECT_EQ(posted.status, 200) << posted.headers;
    EXPECT_TRUE(Contains(posted.body, kEchoed)) << posted.body;
    return session;
  }

  static void ExpectTheFormValues(const Reply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.headers;
    EXPECT_TRUE(Contains(reply.body, "name=\"Name\" value=\"Ada\"")) << reply.body;
    EXPECT_TRUE(Contains(reply.body, "name=\"Town\" value=\"Leeds\""));
    EXPECT_TRUE(Contains(reply.body, "name=\"News\" value=\"Yes\" checked"));
    EXPECT_TRUE(Contains(reply.body, kEchoed));
    EXPECT_TRUE(Contains(reply.body, "contact by phone; colour green."));
  }

  bool HubRuns() const { return ::waitpid(hubPid_, nullptr, WNOHANG) == 0; }
};

TEST_F(AppRestart, AKilledProcessIsStartedAgainAndTheSessionStillHoldsTheForm) {
  const std::string session = SessionWithTheForm();
  ASSERT_FALSE(session.empty());
  const pid_t first = ListedPid();
  ASSERT_GT(first, 0) << Operator("--list");

  ASSERT_EQ(::kill(first, SIGKILL), 0);
  const pid_t second = WaitForAnotherProcess(first);
  ASSERT_GT(second, 0) << Operator("--list");
  EXPECT_TRUE(Alive(second));

  ExpectTheFormValues(WaitForTheForm(session));
  EXPECT_EQ(ListedPid(), second);
  EXPECT_TRUE(HubRuns());
}

// True when the process's main thread sleeps in a system call: a request
// that waits for a locked session file pauses between its tries, while an
// idle process waits for work on a futex.
bool MainThreadPauses(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string number;
  in >> number;
  return number == std::to_string(SYS_nanosleep) || number == std::to_string(SYS_clock_nanosleep);
}

// True when the main thread is found pausing again and again over a few tens
// of milliseconds, as it does while it tries the locked file every
// millisecond; a single pause elsewhere (before the request has arrived,
// say) would have the process killed with the request still at the hub.
bool MainThreadKeepsPausing(pid_t pid) {
  constexpr int kLooks = 20;
  int pauses = 0;
  for (int look = 0; look < kLooks; ++look) {
    if (MainThreadPauses(pid)) ++pauses;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pauses >= kLooks * 3 / 4;
}

TEST_F(AppRestart, AProcessKilledWhileItProducesAPageCostsOnlyThatRequest) {
  const std::string session = SessionWithTheForm();
  ASSERT_FALSE(session.empty());
  const pid_t first = ListedPid();
  ASSERT_GT(first, 0) << Operator("--list");

  // Holding the session file keeps the process inside the request: it has
  // taken it and waits for the file, trying again after short pauses. (The
  // process keeps its session files open between requests, so an open file
  // tells nothing.)
  const fs::path sessionFile = fs::canonical(tree_.path("sessions/" + session + ".var"));
  const int held = ::open(sessionFile.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::future<Reply> inFlight = std::async(std::launch::async, [this, session] {
    return Exchange(port_, "GET", "/tralvo?Ostrel0417:FORM:" + session);
  });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  bool producing = false;
  while (!producing && Clock::now() < deadline) producing = MainThreadKeepsPausing(first);
  ASSERT_TRUE(producing);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ::close(held);

  const Reply lost = inFlight.get();
  EXPECT_EQ(lost.status, 502) << lost.headers;
  EXPECT_TRUE(Contains(lost.body, "ended while it produced this page")) << lost.body;
  EXPECT_TRUE(HubRuns());

  ASSERT_GT(WaitForAnotherProcess(first), 0) << Operator("--list");
  ExpectTheFormValues(WaitForTheForm(session));
  const Reply home = Exchange(port_, "GET", "/tralvo?Ostrel0417:HOME:" + session);
  EXPECT_EQ(home.status, 200);
  EXPECT_TRUE(Contains(home.body, "Welcome back, Ada!")) << home.body;
  EXPECT_TRUE(HubRuns());
}

}  // namespace
}  // namespace tralvo::test
