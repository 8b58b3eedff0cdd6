// Puts pieced mailslot messages together again. A piece that begins with "+"
// is kept (without the "+"); any other piece completes its message: the kept
// pieces followed by this one. Pieces are kept per message id, so the pieces
// of two senders never mix. Used by one thread (the listener).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace tralvo {

class MailPieceAssembler {
 public:
  enum class Result {
    kKept,      // a continuation piece, kept
    kComplete,  // *message holds the whole message
    kTooLong,   // the message grew past the limit; what was kept is dropped
    kSkipped,   // a later piece of a message that was dropped
  };

  // A message that grows beyond `longestMessage` bytes is dropped; so is one
  // whose next piece does not come within `staleAfterMs`.
  explicit MailPieceAssembler(size_t longestMessage = kLongestMessage,
                              uint64_t staleAfterMs = kStaleAfterMs)
      : longestMessage_(longestMessage), staleAfterMs_(staleAfterMs) {}

  // nowMs: a monotonic clock in milliseconds (for the stale check). A
  // complete message is swapped into *message, and the buffer *message had
  // is kept for the next pieced message: a caller that keeps its string
  // between calls makes reassembly allocate nothing once warm.
  Result Add(uint64_t messageId, std::string_view piece, uint64_t nowMs, std::string* message);

  // Drops the messages whose last piece came more than staleAfterMs before
  // nowMs; returns how many.
  size_t DropStale(uint64_t nowMs);

  // Messages begun and not yet complete.
  size_t PendingCount() const { return pending_.size(); }

  static constexpr size_t kLongestMessage = size_t{64} << 20;
  static constexpr uint64_t kStaleAfterMs = 60000;

 private:
  struct Pending {
    std::string kept;
    uint64_t lastPieceMs = 0;
  };

  size_t longestMessage_;
  uint64_t staleAfterMs_;
  std::map<uint64_t, Pending> pending_;
  std::map<uint64_t, uint64_t> dropped_;
  std::string spare_;  // a buffer with room for the next pieced message  // id -> time of its last
                       // piece, until its end
};

}  // namespace tralvo
