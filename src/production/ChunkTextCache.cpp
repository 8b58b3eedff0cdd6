#include "production/ChunkTextCache.h"

#include "core/StringList.h"

namespace tralvo {

std::shared_ptr<const std::string> TChunkTextCache::Text(const TStringList& buffer) {
  const auto found = entries_.find(&buffer);
  if (found != entries_.end() && found->second.version == buffer.Version())
    return found->second.text;
  auto text = std::make_shared<const std::string>(buffer.Text());
  if (found != entries_.end()) {
    bytes_ -= found->second.text->size();
    entries_.erase(found);
  }
  if (text->size() > kMaxTextBytes) return text;
  if (bytes_ + text->size() > kMaxBytes || entries_.size() >= kMaxEntries) Clear();
  entries_.emplace(&buffer, Entry{buffer.Version(), text});
  bytes_ += text->size();
  return text;
}

void TChunkTextCache::Clear() {
  entries_.clear();
  bytes_ = 0;
}

}  // namespace tralvo
