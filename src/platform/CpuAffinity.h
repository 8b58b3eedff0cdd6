// The cores a thread may run on: the local stand-in for the thread affinity
// masks. A thread or process started later takes the mask of the thread
// that starts it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tralvo {

using CoreList = std::vector<int>;  // core numbers, ascending

// The cores a thread may run on: 0 the calling one; a process id names the
// process's main thread. None when there is no such thread.
CoreList AllowedCores(pid_t thread = 0);

// From now on the calling thread runs on `cores` only. False, with *error,
// when the list is empty or the system refuses it (a core that is not
// there, or outside the process's cgroup).
bool BindThisThread(const CoreList& cores, std::string* error);

// Moves every thread of this process to `cores`, as BindThisThread does for
// one. A thread that starts while this runs may keep its old cores.
bool BindThisProcess(const CoreList& cores, std::string* error);

// "0-1,4" for {0, 1, 4}; "" for none.
std::string CoreListText(const CoreList& cores);

}  // namespace tralvo
