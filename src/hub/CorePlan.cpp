/*
 * Reads the per-process core count from text and cuts a core list into consecutive slices, one per
 * process, leaving the tail to the hub.
 */
#include "hub/CorePlan.h"

#include <charconv>

#include "base/TextUtil.h"

namespace tralvo {
namespace {

constexpr int kMostProcessCores = 64;

}  // namespace

std::optional<int> ProcessCoresOf(std::string_view text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return 0;
  int cores = -1;
  const auto [end, fault] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), cores);
  // Parsing stops at the first character that is no digit, so the end check is what refuses "4x".
  if (fault != std::errc() || end != trimmed.data() + trimmed.size() || cores < 0 ||
      cores > kMostProcessCores)
    return std::nullopt;
  return cores;
}

std::optional<CorePlan> PlanCores(const CoreList& available, int processes, int perProcess,
                                  std::string* why) {
  // Leaves *why untouched, unlike the shortage below.
  if (perProcess <= 0 || processes <= 0) return std::nullopt;
  // With 3 processes of 2 cores, bound is 6 and at least 8 cores are needed; given 9, the hub gets
  // the last 3.
  const size_t bound = static_cast<size_t>(processes) * static_cast<size_t>(perProcess);
  // The hub's runner threads carry every request too: they need at least as
  // much as one process.
  if (available.size() < bound + static_cast<size_t>(perProcess)) {
    *why = std::to_string(processes) + " processes of " + std::to_string(perProcess) +
           " cores and the hub need " + std::to_string(bound + perProcess) + " cores, " +
           std::to_string(available.size()) + " are available";
    return std::nullopt;
  }
  CorePlan plan;
  auto next = available.begin();
  for (int i = 0; i < processes; ++i) {
    // The size check above keeps this range inside the list.
    plan.processes.emplace_back(next, next + perProcess);
    next += perProcess;
  }
  plan.hub.assign(next, available.end());
  return plan;
}

}  // namespace tralvo
