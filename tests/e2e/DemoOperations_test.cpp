// The demo site under operation: the operator's commands reach the real
// tralvo-app through the hub, two processes of one AppID share the
// sessions, and the CGI runner reaches the same hub and application.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DemoSite.h"
#include "platform/CpuAffinity.h"

namespace tralvo::test {
namespace {

constexpr const char* kWelcome = "Welcome to the Ostrel demo";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

using DemoOperations = DemoSite;

TEST_F(DemoOperations, SuspendGivesTheSuspendedPageAndResumeServesTheSiteAgain) {
  EXPECT_TRUE(Contains(Operator("--send Ostrel0417 SUSPEND"), "OK")) << Operator("--list");
  Reply reply = Exchange(port_, "GET", "/tralvo?Ostrel0417:HOME:");
  EXPECT_TRUE(Contains(reply.body, "The WebApp OSTREL0417 has been suspended.")) << reply.body;
  EXPECT_FALSE(Contains(reply.body, kWelcome));

  EXPECT_TRUE(Contains(Operator("--send Ostrel0417 RESUME"), "OK"));
  reply = Exchange(port_, "GET", "/tralvo?Ostrel0417:HOME:");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(Contains(reply.body, kWelcome)) << reply.body;
}

TEST_F(DemoOperations, RefreshRereadsAChangedChunkFile) {
  const std::string chunkFile = SitePath("ostrel0417/site.htm");
  std::string text = TempTree::read(chunkFile);
  const size_t at = text.find(kWelcome);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string(kWelcome).size(), "Welcome to the rebuilt demo");
  std::ofstream(chunkFile, std::ios::binary | std::ios::trunc) << text;

  // Loaded pages stay as they were until the operator asks for a refresh.
  EXPECT_TRUE(Contains(Exchange(port_, "GET", "/").body, kWelcome));
  EXPECT_TRUE(Contains(Operator("--send Ostrel0417 REFRESH"), "OK"));
  const Reply reply = Exchange(port_, "GET", "/");
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(Contains(reply.body, "Welcome to the rebuilt demo")) << reply.body;
}

struct Listed {
  std::string handle;
  int calls = 0;
};

// The demo's processes from the hub's list: Handle|AppID|Pid|Calls|...
std::vector<Listed> DemoProcesses(const std::string& list) {
  std::vector<Listed> processes;
  std::istringstream lines(list);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '|')) fields.push_back(field);
    if (fields.size() >= 4 && fields[1] == "Ostrel0417")
      processes.push_back({fields[0], std::atoi(fields[3].c_str())});
  }
  return processes;
}

class TwoDemoProcesses : public DemoSite {
 protected:
  int AppInstances() const override { return 2; }

  // Both processes have said hello and told the hub their AppID.
  std::vector<Listed> WaitForBoth() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<Listed> processes;
    while (std::chrono::steady_clock::now() < deadline) {
      processes = DemoProcesses(Operator("--list"));
      if (processes.size() == 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return processes;
  }
};

TEST_F(TwoDemoProcesses, AFormPostedThroughOneIsShownByTheOther) {
  const std::vector<Listed> processes = WaitForBoth();
  ASSERT_EQ(processes.size(), 2u) << Operator("--list");
  const std::string first = "/tralvo?Ostrel0417." + processes[0].handle;
  const std::string second = "/tralvo?Ostrel0417." + processes[1].handle;

  Reply reply = Exchange(port_, "GET", first + ":HOME:");
  ASSERT_EQ(reply.status, 200);
  const std::string session = NumberAfter(reply.body, ":FORM:");
  ASSERT_FALSE(session.empty()) << reply.body;

  reply = Exchange(port_, "POST", first + ":FORM:" + session,
                   "Name=Ada&Town=Leeds&News=&News=Yes&Tips=&Contact=phone&Colour=green");
  ASSERT_EQ(reply.status, 200) << reply.headers;
  EXPECT_TRUE(Contains(reply.body, "Hello Ada from Leeds.")) << reply.body;

  reply = Exchange(port_, "GET", second + ":FORM:" + session);
  ASSERT_EQ(reply.status, 200) << reply.headers;
  EXPECT_TRUE(Contains(reply.body, "name=\"Name\" value=\"Ada\"")) << reply.body;
  EXPECT_TRUE(Contains(reply.body, "name=\"Town\" value=\"Leeds\""));

  // The hub's figures show that each process served requests of its own
  // beyond the ones counted before (the figures lag by a status interval).
  const auto callsOf = [](const std::vector<Listed>& list, const std::string& handle) {
    for (const Listed& p : list)
      if (p.handle == handle) return p.calls;
    return -1;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<Listed> after;
  const auto bothServed = [&] {
    return callsOf(after, processes[0].handle) > processes[0].calls &&
           callsOf(after, processes[1].handle) > processes[1].calls;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    after = DemoProcesses(Operator("--list"));
    if (bothServed()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(bothServed()) << "before: " << processes[0].calls << " " << processes[1].calls << "\n"
                            << Operator("--list");
}

// The cores each thread of a process may run on; a thread that ended since
// the listing has none and is left out.
std::vector<CoreList> CoresOfThreads(const std::string& pid) {
  std::vector<CoreList> cores;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task")) {
    CoreList thread = AllowedCores(static_cast<pid_t>(std::stoi(task.path().filename().string())));
    if (!thread.empty()) cores.push_back(std::move(thread));
  }
  return cores;
}

class BoundDemoProcesses : public TwoDemoProcesses {
 protected:
  std::string ProcessCores() const override { return "1"; }
  void SetUp() override {
    if (AllowedCores().size() < 3) GTEST_SKIP() << "needs three cores";
    TwoDemoProcesses::SetUp();
  }
};

// Every thread of a process stays on the process's core, and every thread
// of the hub (the HTTP runner's among them) on the cores left over.
TEST_F(BoundDemoProcesses, EachProcessRunsOnACoreOfItsOwnAndTheHubOnTheRest) {
  const std::vector<Listed> processes = WaitForBoth();
  ASSERT_EQ(processes.size(), 2u) << Operator("--list");
  ASSERT_EQ(Exchange(port_, "GET", "/").status, 200);
  const CoreList cores = AllowedCores();  // the hub's when it started
  std::vector<CoreList> processCores;
  for (const Listed& process : processes) {
    const std::vector<CoreList> threads = CoresOfThreads(process.handle);
    ASSERT_GE(threads.size(), 2u) << process.handle;
    for (const CoreList& core : threads) EXPECT_EQ(core, threads[0]) << process.handle;
    processCores.push_back(threads[0]);
  }
  std::sort(processCores.begin(), processCores.end());
  EXPECT_EQ(processCores, (std::vector<CoreList>{{cores[0]}, {cores[1]}}));
  const CoreList rest(cores.begin() + 2, cores.end());
  const std::vector<CoreList> hubThreads = CoresOfThreads(std::to_string(hubPid_));
  ASSERT_GE(hubThreads.size(), 2u);
  for (const CoreList& core : hubThreads) EXPECT_EQ(core, rest);
}

TEST_F(DemoOperations, TheCgiRunnerGetsAPageOfTheRealApplicationThroughTheSameHub) {
  const std::string command =
      "REQUEST_METHOD=GET QUERY_STRING='Ostrel0417:HOME:' SCRIPT_NAME=/cgi-bin/tralvo-runner "
      "SERVER_NAME=127.0.0.1 SERVER_PORT=80 SERVER_PROTOCOL=HTTP/1.0 REMOTE_ADDR=127.0.0.1 "
      "HTTP_USER_AGENT=Tester " +
      std::string(TRALVO_RUNNER_PROGRAM) + " </dev/null";
  const std::string output = RunCommand(command);
  EXPECT_TRUE(output.starts_with("Status: 200")) << output;
  EXPECT_TRUE(Contains(output, kWelcome)) << output;
  // The page's links lead back through the CGI script that asked.
  EXPECT_FALSE(NumberAfter(output, "href=\"/cgi-bin/tralvo-runner?Ostrel0417:FORM:").empty())
      << output;
}

}  // namespace
}  // namespace tralvo::test
