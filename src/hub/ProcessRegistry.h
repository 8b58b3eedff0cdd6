// The hub's list of application processes, kept from their hello, status
// and goodbye messages (and from the processes the hub starts itself): the
// handle that names the process's mailslot, its AppID, its figures, when it
// was last heard. Picks the process for a request. Used under the hub's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/HubMessages.h"

namespace tralvo {

struct AppProcess {
  std::string handle;  // the window handle (process id), or the AppID of a CgiDirect process
  std::string appId;   // empty until a status names it, or the AppID the hub started it for
  ProcessFigures figures;
  uint64_t lastHeardMs = 0;
  uint64_t routedTurn = 0;  // when it was routed to last, counted in requests
  int childPid = 0;         // started by this hub; 0 otherwise
  bool heard = false;       // said hello or sent a status: its mailslot exists
  bool suspended() const { return figures.running < 0; }
};

class ProcessRegistry {
 public:
  // A process not heard for this long is gone (four status intervals).
  static constexpr uint64_t kSilenceMs = 6000;

  void Hello(std::string_view handle, uint64_t nowMs);
  void Status(std::string_view handle, std::string_view appId, const ProcessFigures& figures,
              uint64_t nowMs);
  // Forgets the process; true when it was listed.
  bool Remove(std::string_view handle);
  // A process the hub started: listed with its AppID before it says hello.
  void Started(int pid, std::string_view appId, uint64_t nowMs);

  // Removes and returns the processes not heard for kSilenceMs (children of
  // the hub are left to the supervisor, which sees their end).
  std::vector<AppProcess> Expire(uint64_t nowMs);

  // The bytes of requests that wait in a process's mailslot, not yet taken.
  using WaitingBytes = std::function<size_t(const AppProcess&)>;

  // The process for a request of `appId`: the one `handle` names when it
  // serves that AppID, else the least busy (serving before suspended, then
  // the fewest requests waiting, then the one routed longest ago, which
  // takes turns among idle processes). The `home` process (the one that
  // served the request's session last) comes first while it has no more
  // than `homeSlack` bytes waiting beyond the least busy: it has the
  // session file open and its last record parsed. The figures
  // of the status messages do not count: they are up to a status interval
  // old, and the process that reported last would look idle and get every
  // request. nullptr when no process serves the AppID.
  AppProcess* Pick(std::string_view appId, std::string_view handle,
                   const WaitingBytes& waiting = {}, std::string_view home = {},
                   size_t homeSlack = 0);
  // A process of the AppID that the hub started and that has not said hello yet.
  bool Starting(std::string_view appId) const;
  void CountRouted(AppProcess& process);

  AppProcess* Find(std::string_view handle);
  const std::vector<AppProcess>& Processes() const { return processes_; }

 private:
  AppProcess& Entry(std::string_view handle);

  std::vector<AppProcess> processes_;
  uint64_t routedTurns_ = 0;
  // Pick's list of candidates, kept so that a pick does not allocate it anew.
  std::vector<AppProcess*> candidates_;
};

// One line per process for the operator: handle, AppID, pid, calls,
// running, trip of the last ten calls, exceptions, seconds since last heard.
std::string ProcessListText(const std::vector<AppProcess>& processes, uint64_t nowMs);

}  // namespace tralvo
