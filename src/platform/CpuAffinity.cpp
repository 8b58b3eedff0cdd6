/*
 * Reads and sets the Linux affinity masks that limit which cores a thread may run on. Both binding
 * calls go through BindThread, which checks the list, builds a mask and hands it to the kernel.
 * Binding the process repeats this for the threads listed in /proc/self/task and uses the errno
 * BindThread leaves to tell an ended thread from a real refusal.
 */
#include "platform/CpuAffinity.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <sys/types.h>

namespace tralvo {
namespace {

// Cores a mask can name. The system refuses a mask shorter than its own
// count of possible cores; no machine we run on comes near this one.
constexpr int kMostCores = 4096;

// Sized for 4096 cores, 512 bytes, because a plain cpu_set_t holds only 1024. It owns its memory,
// so copying is barred.
struct CoreMask {
  CoreMask() : set(CPU_ALLOC(kMostCores)), size(CPU_ALLOC_SIZE(kMostCores)) {
    CPU_ZERO_S(size, set);
  }
  ~CoreMask() { CPU_FREE(set); }
  CoreMask(const CoreMask&) = delete;
  CoreMask& operator=(const CoreMask&) = delete;

  cpu_set_t* set;
  size_t size;
};

// `thread` 0: the calling one.
bool BindThread(pid_t thread, const CoreList& cores, std::string* error) {
  if (cores.empty()) {
    *error = "no cores to run on";
    // BindThisProcess compares errno with ESRCH, so a refusal made here must not leave an older
    // value standing.
    errno = EINVAL;
    return false;
  }
  CoreMask mask;
  for (int core : cores) {
    if (core < 0 || core >= kMostCores) {
      *error = "no core " + std::to_string(core);
      errno = EINVAL;
      return false;
    }
    CPU_SET_S(core, mask.size, mask.set);
  }
  if (::sched_setaffinity(thread, mask.size, mask.set) != 0) {
    const int fault = errno;
    *error = "cannot run on cores " + CoreListText(cores) + ": " + std::strerror(fault);
    errno = fault;
    return false;
  }
  return true;
}

}  // namespace

CoreList AllowedCores(pid_t thread) {
  CoreMask mask;
  CoreList cores;
  if (::sched_getaffinity(thread, mask.size, mask.set) != 0) return cores;
  for (int core = 0; core < kMostCores; ++core)
    if (CPU_ISSET_S(core, mask.size, mask.set)) cores.push_back(core);
  return cores;
}

bool BindThisThread(const CoreList& cores, std::string* error) {
  return BindThread(0, cores, error);
}

bool BindThisProcess(const CoreList& cores, std::string* error) {
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) {
    *error = std::string("cannot list the threads: ") + std::strerror(errno);
    return false;
  }
  bool bound = true;
  while (const dirent* entry = ::readdir(tasks)) {
    // "." and ".." give 0, which BindThread would take as the calling thread; the test below skips
    // them.
    const pid_t thread = static_cast<pid_t>(std::atoi(entry->d_name));
    // A thread that ended since the listing has nothing left to move.
    if (thread > 0 && !BindThread(thread, cores, error) && errno != ESRCH) {
      bound = false;
      break;
    }
  }
  ::closedir(tasks);
  return bound;
}

std::string CoreListText(const CoreList& cores) {
  std::string text;
  for (size_t i = 0; i < cores.size();) {
    size_t last = i;
    while (last + 1 < cores.size() && cores[last + 1] == cores[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(cores[i]);
    if (last > i) text += '-' + std::to_string(cores[last]);
    // {0, 1, 2, 5}: the first run ends at index 2 and gives "0-2", the next starts at index 3 and
    // adds ",5".
    i = last + 1;
  }
  return text;
}

}  // namespace tralvo
