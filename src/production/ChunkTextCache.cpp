/*
 * Joins a chunk buffer's lines into one string and hands the same string out until the buffer's
 * version changes. Text goes through Chunk, which alone fills the table. The byte total must move
 * with each insert, erase and clear, because the limit is tested against it.
 */
#include "production/ChunkTextCache.h"

#include "core/StringList.h"
#include "production/TokenCache.h"
#include "production/ZnParser.h"

namespace tralvo {

bool TChunkText::IsPlain(bool comments) const {
  if (plain_ == TPlain::plUnknown || plainComments_ != comments) {
    plain_ = IsPlainText(text_, comments) ? TPlain::plPlain : TPlain::plMacros;
    plainComments_ = comments;
  }
  return plain_ == TPlain::plPlain;
}

std::shared_ptr<const TTokenSequence> TChunkText::KeptTokens(bool comments) const {
  std::shared_ptr<const TTokenSequence> tokens = tokens_.lock();
  if (tokens == nullptr || tokens->comments != comments) return nullptr;
  return tokens;
}

void TChunkText::KeepTokens(const std::shared_ptr<const TTokenSequence>& tokens) const {
  tokens_ = tokens;
}

std::shared_ptr<const std::string> TChunkTextCache::Text(const TStringList& buffer) {
  std::shared_ptr<const TChunkText> chunk = Chunk(buffer);
  const std::string* text = &chunk->Text();
  // This pointer aims at the string but shares ownership of the whole chunk, so the text outlives
  // its entry.
  return std::shared_ptr<const std::string>(std::move(chunk), text);
}

std::shared_ptr<const TChunkText> TChunkTextCache::Chunk(const TStringList& buffer) {
  const auto found = entries_.find(&buffer);
  if (found != entries_.end() && found->second.version == buffer.Version())
    return found->second.chunk;
  auto chunk = std::make_shared<const TChunkText>(buffer.Text());
  // The outdated entry goes before the size test, so a buffer that grew past kMaxTextBytes leaves
  // no old text behind.
  if (found != entries_.end()) {
    bytes_ -= found->second.chunk->Text().size();
    entries_.erase(found);
  }
  const size_t size = chunk->Text().size();
  if (size > kMaxTextBytes) return chunk;
  if (bytes_ + size > kMaxBytes || entries_.size() >= kMaxEntries) Clear();
  entries_.emplace(&buffer, Entry{buffer.Version(), chunk});
  bytes_ += size;
  return chunk;
}

void TChunkTextCache::Clear() {
  entries_.clear();
  bytes_ = 0;
}

}  // namespace tralvo
