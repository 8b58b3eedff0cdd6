// Cores of their own for the processes the hub starts (the hub file's
// ProcessCores), the rest for the hub's runner threads. Under load a
// runner thread that wakes on a core where a process works pushes the
// process's data out of that core's caches, and threads that wander over
// every core keep theirs cold; kept apart, both do less work per request.
// Off unless asked for: on a machine that runs other servers too, the bound
// processes could not use the cores the others leave idle.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CpuAffinity.h"

namespace tralvo {

struct CorePlan {
  std::vector<CoreList> processes;  // one per process, in start order
  CoreList hub;                     // what is left
};

// The ProcessCores value: cores per started process, 0 (off) when empty.
// nullopt when it is not a number from 0 to 64.
std::optional<int> ProcessCoresOf(std::string_view text);

// `processes` slices of `perProcess` cores out of `available`, taken in
// order, and the rest for the hub. nullopt when perProcess is 0 or there
// are no processes (nothing to bind), and when the hub would keep fewer
// cores than one process gets (*why says so).
std::optional<CorePlan> PlanCores(const CoreList& available, int processes, int perProcess,
                                  std::string* why);

}  // namespace tralvo
