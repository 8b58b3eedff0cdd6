/*
 * Keeps tokenized texts so that a repeated text is cut once. Tokens hashes the text, Find looks
 * for a matching entry, and on a miss Keep cuts the text and stores the sequence. bytes_ must
 * equal the summed cost of the entries, so whatever adds, drops or enlarges one adjusts it.
 * Callers share ownership of a sequence, which therefore survives its removal from the cache.
 */
#include "production/TokenCache.h"

#include <algorithm>
#include <cstring>

#include "production/ZnParserPool.h"

namespace tralvo {

namespace {

// memcpy allows reading at any address, where a cast pointer would need alignment.
uint64_t Load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

uint64_t Mix(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 31);
}

// Four independent lanes, so that long texts hash at memory speed.
uint64_t TextHash(std::string_view text, bool comments) {
  const char* p = text.data();
  const size_t size = text.size();
  // The size is part of the seed because the tail is padded with zeros: a text and the same text
  // with a NUL byte added would otherwise feed equal words.
  uint64_t lanes[4] = {size, 0x243F6A8885A308D3ull, 0x13198A2E03707344ull + comments,
                       0xA4093822299F31D0ull};
  // A text of 45 bytes takes one round of 32, one word of 8 and a tail of 5.
  size_t i = 0;
  for (; i + 32 <= size; i += 32)
    for (int lane = 0; lane < 4; ++lane) lanes[lane] = Mix(lanes[lane], Load8(p + i + 8 * lane));
  for (; i + 8 <= size; i += 8) lanes[0] = Mix(lanes[0], Load8(p + i));
  uint64_t tail = 0;
  for (size_t shift = 0; i < size; ++i, shift += 8)
    tail |= uint64_t{static_cast<uint8_t>(p[i])} << shift;
  lanes[1] = Mix(lanes[1], tail);
  return Mix(Mix(lanes[0], lanes[1]), Mix(lanes[2], lanes[3]));
}

}  // namespace

std::vector<TCachedToken> CutTokens(std::string_view text, bool comments,
                                    TznSimpleMacroParser& parser) {
  parser.SetComments(comments);
  parser.SetText(text);
  std::vector<TCachedToken> tokens;
  for (;;) {
    const TznTokenKind kind = parser.NextToken();
    if (kind == TznTokenKind::tkEnd) break;
    const std::string_view token = parser.Token();
    // Positions are stored relative to `text`, which requires that the parser's tokens are views
    // into that buffer.
    tokens.push_back({kind, static_cast<uint32_t>(token.data() - text.data()),
                      static_cast<uint32_t>(token.size()),
                      static_cast<uint32_t>(parser.ErrorPosition()), parser.Depth()});
  }
  return tokens;
}

size_t TTokenCache::CostOf(const TTokenSequence& sequence) {
  return sequence.text.size() +
         sequence.tokens.size() * (sizeof(TCachedToken) + sizeof(TMacroMemo)) +
         sizeof(TTokenSequence) + sequence.runBytes;
}

bool TTokenCache::ChargeRun(const TTokenSequence& sequence, size_t bytes, size_t dropped) {
  // A sequence dropped from the cache while in use was never counted here.
  dropped = std::min({dropped, sequence.runBytes, bytes_});
  // With 1000 bytes counted, a run of 300 replacing one of 200 leaves 1100. A refusal changes
  // neither counter.
  if (bytes_ - dropped + bytes > kMaxBytes) return false;
  bytes_ = bytes_ - dropped + bytes;
  sequence.runBytes = sequence.runBytes - dropped + bytes;
  return true;
}

std::shared_ptr<const TTokenSequence> TTokenCache::Tokens(std::string_view text, bool comments,
                                                          TznSimpleMacroParser& parser) {
  if (text.size() > kMaxTextBytes) return nullptr;
  const uint64_t hash = TextHash(text, comments);
  if (auto kept = Find(hash, text, comments)) return kept;
  return Keep(hash, text, comments, parser);
}

std::shared_ptr<const TTokenSequence> TTokenCache::Tokens(std::string_view text, bool comments) {
  if (text.size() > kMaxTextBytes) return nullptr;
  const uint64_t hash = TextHash(text, comments);
  if (auto kept = Find(hash, text, comments)) return kept;
  // A pooled tokenizer is taken only after a miss, so a hit costs none.
  TznPooledParser parser;
  return Keep(hash, text, comments, *parser);
}

// The entry of hash when it holds that text; an entry of another text
// under the same hash is dropped.
std::shared_ptr<const TTokenSequence> TTokenCache::Find(uint64_t hash, std::string_view text,
                                                        bool comments) {
  const auto found = entries_.find(hash);
  if (found == entries_.end()) return nullptr;
  const TTokenSequence& kept = *found->second;
  if (kept.comments == comments && kept.text == text) return found->second;
  // The cost is taken off before the erase, which may free `kept`; it includes the runs charged to
  // the entry since.
  bytes_ -= CostOf(kept);
  entries_.erase(found);
  return nullptr;
}

std::shared_ptr<const TTokenSequence> TTokenCache::Keep(uint64_t hash, std::string_view text,
                                                        bool comments,
                                                        TznSimpleMacroParser& parser) {
  auto sequence = std::make_shared<TTokenSequence>();
  sequence->text = std::string(text);
  sequence->comments = comments;
  sequence->tokens = CutTokens(text, comments, parser);
  // Memos are indexed like the tokens, so both vectors must have the same length.
  sequence->memos.resize(sequence->tokens.size());
  const size_t cost = CostOf(*sequence);
  // There is no eviction of single entries: when either limit would be passed, the whole cache
  // starts afresh.
  if (bytes_ + cost > kMaxBytes || entries_.size() >= kMaxEntries) Clear();
  // emplace would keep an existing entry, but Find has already removed any under this hash.
  entries_.emplace(hash, sequence);
  bytes_ += cost;
  return sequence;
}

void TTokenCache::Clear() {
  entries_.clear();
  bytes_ = 0;
}

}  // namespace tralvo
