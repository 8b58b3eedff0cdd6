#include "hub/Hub.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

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
// Sessions whose last process is remembered: those of the last many
// requests; an older session is routed as a new one is.
constexpr size_t kMostSessionHomes = 100000;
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
            std::lock_guard lock(state_);
            registry_.Started(pid, appId, GetTickCount64());
          },
          [this](pid_t pid, const std::string&) { ProcessEnded(std::to_string(pid)); },
          settings_.processCores),
      affinity_(kMostAffinities),
      servedBy_(kMostSessionHomes) {}

Hub::~Hub() = default;

bool Hub::Open(std::string* error) {
  mailslot_ =
      Mailslot::Create(kHubMailslot, kMailslotMaxMessageSize, kMailslotReadTimeoutMs, error);
  return mailslot_ != nullptr;
}

std::vector<AppProcess> Hub::Processes() const {
  std::lock_guard lock(state_);
  return registry_.Processes();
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
  std::vector<AppProcess> silent;
  {
    std::lock_guard lock(state_);
    silent = registry_.Expire(nowMs);
  }
  {
    // Requests older than the time-out have been given up by their runners.
    std::lock_guard lock(pendingLock_);
    for (auto& [handle, requests] : pending_) {
      while (!requests.empty() && nowMs - requests.front().sentMs > settings_.requestTimeoutMs)
        requests.pop_front();
    }
  }
  for (const AppProcess& gone : silent) {
    WriteInfoLog("Hub: process " + gone.handle + " (" + gone.appId + ") not heard of; dropped");
    ProcessEnded(gone.handle);
  }
}

void Hub::HandleMessage(std::string_view message, uint64_t nowMs) {
  const HubMessage parsed = ClassifyHubMessage(message);
  switch (parsed.kind) {
    case HubMessageKind::kHello: {
      std::lock_guard lock(state_);
      registry_.Hello(parsed.handle, nowMs);
      break;
    }
    case HubMessageKind::kStatus: {
      std::lock_guard lock(state_);
      registry_.Status(parsed.handle, parsed.appId, parsed.figures, nowMs);
      break;
    }
    case HubMessageKind::kGoodbye: {
      PendingList failed;
      {
        std::lock_guard lock(state_);
        if (const AppProcess* process = registry_.Find(parsed.handle);
            process != nullptr && process->childPid == 0) {
          registry_.Remove(parsed.handle);
          failed = ForgetProcess(parsed.handle);
        }
      }
      FailPending(failed);
      break;
    }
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

void Hub::RequestDone(std::string_view connectId) {
  std::lock_guard lock(pendingLock_);
  for (auto& [handle, requests] : pending_) {
    // The newest are at the back, and a runner is mostly done with one of those.
    const auto found =
        std::find_if(requests.rbegin(), requests.rend(),
                     [&](const PendingRequest& r) { return r.connectId == connectId; });
    if (found != requests.rend()) {
      requests.erase(std::next(found).base());
      return;
    }
  }
}

size_t Hub::WaitingBytes(const AppProcess& process) {
  const auto found = routeWriters_.find(process.handle);
  if (found == routeWriters_.end() || !found->second) return 0;
  RouteWriter& route = *found->second;
  // A connection being written to is not waited for: it counts with what
  // was seen last and what is being written.
  std::unique_lock lock(route.lock, std::try_to_lock);
  if (!lock.owns_lock()) return route.seenUnread + route.writing;
  const size_t unread = route.writer ? route.writer->UnreadBytes() : 0;
  route.seenUnread = unread;
  return unread;
}

Hub::WriteResult Hub::WriteRequest(RouteWriter& route, const std::string& handle,
                                   std::string_view text) {
  std::lock_guard lock(route.lock);
  if (route.dropped) return WriteResult::kDropped;
  route.writing = text.size();
  const bool written = WriteSlotTextOn(route.writer, ProcessMailslot(handle), text);
  route.writing = 0;
  return written ? WriteResult::kWritten : WriteResult::kFailed;
}

Hub::PendingList Hub::DropUnwritable(const std::string& handle, const RouteWriter* route) {
  const auto found = routeWriters_.find(handle);
  if (found == routeWriters_.end() || found->second.get() != route) return {};  // dropped already
  WriteInfoLog("Hub: process " + handle + " does not take requests");
  found->second->dropped = true;
  routeWriters_.erase(found);
  if (AppProcess* process = registry_.Find(handle)) {
    if (process->childPid == 0) {
      registry_.Remove(handle);
    } else {
      process->heard = false;  // until it says hello again
    }
  }
  return TakePending(handle);
}

bool Hub::KeepPending(const std::string& handle, const RouteWriter& route,
                      PendingRequest& request) {
  std::lock_guard lock(pendingLock_);
  // A route is dropped before its list is taken: a request kept after that
  // would wait for nothing.
  if (route.dropped) return false;
  PendingList& requests = pending_[handle];
  requests.push_back(std::move(request));
  if (requests.size() > kMostPendingPerProcess) requests.pop_front();
  return true;
}

void Hub::RouteRequest(std::string_view message, uint64_t nowMs) {
  const std::optional<RequestLineView> line = SplitRequestLine(message);
  if (!line) return;
  const RouteQuery query = ParseRouteQuery(line->commandLine, settings_.defaultAppId);
  // A request with its own session number goes on as it came.
  std::string composed;
  std::string_view text = message;
  if (!line->hasLineEnd) {
    composed = ComposeRequest(*line, line->commandLine);
    text = composed;
  }
  const std::optional<int64_t> cookie =
      query.session > 0 ? std::nullopt : SessionCookieNumber(line->description);
  PendingRequest request{std::string(line->connectId), std::string(line->inputName),
                         std::string(line->outputName), query.appId, nowMs};
  std::string handle = query.handle;
  int64_t session = query.session;
  bool loading = false;
  std::string commandLine(line->commandLine);
  if (session <= 0) {
    std::lock_guard lock(state_);
    try {
      session = cookie ? *cookie : sessions_.Fresh();
    } catch (const std::exception& failure) {
      WriteInfoLog(std::string("Hub: ") + failure.what());
      session = 0;
    }
  }
  if (session <= 0) {
    Deliver(request.connectId, request.inputName, request.outputName,
            ProcessEndedResponse(query.appId));
    return;
  }
  if (query.session <= 0) {
    commandLine = ComposeCommandLine(query, session, !cookie);
    composed = ComposeRequest(*line, commandLine);
    text = composed;
  }
  // A process that cannot be written to is gone; the next one is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::shared_ptr<RouteWriter> route;
    std::string target;
    {
      std::lock_guard lock(state_);
      // The process the session's responses named comes first, once.
      if (attempt == 0 && handle.empty()) {
        if (const std::string* known = affinity_.Find(session)) handle = *known;
      }
      // A session goes back to its last process unless that one has more
      // than this request's worth waiting beyond the least busy: loading
      // the session anew elsewhere costs more than waiting behind one.
      const std::string* home = servedBy_.Find(session);
      AppProcess* process = registry_.Pick(
          query.appId, handle,
          [this](const AppProcess& candidate) { return WaitingBytes(candidate); },
          home != nullptr ? std::string_view(*home) : std::string_view(), text.size());
      if (process == nullptr) {
        loading = registry_.Starting(query.appId);
        break;
      }
      // Counted before the write, so that routes of other threads meanwhile take turns.
      registry_.CountRouted(*process);
      target = process->handle;
      servedBy_.Set(session, target);
      std::shared_ptr<RouteWriter>& known = routeWriters_[target];
      if (!known) known = std::make_shared<RouteWriter>();
      route = known;
    }
    const WriteResult result = WriteRequest(*route, target, text);
    // The list of failed requests is only made on the way that needs it:
    // an empty deque still allocates.
    if (result == WriteResult::kWritten) {
      if (KeepPending(target, *route, request)) return;
      // The process was found gone while the request was written: its
      // requests have had their error page, this one gets it too.
      FailPending(PendingList{request});
      return;
    }
    if (result == WriteResult::kFailed) {
      PendingList failed;
      {
        std::lock_guard lock(state_);
        failed = DropUnwritable(target, route.get());
      }
      FailPending(failed);
    }
    handle.clear();
  }
  const std::string where = std::string(line->scriptUrl) + "?" + commandLine;
  Deliver(request.connectId, request.inputName, request.outputName,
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
  std::lock_guard lock(state_);
  affinity_.Set(session, handle);
}

void Hub::OperatorCommand(const HubMessage& message, uint64_t nowMs) {
  const std::vector<std::string>& f = message.fields;
  const std::string reply = FullMailslotName(f[1]);
  WriteRetryScope once(1);
  if (f[2] == "LIST") {
    WriteSlotText(reply, ProcessListText(Processes(), nowMs));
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
  for (const AppProcess& process : Processes()) {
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

Hub::PendingList Hub::TakePending(const std::string& handle) {
  std::lock_guard lock(pendingLock_);
  const auto requests = pending_.find(handle);
  if (requests == pending_.end()) return {};
  PendingList taken = std::move(requests->second);
  pending_.erase(requests);
  return taken;
}

void Hub::FailPending(const PendingList& requests) {
  // Those whose runner said it was done have left the list; a runner that
  // does not say (one in its own process) has gone with its mailslot once
  // answered. The others get the error page instead of waiting for the
  // time-out.
  for (const PendingRequest& request : requests) {
    std::string unused;
    if (MailslotWriter::Open(request.inputName, &unused) == nullptr) continue;
    Deliver(request.connectId, request.inputName, request.outputName,
            ProcessEndedResponse(request.appId));
  }
}

Hub::PendingList Hub::ForgetProcess(const std::string& handle) {
  if (const auto found = routeWriters_.find(handle); found != routeWriters_.end()) {
    found->second->dropped = true;
    routeWriters_.erase(found);
  }
  affinity_.ForgetHandle(handle);
  servedBy_.ForgetHandle(handle);
  return TakePending(handle);
}

void Hub::ProcessEnded(const std::string& handle) {
  PendingList failed;
  {
    std::lock_guard lock(state_);
    failed = ForgetProcess(handle);
    if (const AppProcess* process = registry_.Find(handle);
        process != nullptr && process->childPid != 0)
      registry_.Remove(handle);
  }
  FailPending(failed);
}

void Hub::Shutdown(uint32_t graceMs) {
  WriteRetryScope once(1);
  for (const AppProcess& process : Processes()) {
    if (process.childPid == 0) continue;
    WriteSlotText(ProcessMailslot(process.handle), "HUB|TERMINATE|");
  }
  supervisor_.StopAll([](pid_t) {}, graceMs);
}

}  // namespace tralvo
