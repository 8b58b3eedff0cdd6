// The application processes the hub starts itself, from the setups lines
// that ask for it (fields AppRun, AppInst and AppPath\AppExe AppParam; their
// meaning: docs/formats/hub.md), started with posix_spawn and started again
// when they end, after a pause that grows while a process keeps dying
// young. Main loop of the hub.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/CpuAffinity.h"

namespace tralvo {

struct LaunchSpec {
  std::string appId;
  int instances = 1;
  std::string program;                 // native path
  std::vector<std::string> arguments;  // after the program
};

inline constexpr int kMostInstances = 16;

// The launch of a setups line "AppID[.SetupId]=AppDir,AppIni,AppRun,
// AppClass,AppInst,AppPath\AppExe AppParam"; nullopt when AppRun is not
// true. A program without a delimiter lies beside the hub program
// (programDirectory), a relative path with one is taken relative to the
// setups file's directory, and an empty one is programDirectory/tralvo-app.
// *error tells why a line that asks to run cannot (a missing program).
std::optional<LaunchSpec> LaunchSpecOf(std::string_view key, std::string_view value,
                                       std::string_view setupsDirectory,
                                       std::string_view programDirectory, std::string* error);

// The setups lines that apply to the active setup (AppID.SetupId before
// AppID; lines of other setups are skipped), as launches.
std::vector<LaunchSpec> LaunchSpecsOf(const std::vector<std::string>& setupsLines,
                                      std::string_view setupId, std::string_view setupsDirectory,
                                      std::string_view programDirectory,
                                      std::vector<std::string>* errors);

// Words of a parameter text: blanks divide, double quotes group.
std::vector<std::string> SplitParameters(std::string_view text);

// Starts the program with standard input from /dev/null, no descriptor of
// the hub beyond 0 to 2, and default signal handling, on `cores` (none: on
// the caller's). The process id, or -1 (with *error).
pid_t SpawnProcess(const LaunchSpec& spec, const CoreList& cores, std::string* error);

class ProcessSupervisor {
 public:
  struct Child {
    pid_t pid = 0;
    size_t spec = 0;   // index into the launches
    size_t place = 0;  // which instance of all launches': its cores
    uint64_t startedMs = 0;
  };
  using StartedHandler = std::function<void(pid_t pid, const std::string& appId)>;
  using EndedHandler = std::function<void(pid_t pid, const std::string& appId)>;

  // `cores`: the cores of each instance, the launches' instances in order
  // (CorePlan); none: the children run where the hub does. A process
  // started again gets the cores of the one it replaces.
  ProcessSupervisor(std::vector<LaunchSpec> launches, StartedHandler onStarted,
                    EndedHandler onEnded, std::vector<CoreList> cores = {});

  // Starts what is missing: every instance of every launch, unless its
  // restart pause still runs.
  void Poll(uint64_t nowMs);

  // Ends every child: askToEnd(pid) first (the TERMINATE command), then
  // SIGTERM after graceMs, then SIGKILL; waits for all.
  void StopAll(const std::function<void(pid_t)>& askToEnd, uint32_t graceMs);

  const std::vector<Child>& Children() const { return children_; }

 private:
  void Reap(uint64_t nowMs);
  void Start(size_t spec, uint64_t nowMs);
  // The first instance of the launch `spec` that has no child.
  size_t FreePlace(size_t spec) const;

  struct Slot {
    int running = 0;
    uint64_t notBeforeMs = 0;
    uint64_t pauseMs = 0;
  };
  std::vector<LaunchSpec> launches_;
  std::vector<Slot> slots_;
  std::vector<Child> children_;
  std::vector<size_t> firstPlaces_;  // of each launch
  std::vector<CoreList> cores_;      // of each place
  StartedHandler onStarted_;
  EndedHandler onEnded_;
};

}  // namespace tralvo
