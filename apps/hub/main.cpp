// tralvo-hub: the hub of an installation and its embedded HTTP runner.
//   tralvo-hub [--http ADDR:PORT | --no-http]   run the hub (default 127.0.0.1:8080)
//   tralvo-hub --list                           list the application processes
//   tralvo-hub --send TARGET WORD [ARGUMENT]    send a hub command to a process
// The hub file is found as every process of the installation finds it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <signal.h>
#include <string>
#include <string_view>
#include <thread>

#include "OperatorClient.h"
#include "base/InfoLog.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "hub/CorePlan.h"
#include "hub/Hub.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "platform/CpuAffinity.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "platform/TickCount.h"
#include "runner/HttpRunner.h"
#include "server/RunnerSettings.h"

namespace {

using namespace tralvo;

std::atomic<bool> stopRequested{false};

void RequestStop(int) {
  stopRequested = true;
}

void Usage() {
  std::fprintf(stderr,
               "usage: tralvo-hub [--http ADDR:PORT | --no-http]\n"
               "       tralvo-hub --list\n"
               "       tralvo-hub --send TARGET WORD [ARGUMENT]\n");
}

// "127.0.0.1:8080", "[::1]:8080", ":8080" (loopback), "8080".
bool ParseListenAddress(const std::string& text, std::string* host, int* port) {
  std::string portText = text;
  *host = "127.0.0.1";
  if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    std::string given = text.substr(0, colon);
    if (given.size() >= 2 && given.front() == '[' && given.back() == ']')
      given = given.substr(1, given.size() - 2);
    if (!given.empty()) *host = given;
    portText = text.substr(colon + 1);
  }
  char* end = nullptr;
  const long number = std::strtol(portText.c_str(), &end, 10);
  if (portText.empty() || *end != '\0' || number < 0 || number > 65535) return false;
  *port = static_cast<int>(number);
  return true;
}

std::vector<std::string> ListLines(const TWebStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

void ReportSetupProblem(const std::string& problem) {
  std::fprintf(stderr, "tralvo-hub: %s\n", problem.c_str());
  WriteInfoLog("Hub: " + problem);
}

// The hub file's ProcessCores: the processes the hub starts get cores of
// their own, and the hub's threads the rest; the runner threads, started
// later, take the cores of the thread that starts them.
void PlanProcessCores(std::string_view value, HubSettings& settings) {
  const std::optional<int> perProcess = ProcessCoresOf(value);
  if (!perProcess) {
    ReportSetupProblem("ProcessCores is not a number from 0 to 64: \"" + std::string(value) +
                       "\"; the processes are not bound to cores");
    return;
  }
  int processes = 0;
  for (const LaunchSpec& launch : settings.launches) processes += launch.instances;
  std::string why;
  const std::optional<CorePlan> plan = PlanCores(AllowedCores(), processes, *perProcess, &why);
  if (!plan) {
    if (!why.empty())
      ReportSetupProblem("ProcessCores=" + std::to_string(*perProcess) + ": " + why +
                         "; the processes are not bound to cores");
    return;
  }
  std::string error;
  if (!BindThisProcess(plan->hub, &error)) {
    ReportSetupProblem("ProcessCores: " + error + "; the processes are not bound to cores");
    return;
  }
  settings.processCores = plan->processes;
  std::string slices;
  for (const CoreList& cores : plan->processes) slices += " " + CoreListText(cores);
  WriteInfoLog("Hub: processes on cores" + slices + ", the hub on " + CoreListText(plan->hub));
}

int RunHub(bool withHttp, const std::string& host, int port) {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGTERM, RequestStop);
  ::signal(SIGINT, RequestStop);
  TApplication::Instance();
  CreateRunnerSettingsMutex();
  FillRunnerSettings();

  ComponentPtr<TDataModule> module = MakeComponent<TDataModule>();
  module->SetName("dmTralvoHub");
  TWebInfo& info = module->Create<TWebInfo>("WebInfo");
  // A replaced sessions directory fails the first update and passes the next.
  for (int attempt = 0; attempt < 2 && !info.IsUpdated(); ++attempt) {
    try {
      info.Update();
    } catch (const std::exception& failure) {
      WriteInfoLog(std::string("Hub: hub file: ") + failure.what());
    }
  }
  if (!info.IsUpdated()) std::fprintf(stderr, "tralvo-hub: the hub file could not be read\n");
  const std::string hubFileDirectory = ExtractFilePath(info.ReadHubValue("hub.ini"));

  if (const std::string defaultAppId = Trim(info.ReadHubValue("DefaultAppID"));
      !defaultAppId.empty())
    WriteRunnerSetting(kRunnerDefaultAppId, defaultAppId);
  RunnerConfig runnerConfig = RunnerConfigFrom(
      [&info](std::string_view name) { return info.ReadHubValue(name); }, hubFileDirectory);

  std::vector<std::string> launchErrors;
  HubSettings settings;
  settings.defaultAppId = runnerConfig.defaultAppId;
  settings.noneSuchPage = info.ReadHubValue("AppNoneSuch");
  settings.loadingPage = info.ReadHubValue("AppLoading");
  settings.hubDirectory = hubFileDirectory;
  settings.administrator = runnerConfig.administrator;
  settings.outputDirectories = {runnerConfig.spoolDirectory, TemporaryDirectory()};
  settings.requestTimeoutMs = runnerConfig.timeoutMs;
  settings.sessionFileExists = [&info](int64_t number) {
    const std::string file = info.SessionFileName(number);
    return !file.empty() && FileExists(file);
  };
  if (const TWebSetupList* setups = info.WebSetups()) {
    settings.launches =
        LaunchSpecsOf(ListLines(*setups), info.SetupId(), ExtractFilePath(info.IniFileName()),
                      ProgramDirectory(), &launchErrors);
  }
  for (const std::string& error : launchErrors) ReportSetupProblem(error);
  PlanProcessCores(info.ReadHubValue("ProcessCores"), settings);

  Hub hub(std::move(settings));
  std::string error;
  if (!hub.Open(&error)) {
    std::fprintf(stderr, "tralvo-hub: cannot own the hub mailslot (another hub running?): %s\n",
                 error.c_str());
    return 1;
  }

  // The runner of this process hands its requests to the hub directly:
  // the trip through the hub's mailslot and main loop would cost every
  // request two system calls and a thread switch. It also tells the hub
  // when it is done with one, so that a process that ends sends error pages
  // only to the requests still waiting, not to the runner's mailboxes that
  // other requests use by then.
  RequestRunner requestRunner(
      runnerConfig,
      [&hub](std::string_view message) {
        hub.HandleMessage(message, GetTickCount64());
        return true;
      },
      [&hub](std::string_view connectId) { hub.RequestDone(connectId); });
  // The processes to start are started before the first request can come:
  // it finds them loading, not missing.
  hub.LookAfterProcesses(GetTickCount64());
  HttpRunner http(requestRunner);
  std::thread httpThread;
  if (withHttp) {
    if (!http.Bind(host, port, &error)) {
      std::fprintf(stderr, "tralvo-hub: %s\n", error.c_str());
      return 1;
    }
    httpThread = std::thread([&http] { http.Serve(); });
    std::printf("tralvo-hub: HTTP runner on http://%s:%d/\n", host.c_str(), http.Port());
  }
  std::printf("tralvo-hub: ready\n");
  std::fflush(stdout);

  // The main loop does not see the embedded runner's requests, so under
  // load it is woken by the few other messages only; its short wait keeps
  // a process that ended noticed (and the requests it had answered) within
  // a few tens of milliseconds all the same.
  constexpr uint32_t kMainLoopWaitMs = 20;
  while (!stopRequested) hub.RunOnce(kMainLoopWaitMs);

  http.Stop();
  if (httpThread.joinable()) httpThread.join();
  hub.Shutdown(5000);
  CloseRunnerSettings();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessArguments(argc, argv);
  bool withHttp = true;
  std::string host = "127.0.0.1";
  int port = 8080;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--list") return RunOperatorList();
    if (argument == "--send") {
      if (i + 2 >= argc) {
        Usage();
        return 2;
      }
      return RunOperatorSend(argv[i + 1], argv[i + 2], i + 3 < argc ? argv[i + 3] : "");
    }
    if (argument == "--no-http") {
      withHttp = false;
    } else if (argument == "--http" && i + 1 < argc) {
      if (!ParseListenAddress(argv[++i], &host, &port)) {
        Usage();
        return 2;
      }
    } else {
      Usage();
      return 2;
    }
  }
  return RunHub(withHttp, host, port);
}
