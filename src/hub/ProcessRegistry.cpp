/*
 * Keeps the processes in one plain vector and searches it from the front. Hello, Status and
 * Started create or refresh an entry through Entry; Remove and Expire take entries out. Pick
 * chooses among the entries that were heard and serve the AppID, and the caller reports its choice
 * with CountRouted, which gives idle processes their turns. Pointers and references to entries
 * hold only until the vector changes, so the caller must keep its lock while it uses them.
 */
#include "hub/ProcessRegistry.h"

#include <algorithm>

#include "base/TextUtil.h"

namespace tralvo {

AppProcess& ProcessRegistry::Entry(std::string_view handle) {
  if (AppProcess* known = Find(handle)) return *known;
  AppProcess& process = processes_.emplace_back();
  process.handle = std::string(handle);
  return process;
}

// Handles are compared exactly, unlike AppIDs, which go through SameText.
AppProcess* ProcessRegistry::Find(std::string_view handle) {
  for (AppProcess& process : processes_) {
    if (process.handle == handle) return &process;
  }
  return nullptr;
}

// A process not known yet is listed without an AppID, and Pick passes over it until a status names
// one.
void ProcessRegistry::Hello(std::string_view handle, uint64_t nowMs) {
  AppProcess& process = Entry(handle);
  process.lastHeardMs = nowMs;
  process.heard = true;
  // A process that says hello again was restarted or relinked: it serves.
  process.figures.running = std::max<int64_t>(process.figures.running, 0);
}

void ProcessRegistry::Status(std::string_view handle, std::string_view appId,
                             const ProcessFigures& figures, uint64_t nowMs) {
  AppProcess& process = Entry(handle);
  // A process's first status goes out before its application has loaded and
  // names no AppID; one the hub started keeps the AppID of its start, which
  // it serves already.
  if (!appId.empty() || process.childPid == 0) process.appId = std::string(appId);
  process.figures = figures;
  process.lastHeardMs = nowMs;
  process.heard = true;
}

// The pid as decimal text becomes the handle, so a later hello under that number finds this entry.
// A new entry is not marked as heard: until then Starting reports it and Pick skips it.
void ProcessRegistry::Started(int pid, std::string_view appId, uint64_t nowMs) {
  AppProcess& process = Entry(std::to_string(pid));
  process.childPid = pid;
  process.appId = std::string(appId);
  process.lastHeardMs = nowMs;
}

bool ProcessRegistry::Remove(std::string_view handle) {
  const auto gone = std::remove_if(processes_.begin(), processes_.end(),
                                   [&](const AppProcess& p) { return p.handle == handle; });
  const bool removed = gone != processes_.end();
  processes_.erase(gone, processes_.end());
  return removed;
}

std::vector<AppProcess> ProcessRegistry::Expire(uint64_t nowMs) {
  std::vector<AppProcess> gone;
  const auto silent = [&](const AppProcess& p) {
    return p.childPid == 0 && nowMs - p.lastHeardMs > kSilenceMs;
  };
  // Copied before the removal, because remove_if leaves no usable entries behind the new end.
  std::copy_if(processes_.begin(), processes_.end(), std::back_inserter(gone), silent);
  processes_.erase(std::remove_if(processes_.begin(), processes_.end(), silent), processes_.end());
  return gone;
}

AppProcess* ProcessRegistry::Pick(std::string_view appId, std::string_view handle,
                                  const WaitingBytes& waiting, std::string_view home,
                                  size_t homeSlack) {
  if (!handle.empty()) {
    AppProcess* named = Find(handle);
    // The named process wins even when it is suspended or busy. If it is gone, unheard or serves
    // another AppID, the choice goes on as if none had been named.
    if (named != nullptr && named->heard && SameText(named->appId, appId)) return named;
  }
  // The list is a member, so two calls must not overlap. Its pointers are good for this call only.
  std::vector<AppProcess*>& candidates = candidates_;
  candidates.clear();
  bool anyServing = false;
  for (AppProcess& candidate : processes_) {
    if (!candidate.heard || candidate.appId.empty() || !SameText(candidate.appId, appId)) continue;
    candidates.push_back(&candidate);
    anyServing = anyServing || !candidate.suspended();
  }
  // Suspended processes stay candidates only when no other serves the AppID.
  if (anyServing)
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [](const AppProcess* p) { return p->suspended(); }),
                     candidates.end());
  if (candidates.size() <= 1) return candidates.empty() ? nullptr : candidates.front();
  const auto loadOf = [&](const AppProcess& p) -> size_t { return waiting ? waiting(p) : 0; };
  AppProcess* homeProcess = nullptr;
  size_t homeLoad = 0;
  if (!home.empty()) {
    const auto found = std::find_if(candidates.begin(), candidates.end(),
                                    [&](const AppProcess* p) { return p->handle == home; });
    if (found != candidates.end()) {
      homeProcess = *found;
      homeLoad = loadOf(*homeProcess);
      // No process can have less than nothing waiting, so a home within the slack wins without a
      // look at the others.
      if (homeLoad <= homeSlack) return homeProcess;
      // Its load is known and need not be asked again. At least one other candidate remains, as
      // there were two or more.
      candidates.erase(found);
    }
  }
  // Then the fewest bytes waiting, then the oldest turn. Looked at in turn
  // order, the first process with nothing waiting wins at once: asking for
  // a load is a system call, and the process whose turn is oldest has
  // mostly taken its last request.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const AppProcess* a, const AppProcess* b) { return a->routedTurn < b->routedTurn; });
  AppProcess* best = nullptr;
  size_t bestLoad = 0;
  for (AppProcess* candidate : candidates) {
    const size_t load = loadOf(*candidate);
    if (load == 0) {
      best = candidate;
      bestLoad = 0;
      break;  // none waits less
    }
    // On equal loads the earlier one stays, which is the one with the older turn.
    if (best == nullptr || load < bestLoad) {
      best = candidate;
      bestLoad = load;
    }
  }
  // With a slack of 1000 and 1500 bytes waiting at home, home keeps the request if the best other
  // has 600 waiting (1500 <= 1600) and loses it at 400 (1500 > 1400).
  if (homeProcess != nullptr && homeLoad <= bestLoad + homeSlack) return homeProcess;
  return best;
}

bool ProcessRegistry::Starting(std::string_view appId) const {
  for (const AppProcess& process : processes_) {
    if (process.childPid != 0 && !process.heard && SameText(process.appId, appId)) return true;
  }
  return false;
}

// Counts from 1, so a process never routed to has turn 0 and comes before the others.
void ProcessRegistry::CountRouted(AppProcess& process) {
  process.routedTurn = ++routedTurns_;
}

// Whole seconds are rounded down: 1999 ms shows as 1.
std::string ProcessListText(const std::vector<AppProcess>& processes, uint64_t nowMs) {
  std::string text = "Handle|AppID|Pid|Calls|Running|TripLast10|Exceptions|HeardSecondsAgo\r\n";
  for (const AppProcess& p : processes) {
    text += p.handle + "|" + p.appId + "|" + (p.childPid != 0 ? std::to_string(p.childPid) : "-") +
            "|" + std::to_string(p.figures.calls) + "|" +
            (p.suspended() ? std::string("suspended") : std::to_string(p.figures.running)) + "|" +
            std::to_string(p.figures.tripLast10) + "|" + std::to_string(p.figures.exceptions) +
            "|" + std::to_string((nowMs - p.lastHeardMs) / 1000) + "\r\n";
  }
  return text;
}

}  // namespace tralvo
