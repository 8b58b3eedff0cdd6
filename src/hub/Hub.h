// The hub: owns the mailslot "\\.\mailslot\Tralvo", keeps the registry of
// application processes from their hello, status and goodbye messages,
// starts the processes the setups ask for and starts them again when they
// end, routes every request to a process of its AppID (giving a request
// without a session number one first), answers requests for an AppID
// without a process with the AppNoneSuch page, answers the requests of a
// process that ended with an error page, and carries out operator commands.
// Messages: docs/formats/hub.md. One thread (the hub's main loop) runs all
// of it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hub/HubMessages.h"
#include "hub/ProcessRegistry.h"
#include "hub/ProcessStarter.h"
#include "hub/RouteQuery.h"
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
};

class Hub {
 public:
  explicit Hub(HubSettings settings);
  ~Hub();

  // Creates the hub mailslot; false (with *error) when another hub owns it.
  bool Open(std::string* error);
  // Waits up to waitMs for one message and handles it; then looks after the
  // processes (ended children, silent processes, restarts).
  void RunOnce(uint32_t waitMs);
  void HandleMessage(std::string_view message, uint64_t nowMs);
  void LookAfterProcesses(uint64_t nowMs);
  // Sends TERMINATE to every known process and ends the hub's children.
  void Shutdown(uint32_t graceMs);

  const ProcessRegistry& Registry() const { return registry_; }

 private:
  struct PendingRequest {
    std::string connectId;
    std::string inputName;
    std::string outputName;
    std::string appId;
    uint64_t sentMs = 0;
  };

  void RouteRequest(std::string_view message, uint64_t nowMs);
  void OperatorCommand(const HubMessage& message, uint64_t nowMs);
  void NoteAffinity(const HubMessage& message);
  // The hub's own answer to a request, tagged with the request's connect id.
  void Deliver(const std::string& connectId, const std::string& inputName,
               const std::string& outputName, const std::string& response);
  // The requests sent to the process that still wait get the error page.
  void FailPending(const std::string& handle);
  void ProcessEnded(const std::string& handle);
  bool MayWriteOutputFile(const std::string& path) const;

  HubSettings settings_;
  std::unique_ptr<Mailslot> mailslot_;
  MailPieceAssembler assembler_;
  std::string message_;
  ProcessRegistry registry_;
  SessionNumbers sessions_;
  ProcessSupervisor supervisor_;
  std::unordered_map<int64_t, std::string> affinity_;  // session -> handle
  std::deque<int64_t> affinityOrder_;
  std::map<std::string, std::deque<PendingRequest>> pending_;  // by handle
  // The hub's own connection to each process's mailslot: it tells how many
  // requests the process has not taken yet.
  std::map<std::string, std::unique_ptr<MailslotWriter>> routeWriters_;  // by handle
  static constexpr uint64_t kLookAfterIntervalMs = 10;
  uint64_t lastLookedAfterMs_ = 0;
};

}  // namespace tralvo
