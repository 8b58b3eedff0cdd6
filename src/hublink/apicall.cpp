#include "hublink/apicall.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <list>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/TextUtil.h"
#include "hublink/RetryPause.h"
#include "platform/Mailslot.h"
#include "platform/TApplication.h"

namespace tralvo {
namespace {

using Clock = std::chrono::steady_clock;

thread_local int retryOverride = 0;  // 0: kMailslotWriteRetries

// One piece on the wire: up to three stretches of bytes sent as one datagram.
struct Piece {
  std::string_view parts[3];
};

// How a kind of message retries.
struct RetryPlan {
  uint32_t openPauseMin, openPauseMax;    // between open attempts of the first piece
  uint32_t writePauseMin, writePauseMax;  // between write attempts of one piece
  bool retryFailedWrites;                 // else only a full queue is waited for
};

constexpr RetryPlan kTextPlan{72, 171, 42, 83, true};
constexpr RetryPlan kDataPlan{2, 43, 2, 43, false};

constexpr std::string_view kPlus = "+";

// This thread's connections to the mailslots it wrote to last. A datagram
// connection carries nothing from one message to the next, so keeping it
// saves the name lookup, the socket and the connect of every send; one whose
// reader has gone is noticed at the next write and opened again. An
// application process answers the mailboxes of many runner threads in
// turn, so the cache holds a few dozen, the least recently used leaving
// first.
class WriterCache {
 public:
  std::unique_ptr<MailslotWriter> Take(const std::string& key) {
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    std::unique_ptr<MailslotWriter> writer = std::move(found->second->second);
    entries_.erase(found->second);
    index_.erase(found);
    return writer;
  }
  void Give(std::string key, std::unique_ptr<MailslotWriter> writer) {
    if (index_.size() >= kEntries) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    entries_.emplace_front(std::move(key), std::move(writer));
    index_.emplace(entries_.front().first, entries_.begin());
  }

 private:
  static constexpr size_t kEntries = 64;
  using Entries = std::list<std::pair<std::string, std::unique_ptr<MailslotWriter>>>;
  Entries entries_;  // most recently used first
  std::unordered_map<std::string, Entries::iterator> index_;
};

thread_local WriterCache writerCache;

// The target's name and the directory settings that decide where it lives.
std::string CacheKey(std::string_view mailslot) {
  std::string key;
  for (char c : mailslot) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const char* variable : {"TRALVO_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(variable);
    key += '\n';
    key += value != nullptr ? value : "";
  }
  return key;
}

std::unique_ptr<MailslotWriter> OpenWithRetries(std::string_view mailslot, int attempts,
                                                const RetryPlan& plan) {
  std::string error;
  for (int attempt = 1;; ++attempt) {
    if (auto writer = MailslotWriter::Open(mailslot, &error)) return writer;
    if (attempt >= attempts) return nullptr;
    PauseForRetry(plan.openPauseMin, plan.openPauseMax);
  }
}

// Writes one piece with up to `attempts` attempts; a connection that failed is
// opened again for the next attempt. A full queue is not a failed attempt:
// the reader is alive and behind, so the piece waits for room, up to
// kFullQueuePatienceMs in all (a reader that long behind counts as stuck).
bool WritePiece(std::string_view mailslot, std::unique_ptr<MailslotWriter>& writer, bool* reused,
                uint64_t id, const Piece& piece, int attempts, const RetryPlan& plan) {
  std::optional<Clock::time_point> roomDeadline;
  for (int attempt = 1;;) {
    if (!writer) writer = OpenWithRetries(mailslot, 1, plan);
    MailslotWriter::WriteResult result = MailslotWriter::WriteResult::kGone;
    if (writer) result = writer->Write(id, {piece.parts[0], piece.parts[1], piece.parts[2]});
    if (result == MailslotWriter::WriteResult::kWritten) return true;
    if (result == MailslotWriter::WriteResult::kGone && *reused) {
      *reused = false;  // a kept connection whose reader went: open afresh, no attempt lost
      writer.reset();
      continue;
    }
    if (result == MailslotWriter::WriteResult::kFull) {
      if (!roomDeadline)
        roomDeadline = Clock::now() + std::chrono::milliseconds(
                                          RetryPauseMs(kFullQueuePatienceMs, kFullQueuePatienceMs));
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*roomDeadline - Clock::now());
      if (left.count() <= 0) return false;
      writer->WaitForRoom(static_cast<uint32_t>(left.count()));
      continue;
    }
    if (!plan.retryFailedWrites || ++attempt > attempts) return false;
    writer.reset();
    std::this_thread::yield();
    PauseForRetry(plan.writePauseMin, plan.writePauseMax);
  }
}

// A final piece that begins with "+" would read as a continuation: it goes
// as one ("+" in front, so the receiver keeps its own "+") and an empty
// message completes the message after it.
void AddFinalPiece(std::vector<Piece>* pieces, std::string_view first, std::string_view second) {
  const std::string_view start = first.empty() ? second : first;
  if (!start.empty() && start.front() == '+') {
    pieces->push_back(Piece{{kPlus, first, second}});
    pieces->push_back(Piece{});
  } else {
    pieces->push_back(Piece{{first, second, {}}});
  }
}

bool SendPiecesOn(std::unique_ptr<MailslotWriter>& writer, std::string_view mailslot,
                  const std::vector<Piece>& pieces, int retries, const RetryPlan& plan) {
  const uint64_t id = NewMailslotMessageId();
  bool reused = writer != nullptr;
  if (!writer) writer = OpenWithRetries(mailslot, retries, plan);
  if (!writer) return false;
  for (const Piece& piece : pieces)
    if (!WritePiece(mailslot, writer, &reused, id, piece, retries, plan)) return false;
  return true;
}

bool SendPieces(std::string_view mailslot, const std::vector<Piece>& pieces, int retries,
                const RetryPlan& plan) {
  std::string key = CacheKey(mailslot);
  std::unique_ptr<MailslotWriter> writer = writerCache.Take(key);
  if (!SendPiecesOn(writer, mailslot, pieces, retries, plan)) return false;
  if (writer) writerCache.Give(std::move(key), std::move(writer));
  return true;
}

// The pieces of a text message.
std::vector<Piece> TextPieces(std::string_view text) {
  std::vector<Piece> pieces;
  size_t offset = 0;
  while (text.size() - offset > kMailslotPieceSize) {
    pieces.push_back(Piece{{kPlus, text.substr(offset, kMailslotPieceSize), {}}});
    offset += kMailslotPieceSize;
  }
  AddFinalPiece(&pieces, text.substr(offset), {});
  return pieces;
}

// Bytes [begin, end) of the message prefix + data, as up to two stretches.
std::pair<std::string_view, std::string_view> Stretch(std::string_view prefix,
                                                      std::string_view data, size_t begin,
                                                      size_t end) {
  std::string_view first, second;
  if (begin < prefix.size()) first = prefix.substr(begin, std::min(end, prefix.size()) - begin);
  if (end > prefix.size()) {
    const size_t from = begin > prefix.size() ? begin - prefix.size() : 0;
    second = data.substr(from, end - prefix.size() - from);
  }
  return {first, second};
}

}  // namespace

std::string FullMailslotName(std::string_view name) {
  if (FindText(name, "\\mailslot\\") != std::string_view::npos) return std::string(name);
  return kMailslotPrefix + std::string(name);
}

int MailslotOpenAttempts(bool nothingToSend) {
  if (nothingToSend || TApplication::Instance().Terminated()) return 1;
  return retryOverride > 0 ? retryOverride : kMailslotWriteRetries;
}

bool WriteSlotText(std::string_view mailslot, std::string_view text) {
  return WriteSlotText(mailslot, text, MailslotOpenAttempts(text.empty()));
}

bool WriteSlotText(std::string_view mailslot, std::string_view text, int attempts) {
  if (mailslot.empty()) return false;
  return SendPieces(FullMailslotName(mailslot), TextPieces(text), attempts, kTextPlan);
}

bool WriteSlotTextOn(std::unique_ptr<MailslotWriter>& writer, std::string_view mailslot,
                     std::string_view text) {
  if (mailslot.empty()) return false;
  return SendPiecesOn(writer, FullMailslotName(mailslot), TextPieces(text),
                      MailslotOpenAttempts(text.empty()), kTextPlan);
}

bool WriteToHub(std::string_view text) {
  return WriteSlotText(kHubMailslot, text);
}

bool WriteSlotOrHub(std::string_view mailslot, std::string_view text) {
  return mailslot.empty() ? WriteToHub(text) : WriteSlotText(mailslot, text);
}

bool WriteSlotData(std::string_view mailslot, std::string_view prefix, const void* data,
                   size_t size) {
  return WriteSlotData(mailslot, prefix, data, size,
                       MailslotOpenAttempts(data == nullptr || size == 0));
}

bool WriteSlotData(std::string_view mailslot, std::string_view prefix, const void* data,
                   size_t size, int attempts) {
  if (mailslot.empty()) return false;
  const std::string_view bytes(static_cast<const char*>(data), data != nullptr ? size : 0);
  const size_t total = prefix.size() + bytes.size();
  std::vector<Piece> pieces;
  size_t offset = 0;
  while (total - offset > kMailslotPieceSize) {
    const size_t end = offset + kMailslotPieceSize - 1;  // the "+" takes one byte of the piece
    const auto [first, second] = Stretch(prefix, bytes, offset, end);
    pieces.push_back(Piece{{kPlus, first, second}});
    offset = end;
  }
  const auto [first, second] = Stretch(prefix, bytes, offset, total);
  AddFinalPiece(&pieces, first, second);
  return SendPieces(FullMailslotName(mailslot), pieces, attempts, kDataPlan);
}

WriteRetryScope::WriteRetryScope(int retries) : previous_(retryOverride) {
  retryOverride = retries;
}

WriteRetryScope::~WriteRetryScope() {
  retryOverride = previous_;
}

}  // namespace tralvo
