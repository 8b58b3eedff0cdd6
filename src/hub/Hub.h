// The hub: owns the mailslot "\\.\mailslot\Tralvo", keeps the registry of
// application processes from their hello, status and goodbye messages,
// starts the processes the setups ask for and starts them again when they
// end, routes every request to a process of its AppID (giving a request
// without a session number one first), answers requests for an AppID
// without a process with the AppNoneSuch page, answers the requests of a
// process that ended with an error page, and carries out operator commands.
// Messages: docs/formats/hub.md. The hub's main loop reads the mailslot
// and looks after the processes; a runner inside the hub's own process
// hands its messages to HandleMessage from its own threads, without the
// trip through the mailslot.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hub/HubMessages.h"
#include "hub/ProcessRegistry.h"
#include "hub/ProcessStarter.h"
#include "hub/RouteQuery.h"
#include "hub/SessionHandles.h"
#include "hub/SessionNumbers.h"
#include "hublink/MailPieceAssembler.h"

namespace tralvo {

class Mailslot;
class MailslotWriter;

struct HubSettings {
  std::string defaultAppId;  // for requests that name no AppID
  std::string noneSuchPage;  // the hub value AppNoneSuch
  std::string loadingPage;   // the hub value AppLoading
  std::string hubDirectory;
  std::string administrator;
  std::vector<std::string> outputDirectories;  // where the hub may write a runner's output file
  uint32_t requestTimeoutMs = 45000;
  std::function<bool(int64_t)> sessionFileExists;
  std::vector<LaunchSpec> launches;
  std::vector<CoreList> processCores;  // of each instance of the launches (CorePlan)
};

class Hub {
 public:
  explicit Hub(HubSettings settings);
  ~Hub();

  // Creates the hub mailslot; false (with *error) when another hub owns it.
  bool Open(std::string* error);
  // Main loop: waits up to waitMs for one message and handles it; then looks
  // after the processes (ended children, silent processes, restarts).
  void RunOnce(uint32_t waitMs);
  // Any thread: a message as it would come through the hub mailslot.
  void HandleMessage(std::string_view message, uint64_t nowMs);
  // Any thread: the runner has its answer for the request, or gave up
  // waiting, so the request needs no error page if its process ends later.
  void RequestDone(std::string_view connectId);
  // Main loop.
  void LookAfterProcesses(uint64_t nowMs);
  // Main loop, once no runner thread hands in messages any more: sends
  // TERMINATE to every known process and ends the hub's children.
  void Shutdown(uint32_t graceMs);

  // Any thread: the processes as they are listed now.
  std::vector<AppProcess> Processes() const;

 private:
  struct PendingRequest {
    std::string connectId;
    std::string inputName;
    std::string outputName;
    std::string appId;
    uint64_t sentMs = 0;
  };
  using PendingList = std::deque<PendingRequest>;

  // The hub's own connection to a process's mailslot: it tells how many
  // bytes of requests the process has not taken yet. One write at a time.
  struct RouteWriter {
    std::mutex lock;
    std::unique_ptr<MailslotWriter> writer;
    std::atomic<size_t> seenUnread{0};  // as the last look found it
    std::atomic<size_t> writing{0};     // bytes of the write under way
    std::atomic<bool> dropped{false};   // the process was found gone: write elsewhere
  };
  enum class WriteResult { kWritten, kFailed, kDropped };

  void RouteRequest(std::string_view message, uint64_t nowMs);
  // Under state_: the bytes waiting in the process's mailslot.
  size_t WaitingBytes(const AppProcess& process);
  // Writes the request: kFailed when the process does not take it, kDropped
  // when it was found gone before.
  static WriteResult WriteRequest(RouteWriter& route, const std::string& handle,
                                  std::string_view text);
  // Without state_: the request written through `route` waits with the
  // process for its answer (and `request` is taken); false when the process
  // was found gone meanwhile.
  bool KeepPending(const std::string& handle, const RouteWriter& route, PendingRequest& request);
  // Under state_: a process whose mailslot cannot be written through `route`
  // is gone (a child until it says hello again); the requests it had are
  // returned. Nothing when the route was dropped already.
  PendingList DropUnwritable(const std::string& handle, const RouteWriter* route);
  void OperatorCommand(const HubMessage& message, uint64_t nowMs);
  void NoteAffinity(const HubMessage& message);
  // The hub's own answer to a request, tagged with the request's connect id.
  void Deliver(const std::string& connectId, const std::string& inputName,
               const std::string& outputName, const std::string& response);
  // Takes the requests sent to the process. The route must have been
  // marked dropped before, so that no request joins the list afterwards.
  PendingList TakePending(const std::string& handle);
  // Without state_: those that still wait get the error page.
  void FailPending(const PendingList& requests);
  // Under state_: forgets the process's routes; returns its requests.
  PendingList ForgetProcess(const std::string& handle);
  void ProcessEnded(const std::string& handle);
  bool MayWriteOutputFile(const std::string& path) const;

  HubSettings settings_;
  std::unique_ptr<Mailslot> mailslot_;  // main loop
  MailPieceAssembler assembler_;        // main loop
  std::string message_;                 // main loop
  // Guards what the messages read and change: the registry, the session
  // numbers, the affinities and the route writers. Never held while a
  // request is written to a process or an answer delivered. Every runner
  // thread takes it for each request it routes, mostly once.
  mutable std::mutex state_;
  ProcessRegistry registry_;
  SessionNumbers sessions_;
  ProcessSupervisor supervisor_;  // main loop
  SessionHandles affinity_;       // session -> the process its responses named
  SessionHandles servedBy_;       // session -> the process it was routed to last
  std::map<std::string, std::shared_ptr<RouteWriter>> routeWriters_;  // by handle
  // Guards the pending requests on their own: each is kept and forgotten
  // once, apart from the routing. Taken after state_, never before.
  std::mutex pendingLock_;
  std::map<std::string, PendingList> pending_;  // by handle
  static constexpr uint64_t kLookAfterIntervalMs = 10;
  uint64_t lastLookedAfterMs_ = 0;  // main loop
};

}  // namespace tralvo
