// What bare names that SendMacro is handed directly (not from a token of a
// text: page sections, the application's own calls) resolved to, kept by
// the name's text like the memo of a token. Only short bare names are kept,
// and the table is emptied before it would pass kMaxEntries; a memo in use
// stays alive through its shared pointer.
//
// Main thread only, like the engine.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "production/TokenCache.h"

namespace tralvo {

class TBodyMemos {
 public:
  static constexpr size_t kMaxEntries = 512;
  static constexpr size_t kMaxNameBytes = 64;

  // The memo of body, empty when new; nullptr for a body that is not kept.
  std::shared_ptr<TMacroMemo> For(std::string_view body);
  void Clear() { entries_.clear(); }
  size_t EntryCount() const { return entries_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, std::shared_ptr<TMacroMemo>, Hash, std::equal_to<>> entries_;
};

}  // namespace tralvo
