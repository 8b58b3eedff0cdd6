/*
 * Rebuilds messages from their pieces, keyed by message id. Add() moves an id from its first "+"
 * piece through pending_ to completion, or into dropped_ when it grows too long, where its
 * remaining pieces are swallowed. DropStale() clears out ids of both maps that have gone quiet.
 */
#include "hublink/MailPieceAssembler.h"

#include <iterator>

namespace tralvo {

MailPieceAssembler::Result MailPieceAssembler::Add(uint64_t messageId, std::string_view piece,
                                                   uint64_t nowMs, std::string* message) {
  const bool continues = !piece.empty() && piece.front() == '+';
  if (auto skipped = dropped_.find(messageId); skipped != dropped_.end()) {
    if (continues)
      skipped->second = nowMs;
    else
      dropped_.erase(skipped);
    return Result::kSkipped;
  }
  auto found = pending_.find(messageId);
  if (found == pending_.end()) {
    if (!continues) {  // the common case: a message in one piece
      message->assign(piece);
      return Result::kComplete;
    }
    found = pending_.emplace(messageId, Pending{std::move(spare_), nowMs}).first;
    found->second.kept.clear();
    spare_ = std::string();
  }
  Pending& pending = found->second;
  const std::string_view content = continues ? piece.substr(1) : piece;
  // Content that exactly reaches the limit still fits: with a limit of 10 and 8 bytes kept, 2 more
  // pass and 3 drop the message.
  if (pending.kept.size() + content.size() > longestMessage_) {
    pending_.erase(found);
    // A final piece leaves nothing more to skip, so the id is remembered just when others will
    // follow.
    if (continues) dropped_[messageId] = nowMs;
    return Result::kTooLong;
  }
  pending.kept.append(content);
  pending.lastPieceMs = nowMs;
  if (continues) return Result::kKept;
  message->swap(pending.kept);
  // After the swap, kept holds the caller's old buffer; the larger of it and the spare survives
  // the erase.
  if (pending.kept.capacity() > spare_.capacity()) spare_.swap(pending.kept);
  pending_.erase(found);
  return Result::kComplete;
}

size_t MailPieceAssembler::DropStale(uint64_t nowMs) {
  size_t dropped = 0;
  for (auto it = pending_.begin(); it != pending_.end();) {
    // The subtraction is unsigned, so nowMs must not lie before a stored time, or the difference
    // wraps to a huge age.
    if (nowMs - it->second.lastPieceMs > staleAfterMs_) {
      it = pending_.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  for (auto it = dropped_.begin(); it != dropped_.end();)
    it = nowMs - it->second > staleAfterMs_ ? dropped_.erase(it) : std::next(it);
  return dropped;
}

}  // namespace tralvo
