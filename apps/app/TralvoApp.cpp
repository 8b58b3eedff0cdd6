#include "TralvoApp.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "TfmTralvoMainForm.h"
#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "base/TraceFile.h"
#include "core/dmKWApp.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/webcall.h"
#include "macros/znwebapp.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "production/WebSend.h"
#include "server/RequestDescription.h"
#include "server/RunnerSettings.h"
#include "sessions/QueryString.h"
#include "shell/StatusDisplay.h"
#include "shell/ToolPanels.h"

namespace tralvo {

namespace {

constexpr const char* kProgram = "tralvo-app";
constexpr int kDefaultAppIdSlot = 10;

void FailLine(const std::string& text) {
  std::cerr << kProgram << ": " << text << std::endl;
}

// The value of `key` in a section of a request description, as a view
// into it; empty when there is none.
std::string_view FindSectionValue(const std::string& description, std::string_view section,
                                  std::string_view key) {
  const TRequestDescription parts(description);
  std::string_view content = parts.Section(section);
  while (!content.empty()) {
    const size_t end = content.find_first_of("\r\n");
    const std::string_view line = content.substr(0, end);
    const size_t equals = line.find('=');
    if (equals != std::string_view::npos && SameText(Trim(line.substr(0, equals)), key))
      return line.substr(equals + 1);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return {};
}

std::string SectionValue(const std::string& description, std::string_view section,
                         std::string_view key) {
  return std::string(FindSectionValue(description, section, key));
}

std::string CgiValue(const std::string& description, std::string_view key) {
  return SectionValue(description, "CGI", key);
}

// The number of the first "Session" cookie whose value is an integer above
// 0, as the hub takes it; 0 when there is none.
int64_t SessionCookieNumber(const std::string& description) {
  const std::string header = SectionValue(description, "Extra Headers", "Cookie");
  size_t start = 0;
  while (start <= header.size()) {
    const size_t end = std::min(header.find(';', start), header.size());
    const std::string cookie = Trim(std::string_view(header).substr(start, end - start));
    const size_t equals = cookie.find('=');
    if (equals != std::string::npos && SameText(Trim(cookie.substr(0, equals)), "Session")) {
      const int64_t number = SessionNumberOf(cookie.substr(equals + 1)).value_or(0);
      if (number > 0 && cookie.substr(equals + 1).find('.') == std::string::npos) return number;
    }
    start = end + 1;
  }
  return 0;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream file(NativePath(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return text.str();
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream file(NativePath(path), std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  file.close();
  return !file.fail();
}

// A session number no session file uses yet, as the hub hands out.
int64_t FreshSessionNumber() {
  std::mt19937_64 random(std::random_device{}());
  std::uniform_int_distribution<int64_t> numbers(100000000, 2147483647);
  TWebBasicInfo* info = HubInfo();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int64_t number = numbers(random);
    auto* hub = dynamic_cast<TWebSorterInfo*>(info);
    if (hub == nullptr || !FileExists(hub->SessionFileName(number))) return number;
  }
  return numbers(random);
}

// A query string whose session carries the new-session mark ("!" N) is
// what the hub hands over for a fresh session N; the surfer's own query had
// no number. Takes the number out of the description's query string and
// returns it; nothing without the mark.
std::optional<int64_t> TakeMarkedSession(std::string& description) {
  const std::string_view query = FindSectionValue(description, "CGI", "Query String");
  const QueryFields fields = ParseQueryString(query, ReadRunnerSetting(kDefaultAppIdSlot));
  const std::optional<int64_t> number = SessionNumberOf(fields.sessionText);
  if (!fields.newSession || number.value_or(0) <= 0 || query.find('!') == std::string_view::npos)
    return std::nullopt;
  std::string unnumbered = (fields.hiddenHandle ? "-" : "") + fields.appId +
                           (fields.handle.empty() ? "" : "." + fields.handle) + ":" + fields.pageId;
  if (!fields.command.empty()) unnumbered += "::" + fields.command;
  description.replace(static_cast<size_t>(query.data() - description.data()), query.size(),
                      unnumbered);
  return number;
}

std::string FreshOutputFileName() {
  std::mt19937_64 random(std::random_device{}());
  return IncludeTrailingDelimiter(TemporaryDirectory()) + "tralvo-render-" +
         std::to_string(getpid()) + "-" + std::to_string(random() % 1000000000) + ".http";
}

// SIGTERM and SIGINT end the process as TERMINATE would: a thread waits for
// them (they are blocked everywhere else) and queues the termination for
// the main loop, so a request being served finishes first.
class TerminationSignals {
 public:
  TerminationSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  ~TerminationSignals() {
    stop_ = true;
    if (waiter_.joinable()) waiter_.join();
  }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  void Watch() {
    waiter_ = std::thread([this] {
      const timespec interval{0, 200 * 1000 * 1000};
      while (!stop_) {
        const int signal = sigtimedwait(&set_, nullptr, &interval);
        if (signal != SIGTERM && signal != SIGINT) continue;
        WriteInfoLog(std::string("tralvo-app: ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                     " received, terminating");
        TApplication::Instance().Queue([] {
          if (TWebCommandLine* commandLine = CurrentCommandLine())
            commandLine->TerminateApp();
          else
            TApplication::Instance().Terminate();
        });
        return;
      }
    });
  }

 private:
  sigset_t set_;
  std::atomic<bool> stop_{false};
  std::thread waiter_;
};

int Render(TdmTralvoApp& module, const std::string& requestFile, std::optional<int64_t> session) {
  const std::optional<std::string> description = ReadWholeFile(requestFile);
  if (!description) {
    FailLine("cannot read the request file " + requestFile + ": " + LastErrorText());
    return static_cast<int>(AppExit::kRequestUnreadable);
  }
  const std::string outputFile = FreshOutputFileName();
  // A number given on the command line wins over a marked one.
  std::string rendered = *description;
  if (!session) session = TakeMarkedSession(rendered);
  // The reader reads its input again whenever it is brought up to date: it
  // must find the request as rendered.
  std::string inputFile = requestFile;
  if (rendered != *description) {
    inputFile = FreshOutputFileName() + ".req";
    if (!WriteWholeFile(inputFile, rendered)) {
      FailLine("cannot write the request to " + inputFile + ": " + LastErrorText());
      return static_cast<int>(AppExit::kRequestUnreadable);
    }
  }
  const std::string message =
      RenderRequestMessage(rendered, inputFile, outputFile, session.value_or(FreshSessionNumber()));
  TWebCommandLine& commandLine = *module.WebCommandLine();
  commandLine.SetCurrentMessage(message);
  commandLine.ParseRequestMessage(message);
  commandLine.ServeRequest();
  commandLine.SetCurrentMessage({});
  const std::optional<std::string> response = ReadWholeFile(outputFile);
  std::remove(NativePath(outputFile).c_str());
  if (inputFile != requestFile) std::remove(NativePath(inputFile).c_str());
  if (!response || response->empty()) {
    FailLine("no response was produced for " + requestFile);
    return static_cast<int>(AppExit::kNoResponse);
  }
  std::cout.write(response->data(), static_cast<std::streamsize>(response->size()));
  std::cout.flush();
  return static_cast<int>(AppExit::kServed);
}

}  // namespace

AppCommandLine ParseAppCommandLine(const std::vector<std::string>& arguments) {
  AppCommandLine result;
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const bool hasValue = index + 1 < arguments.size();
    if (argument == "--render") {
      if (!hasValue) throw std::invalid_argument("--render needs a request file");
      result.renderFile = arguments[++index];
    } else if (argument == "--session") {
      if (!hasValue) throw std::invalid_argument("--session needs a session number");
      const std::optional<int64_t> number = SessionNumberOf(arguments[++index]);
      if (!number || *number <= 0)
        throw std::invalid_argument("--session needs a positive number, not \"" + arguments[index] +
                                    "\"");
      result.session = number;
    } else {
      result.frameworkArguments.push_back(argument);
    }
  }
  if (result.session && !result.renderFile)
    throw std::invalid_argument("--session is only for --render");
  return result;
}

std::string RenderRequestMessage(const std::string& description, const std::string& requestFile,
                                 const std::string& outputFile, int64_t session) {
  const std::string query = CgiValue(description, "Query String");
  std::string commandLine = query;
  QueryFields fields = ParseQueryString(query, ReadRunnerSetting(kDefaultAppIdSlot));
  if (SessionNumberOf(fields.sessionText).value_or(0) <= 0) {
    // What the hub sends back: the same request under the number of its
    // session cookie, else under a fresh number with the new-session mark.
    const int64_t cookie = SessionCookieNumber(description);
    commandLine = (fields.hiddenHandle ? "-" : "") + fields.appId +
                  (fields.handle.empty() ? "" : "." + fields.handle) + ":" + fields.pageId + ":" +
                  (cookie > 0 ? std::to_string(cookie) : "!" + std::to_string(session));
    if (!fields.command.empty()) commandLine += ":" + fields.command;
  }
  const std::string scriptUrl = CgiValue(description, "Executable Path");
  // The request file is the input: the reader reads it again whenever it
  // is brought up to date during the request.
  return "RENDER|" + std::to_string(getpid()) + "||" + scriptUrl + "|" + requestFile + "|" +
         outputFile + "|" + commandLine + "\r\n" + description;
}

int RunTralvoApp(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  AppCommandLine options;
  try {
    options = ParseAppCommandLine(arguments);
  } catch (const std::invalid_argument& error) {
    FailLine(error.what());
    return static_cast<int>(AppExit::kUsage);
  }
  const bool render = options.renderFile.has_value();
  // Blocked before any thread starts, so every thread inherits the mask.
  TerminationSignals signals;

  // 1. The desktop application object and what the process needs first.
  TApplication& application = TApplication::Instance();
  SetProcessArguments(options.frameworkArguments);
  ResetTraceFile();
  FillRunnerSettings();
  CreateRunnerSettingsMutex();
  std::vector<char*> statusArguments{argv[0]};
  if (render) statusArguments.push_back(const_cast<char*>("/NS"));
  StartStatusDisplay(static_cast<int>(statusArguments.size()), statusArguments.data());

  int exitCode = static_cast<int>(AppExit::kServed);
  {
    // 2. The main window.
    ComponentPtr<TfmTralvoMainForm> mainForm = MakeComponent<TfmTralvoMainForm>();
    mainForm->SetName("fmTralvoMainForm");
    // 3. The application module; the hub link starts here unless rendering.
    SetHubLinkAtStartup(!render);
    ComponentPtr<TdmTralvoApp> module = CreateTralvoAppModule();
    TWebOutputApp& app = *module->znWebApp();
    // 4, 5. The AppID and its configuration.
    app.SetAppID(kServedAppId);
    app.Refresh();
    // 6, 7.
    app.OnEventMacro.Bind([](TComponent*, const std::string& name, const std::string&,
                             const std::string&) { CountEventMacro(name); },
                          "CountEventMacro");
    app.SetHtmlUnchanged(true);
    // 8. The tool panels; pages reach their web actions by name. They go
    // before the module, whose application object their actions use.
    TToolPanels panels = CreateToolPanels();
    // 9.
    module->FinishStartup();
    // 11.
    ShowStatusMessage("0");

    std::string problem;
    if (module->WebInfo() == nullptr || !module->WebInfo()->IsUpdated())
      problem = "the hub configuration file could not be found or read";
    else if (app.IniFileName().empty())
      problem = std::string("the hub configuration names no application configuration for ") +
                kServedAppId;
    else if (!FileExists(app.IniFileName()))
      problem = std::string("the application configuration of ") + kServedAppId + " (" +
                app.IniFileName() + ") does not exist";
    else if (!app.IsUpdated())
      problem = std::string("the application configuration of ") + kServedAppId + " (" +
                app.IniFileName() + ") could not be loaded";
    if (!problem.empty()) problem += " (see the info log " + InfoLogFileName() + ")";

    if (render && !problem.empty()) {
      FailLine(problem);
      exitCode = static_cast<int>(AppExit::kNoConfiguration);
    } else if (render) {
      exitCode = Render(*module, *options.renderFile, options.session);
    } else {
      // 12. Serve until TERMINATE or a termination signal. Without a
      // configuration requests get the loading page until a REFRESH.
      if (!problem.empty()) FailLine(problem);
      signals.Watch();
      exitCode = application.Run();
    }
    panels = TToolPanels();
    module.reset();  // stops the hub link: goodbye to the hub
  }
  StopStatusDisplay();
  CloseRunnerSettings();
  return exitCode;
}

}  // namespace tralvo
