/*
 * Finds the shared memo kept for a short plain name, or adds an empty one. The length test comes
 * before the name test, so long bodies are never scanned.
 */
#include "production/BodyMemos.h"

#include "production/ZnParser.h"

namespace tralvo {

std::shared_ptr<TMacroMemo> TBodyMemos::For(std::string_view body) {
  if (body.empty() || body.size() > kMaxNameBytes || !IsPlainMacroName(body)) return nullptr;
  if (const auto found = entries_.find(body); found != entries_.end()) return found->second;
  if (entries_.size() >= kMaxEntries) entries_.clear();
  auto memo = std::make_shared<TMacroMemo>();
  entries_.emplace(std::string(body), memo);
  return memo;
}

}  // namespace tralvo
