/*
 * Turns setups lines into launch specs and keeps the wanted number of child processes running.
 * LaunchSpecsOf chooses one line per AppID and LaunchSpecOf reads it; ProcessSupervisor takes the
 * specs and, on each Poll, first collects ended children and then starts what is missing through
 * SpawnProcess. Each launch has a slot with its running count and the earliest time of its next
 * start, and each child has a place that decides its cores. StopAll is the last call.
 */
#include "hub/ProcessStarter.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "base/Value.h"
#include "platform/Paths.h"
#include "platform/TickCount.h"

extern char** environ;

namespace tralvo {
namespace {

// Failed starts and early deaths double the pause: 1000, 2000, 4000, 8000, 16000, then 30000 ms,
// where it stays.
constexpr uint64_t kFirstRestartPauseMs = 1000;
constexpr uint64_t kLongestRestartPauseMs = 30000;
// A child that lived at least this long resets the pause to the quick one; doubling 500 gives
// 1000, so the next early death begins the row again.
constexpr uint64_t kYoungDeathMs = 10000;
constexpr uint64_t kQuickRestartMs = 500;

// Field `index` of a comma list; the last field keeps any later commas.
std::string SetupsField(std::string_view value, int index, bool rest) {
  for (int i = 0; i < index; ++i) {
    const size_t comma = value.find(',');
    // A list with too few fields gives an empty text, which callers treat as a field left blank.
    if (comma == std::string_view::npos) return {};
    value.remove_prefix(comma + 1);
  }
  return Trim(rest ? value : value.substr(0, value.find(',')));
}

// Anything but a whole number of at least 1 counts as one instance: "", "0", "-2" and "3x" all
// give 1. Large numbers are cut to kMostInstances.
int InstancesOf(const std::string& text) {
  int count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size() || count < 1) return 1;
  return std::min(count, kMostInstances);
}

// No program means tralvo-app in the program directory. A bare name is looked for there too, while
// a relative path with a slash, such as "bin/app", starts from the setups directory.
std::string ProgramPathOf(const std::string& program, std::string_view setupsDirectory,
                          std::string_view programDirectory) {
  if (program.empty()) return IncludeTrailingDelimiter(programDirectory) + "tralvo-app";
  const std::string native = NativePath(program);
  if (IsAbsolutePath(program)) return native;
  if (native.find('/') == std::string::npos)
    return IncludeTrailingDelimiter(programDirectory) + native;
  return IncludeTrailingDelimiter(NativePath(setupsDirectory)) + native;
}

}  // namespace

// Quotes are removed and only switch the splitting off and on, so a"b c"d is the one word "ab cd".
// A pair of quotes alone gives an empty word, and an open quote runs to the end of the text.
std::vector<std::string> SplitParameters(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no certain content, so it is emptied before the next word.
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// Counted from 0, field 2 switches the launch on, field 4 is the number of instances, and field 5
// with all later commas is the program and its parameters. nullopt with *error untouched means
// that no start is wanted; with a text, that the start is impossible. LaunchSpecsOf tells the two
// apart by that.
std::optional<LaunchSpec> LaunchSpecOf(std::string_view key, std::string_view value,
                                       std::string_view setupsDirectory,
                                       std::string_view programDirectory, std::string* error) {
  if (!TextIsTrue(SetupsField(value, 2, false))) return std::nullopt;
  LaunchSpec spec;
  spec.appId = std::string(key.substr(0, key.find('.')));
  spec.instances = InstancesOf(SetupsField(value, 4, false));
  std::vector<std::string> words = SplitParameters(SetupsField(value, 5, true));
  const std::string program = words.empty() ? std::string() : words.front();
  if (!words.empty()) words.erase(words.begin());
  spec.program = ProgramPathOf(program, setupsDirectory, programDirectory);
  spec.arguments = std::move(words);
  if (spec.appId.empty() || ::access(spec.program.c_str(), X_OK) != 0) {
    *error = "AppID " + spec.appId + ": program " + spec.program + " cannot be started";
    return std::nullopt;
  }
  return spec;
}

std::vector<LaunchSpec> LaunchSpecsOf(const std::vector<std::string>& setupsLines,
                                      std::string_view setupId, std::string_view setupsDirectory,
                                      std::string_view programDirectory,
                                      std::vector<std::string>* errors) {
  // AppID -> the line that applies: AppID.SetupId wins over AppID.
  std::vector<std::pair<std::string, std::string>> chosen;
  for (const std::string& line : setupsLines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.empty() || line.front() == ';') continue;
    const std::string key = Trim(line.substr(0, equals));
    const size_t dot = key.find('.');
    const std::string appId = key.substr(0, dot);
    const bool specific = dot != std::string::npos;
    // A line for another SetupId is left out entirely and does not even reserve the AppID's
    // position.
    if (specific && (setupId.empty() || !SameText(key.substr(dot + 1), setupId))) continue;
    auto known = std::find_if(chosen.begin(), chosen.end(),
                              [&](const auto& entry) { return SameText(entry.first, appId); });
    // The first plain line of an AppID stays, and a later plain one is ignored. A line for the
    // SetupId replaces whatever was chosen, before or after, so the last such line applies. The
    // launches keep the order in which their AppIDs first appeared.
    if (known == chosen.end()) {
      chosen.emplace_back(appId, line);
    } else if (specific) {
      known->second = line;
    }
  }
  std::vector<LaunchSpec> launches;
  for (const auto& [appId, line] : chosen) {
    const size_t equals = line.find('=');
    std::string error;
    if (auto spec = LaunchSpecOf(appId, std::string_view(line).substr(equals + 1), setupsDirectory,
                                 programDirectory, &error)) {
      launches.push_back(std::move(*spec));
    } else if (!error.empty() && errors != nullptr) {
      errors->push_back(error);
    }
  }
  return launches;
}

namespace {

// posix_spawn on the caller's cores.
pid_t SpawnOnOwnCores(const LaunchSpec& spec, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The child reads end of file from its standard input; output and error output stay the hub's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Everything from descriptor 3 up is closed, so that a child does not keep the hub's files and
  // sockets open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The hub ignores SIGPIPE; its children must not inherit that.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  // An empty mask lets the child receive signals that the starting thread may have blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags both signal sets above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The pointers lead into spec's own strings, which must not change before the spawn returns. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& argument : spec.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int failed =
      ::posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    *error = "cannot start " + spec.program + ": " + std::strerror(failed);
    return -1;
  }
  return pid;
}

}  // namespace

pid_t SpawnProcess(const LaunchSpec& spec, const CoreList& cores, std::string* error) {
  // A child takes the cores of the thread that starts it: this thread moves
  // to the child's cores for the start, so that no thread of the child ever
  // runs elsewhere, and comes back after. A child that cannot have its
  // cores runs on the hub's rather than not at all.
  const CoreList ownCores = cores.empty() ? CoreList{} : AllowedCores();
  std::string refused;
  const bool moved = !cores.empty() && BindThisThread(cores, &refused);
  if (!refused.empty()) WriteInfoLog("Hub: " + spec.program + ": " + refused);
  const pid_t pid = SpawnOnOwnCores(spec, error);
  // Done after a failed start as well; otherwise the calling thread would stay on the child's
  // cores.
  if (moved && !BindThisThread(ownCores, &refused)) WriteInfoLog("Hub: " + refused);
  return pid;
}

ProcessSupervisor::ProcessSupervisor(std::vector<LaunchSpec> launches, StartedHandler onStarted,
                                     EndedHandler onEnded, std::vector<CoreList> cores)
    : launches_(std::move(launches)),
      slots_(launches_.size()),
      cores_(std::move(cores)),
      onStarted_(std::move(onStarted)),
      onEnded_(std::move(onEnded)) {
  // Places are numbered through all launches: with 2, 3 and 1 instances the first places are 0, 2
  // and 5. The core lists are indexed by the same numbers.
  size_t places = 0;
  for (const LaunchSpec& launch : launches_) {
    firstPlaces_.push_back(places);
    places += static_cast<size_t>(std::max(launch.instances, 0));
  }
}

// Takes the lowest place of the launch that no child holds, so a restarted child gets the place
// and the cores of the one that ended. The result stays within the launch's own range only while
// fewer than its instances run, which Poll checks before it calls Start.
size_t ProcessSupervisor::FreePlace(size_t spec) const {
  for (size_t place = firstPlaces_[spec];; ++place) {
    const bool taken = std::any_of(children_.begin(), children_.end(),
                                   [place](const Child& child) { return child.place == place; });
    if (!taken) return place;
  }
}

// A failed start changes only the slot's pause and leaves children_ as it was, by which Poll
// recognises it. A place without a core list starts on the hub's cores.
void ProcessSupervisor::Start(size_t spec, uint64_t nowMs) {
  std::string error;
  const size_t place = FreePlace(spec);
  const CoreList cores = place < cores_.size() ? cores_[place] : CoreList{};
  const pid_t pid = SpawnProcess(launches_[spec], cores, &error);
  if (pid < 0) {
    WriteInfoLog("Hub: " + error);
    Slot& slot = slots_[spec];
    slot.pauseMs =
        std::min(std::max(slot.pauseMs * 2, kFirstRestartPauseMs), kLongestRestartPauseMs);
    slot.notBeforeMs = nowMs + slot.pauseMs;
    return;
  }
  children_.push_back({pid, spec, place, nowMs});
  ++slots_[spec].running;
  if (onStarted_) onStarted_(pid, launches_[spec].appId);
}

void ProcessSupervisor::Reap(uint64_t nowMs) {
  for (auto child = children_.begin(); child != children_.end();) {
    int status = 0;
    // Each child is asked for by its pid, so other children of this process are not collected
    // here. WNOHANG returns 0 for a child that still runs, which then stays listed.
    const pid_t ended = ::waitpid(child->pid, &status, WNOHANG);
    if (ended != child->pid) {
      ++child;
      continue;
    }
    Slot& slot = slots_[child->spec];
    --slot.running;
    const bool young = nowMs - child->startedMs < kYoungDeathMs;
    slot.pauseMs =
        young ? std::min(std::max(slot.pauseMs * 2, kFirstRestartPauseMs), kLongestRestartPauseMs)
              : kQuickRestartMs;
    // The pause belongs to the launch, not to the child: one early death also holds back other
    // missing instances of the same AppID.
    slot.notBeforeMs = nowMs + slot.pauseMs;
    // The status is the raw one from waitpid, in which exit code 1 shows as 256.
    WriteInfoLog("Hub: AppID " + launches_[child->spec].appId + " process " +
                 std::to_string(child->pid) + " ended (status " + std::to_string(status) +
                 "); starting it again in " + std::to_string(slot.pauseMs) + " ms");
    // Copied because erase destroys the entry. The handler runs once the count and the list are
    // right, and it must not change children_, since the loop still holds an iterator into it.
    const Child gone = *child;
    child = children_.erase(child);
    if (onEnded_) onEnded_(gone.pid, launches_[gone.spec].appId);
  }
}

void ProcessSupervisor::Poll(uint64_t nowMs) {
  // Comes first, so that an ended child no longer counts as running and its place is free for the
  // restart.
  Reap(nowMs);
  for (size_t spec = 0; spec < launches_.size(); ++spec) {
    // All missing instances of a launch are started in one call, unless its pause still lasts or a
    // start fails.
    while (slots_[spec].running < launches_[spec].instances && nowMs >= slots_[spec].notBeforeMs) {
      const size_t before = children_.size();
      Start(spec, nowMs);
      if (children_.size() == before) break;
    }
  }
}

// Asks first, then sends SIGTERM and at last SIGKILL, waiting up to graceMs, 2 seconds and 5
// seconds. onEnded_ is not called for children collected here.
void ProcessSupervisor::StopAll(const std::function<void(pid_t)>& askToEnd, uint32_t graceMs) {
  for (const Child& child : children_) askToEnd(child.pid);
  const auto waitAll = [this](uint64_t deadline) {
    while (!children_.empty()) {
      for (auto child = children_.begin(); child != children_.end();) {
        int status = 0;
        if (::waitpid(child->pid, &status, WNOHANG) == child->pid)
          child = children_.erase(child);
        else
          ++child;
      }
      // Looked at after a full pass, so even with a graceMs of 0 children that have already ended
      // are collected.
      if (children_.empty() || GetTickCount64() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  waitAll(GetTickCount64() + graceMs);
  // A listed child has not been collected yet, so its pid cannot have passed to another process.
  for (const Child& child : children_) ::kill(child.pid, SIGTERM);
  waitAll(GetTickCount64() + 2000);
  for (const Child& child : children_) ::kill(child.pid, SIGKILL);
  waitAll(GetTickCount64() + 5000);
  // With the counts at zero a later Poll would start the launches again, so none may follow.
  for (Slot& slot : slots_) slot.running = 0;
}

}  // namespace tralvo
