#include "hub/Hub.h"

#include <climits>
#include <cstdlib>

#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "hub/NoneSuchPage.h"
#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "platform/Paths.h"
#include "platform/TickCount.h"
#include "runner/ResponseText.h"
#include "runner/SecureRandom.h"

namespace tralvo {
namespace {

constexpr size_t kMostAffinities = 100000;
constexpr size_t kMostPendingPerProcess = 10000;

constexpr const char* kProcessCommands[] = {
    "RESUME",       "SUSPEND",      "BRINGTOFRONT",   "MINIMIZE",   "TERMINATE", "REFRESH",
    "SWITCHAPPID",  "DEBUG",        "BOUNCE",         "PREFIX",     "QUERY",     "RESET",
    "DEFAULTSLIST", "EXPANDERLIST", "REDIRECTORLIST", "BOUNCERLIST"};

bool IsProcessCommand(std::string_view word) {
  for (const char* known : kProcessCommands) {
    if (word == known) return true;
  }
  return false;
}

bool IsMailslotName(std::string_view name) {
  return FindText(name, "\\mailslot\\") != std::string_view::npos;
}

std::string RealDirectory(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(NativePath(path).c_str(), resolved) == nullptr) return {};
  return resolved;
}

// Writes the file beside its target and renames it over, so a reader sees
// no file or the whole response.
bool WriteResponseFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part" + std::to_string(SecureRandomU64() % 1000000);
  FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

Hub::Hub(HubSettings settings)
    : settings_(std::move(settings)),
      sessions_(settings_.sessionFileExists),
      supervisor_(
          settings_.launches,
          [this](pid_t pid, const std::string& appId) {
            registry_.Started(pid, appId, GetTickCount64());
          },
          [this](pid_t pid, const std::string&) { ProcessEnded(std::to_string(pid)); }) {}

Hub::~Hub() = default;

bool Hub::Open(std::string* error) {
  mailslot_ =
      Mailslot::Create(kHubMailslot, kMailslotMaxMessageSize, kMailslotReadTimeoutMs, error);
  return mailslot_ != nullptr;
}

void Hub::RunOnce(uint32_t waitMs) {
  uint64_t messageId = 0;
  std::string_view piece;
  const bool read = mailslot_ && mailslot_->ReadView(&messageId, &piece, waitMs) ==
                                     Mailslot::ReadResult::kMessage;
  if (read && assembler_.Add(messageId, piece, GetTickCount64(), &message_) ==
                  MailPieceAssembler::Result::kComplete)
    HandleMessage(message_, GetTickCount64());
  // Looking after the processes asks the system for every child; under load
  // that is done every few milliseconds rather than after every message.
  const uint64_t now = GetTickCount64();
  if (!read || now - lastLookedAfterMs_ >= kLookAfterIntervalMs) {
    LookAfterProcesses(now);
    lastLookedAfterMs_ = now;
  }
}

void Hub::LookAfterProcesses(uint64_t nowMs) {
  supervisor_.Poll(nowMs);
  for (const AppProcess& gone : registry_.Expire(nowMs)) {
    WriteInfoLog("Hub: process " + gone.handle + " (" + gone.appId + ") not heard of; dropped");
    ProcessEnded(gone.handle);
  }
  // Requests older than the time-out have been given up by their runners.
  for (auto& [handle, requests] : pending_) {
    while (!requests.empty() && nowMs - requests.front().sentMs > settings_.requestTimeoutMs)
      requests.pop_front();
  }
}

void Hub::HandleMessage(std::string_view message, uint64_t nowMs) {
  const HubMessage parsed = ClassifyHubMessage(message);
  switch (parsed.kind) {
    case HubMessageKind::kHello:
      registry_.Hello(parsed.handle, nowMs);
      break;
    case HubMessageKind::kStatus:
      registry_.Status(parsed.handle, parsed.appId, parsed.figures, nowMs);
      break;
    case HubMessageKind::kGoodbye:
      if (const AppProcess* process = registry_.Find(parsed.handle);
          process != nullptr && process->childPid == 0) {
        registry_.Remove(parsed.handle);
        ProcessEnded(parsed.handle);
      }
      break;
    case HubMessageKind::kRequest:
      RouteRequest(message, nowMs);
      break;
    case HubMessageKind::kOperator:
      OperatorCommand(parsed, nowMs);
      break;
    case HubMessageKind::kAffinity:
      NoteAffinity(parsed);
      break;
    case HubMessageKind::kWakeUp:
      break;
    case HubMessageKind::kUnknown:
      WriteInfoLog("Hub: message not understood: " +
                   std::string(message.substr(0, std::min<size_t>(message.size(), 80))));
      break;
  }
}

void Hub::RouteRequest(std::string_view message, uint64_t nowMs) {
  std::optional<RequestLine> line = ParseRequestLine(message);
  if (!line) return;
  const RouteQuery query = ParseRouteQuery(line->commandLine, settings_.defaultAppId);
  int64_t session = query.session;
  if (session <= 0) {
    const std::optional<int64_t> cookie = SessionCookieNumber(line->description);
    const bool fresh = !cookie;
    try {
      session = cookie ? *cookie : sessions_.Fresh();
    } catch (const std::exception& failure) {
      WriteInfoLog(std::string("Hub: ") + failure.what());
      Deliver(line->connectId, line->inputName, line->outputName,
              ProcessEndedResponse(query.appId));
      return;
    }
    line->commandLine = ComposeCommandLine(query, session, fresh);
  }
  std::string handle = query.handle;
  if (handle.empty()) {
    if (auto known = affinity_.find(session); known != affinity_.end()) handle = known->second;
  }
  const std::string text = ComposeRequest(*line);
  // Requests waiting in a process's mailslot are its load.
  const auto waitingBytes = [this](const AppProcess& process) -> size_t {
    const auto writer = routeWriters_.find(process.handle);
    return writer != routeWriters_.end() && writer->second ? writer->second->UnreadBytes() : 0;
  };
  // A process that cannot be written to is gone; the next one is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    AppProcess* process = registry_.Pick(query.appId, handle, waitingBytes);
    if (process == nullptr) break;
    if (WriteSlotTextOn(routeWriters_[process->handle], ProcessMailslot(process->handle), text)) {
      registry_.CountRouted(*process);
      std::deque<PendingRequest>& requests = pending_[process->handle];
      requests.push_back({line->connectId, line->inputName, line->outputName, query.appId, nowMs});
      if (requests.size() > kMostPendingPerProcess) requests.pop_front();
      return;
    }
    WriteInfoLog("Hub: process " + process->handle + " does not take requests");
    const std::string failed = process->handle;
    routeWriters_.erase(failed);
    if (process->childPid == 0) {
      registry_.Remove(failed);
    } else {
      process->heard = false;  // until it says hello again
    }
    FailPending(failed);
    handle.clear();
  }
  const std::string where = line->scriptUrl + "?" + line->commandLine;
  const bool loading = registry_.Starting(query.appId);
  Deliver(line->connectId, line->inputName, line->outputName,
          NoneSuchResponse(loading ? settings_.loadingPage : settings_.noneSuchPage, query.appId,
                           where, settings_.hubDirectory, settings_.administrator,
                           loading ? "is loading." : "is not running."));
}

void Hub::NoteAffinity(const HubMessage& message) {
  // "RUN|AFFINITY|session=handle"
  const std::string& tag = message.fields[2];
  const size_t equals = tag.find('=');
  if (equals == std::string::npos) return;
  char* end = nullptr;
  const long long session = std::strtoll(tag.c_str(), &end, 10);
  const std::string handle = Trim(tag.substr(equals + 1));
  if (end != tag.c_str() + equals || session <= 0 || handle.empty()) return;
  if (affinity_.emplace(session, handle).second) {
    affinityOrder_.push_back(session);
    if (affinityOrder_.size() > kMostAffinities) {
      affinity_.erase(affinityOrder_.front());
      affinityOrder_.pop_front();
    }
  } else {
    affinity_[session] = handle;
  }
}

void Hub::OperatorCommand(const HubMessage& message, uint64_t nowMs) {
  const std::vector<std::string>& f = message.fields;
  const std::string reply = FullMailslotName(f[1]);
  WriteRetryScope once(1);
  if (f[2] == "LIST") {
    WriteSlotText(reply, ProcessListText(registry_.Processes(), nowMs));
    return;
  }
  if (f[2] != "SEND" || f.size() < 5) {
    WriteSlotText(reply, "ERR unknown operator command");
    return;
  }
  const std::string& target = f[3];
  const std::string word = UpperCase(f[4]);
  const std::string argument = f.size() > 5 ? f[5] : std::string();
  if (!IsProcessCommand(word)) {
    WriteSlotText(reply, "ERR unknown command " + word);
    return;
  }
  int sent = 0;
  for (const AppProcess& process : registry_.Processes()) {
    if (process.handle != target && !SameText(process.appId, target)) continue;
    if (WriteSlotText(ProcessMailslot(process.handle), "HUB|" + word + "|" + argument)) ++sent;
  }
  WriteSlotText(reply, sent > 0 ? "OK " + word + " sent to " + std::to_string(sent) + " process(es)"
                                : "ERR no process " + target);
}

bool Hub::MayWriteOutputFile(const std::string& path) const {
  const std::string directory = RealDirectory(ExtractFilePath(NativePath(path)));
  if (directory.empty() || ExtractFileName(path).empty()) return false;
  for (const std::string& allowed : settings_.outputDirectories) {
    if (!allowed.empty() && RealDirectory(allowed) == directory) return true;
  }
  return false;
}

void Hub::Deliver(const std::string& connectId, const std::string& inputName,
                  const std::string& outputName, const std::string& untagged) {
  const std::string response = TaggedWithConnectId(connectId, untagged);
  WriteRetryScope once(1);
  if (IsMailslotName(outputName)) {
    WriteSlotData(outputName, "", response.data(), response.size());
    return;
  }
  if (!MayWriteOutputFile(outputName)) {
    WriteInfoLog("Hub: output file refused (outside the spool directories): " + outputName);
    return;
  }
  if (WriteResponseFile(NativePath(outputName), response) && IsMailslotName(inputName))
    WriteSlotText(inputName, ".");
}

void Hub::FailPending(const std::string& handle) {
  const auto requests = pending_.find(handle);
  if (requests == pending_.end()) return;
  // Those already answered have gone with their mailslots; the others get
  // the error page instead of waiting for the time-out.
  for (const PendingRequest& request : requests->second) {
    std::string unused;
    if (MailslotWriter::Open(request.inputName, &unused) == nullptr) continue;
    Deliver(request.connectId, request.inputName, request.outputName,
            ProcessEndedResponse(request.appId));
  }
  pending_.erase(requests);
}

void Hub::ProcessEnded(const std::string& handle) {
  routeWriters_.erase(handle);
  for (auto known = affinity_.begin(); known != affinity_.end();) {
    known = known->second == handle ? affinity_.erase(known) : std::next(known);
  }
  FailPending(handle);
  if (const AppProcess* process = registry_.Find(handle);
      process != nullptr && process->childPid != 0)
    registry_.Remove(handle);
}

void Hub::Shutdown(uint32_t graceMs) {
  WriteRetryScope once(1);
  for (const AppProcess& process : registry_.Processes()) {
    if (process.childPid == 0) continue;
    WriteSlotText(ProcessMailslot(process.handle), "HUB|TERMINATE|");
  }
  supervisor_.StopAll([](pid_t) {}, graceMs);
}

}  // namespace tralvo
