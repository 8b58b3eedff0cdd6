// The joined text of chunk buffers, kept between pages so that a chunk sent
// many times per page is not joined line by line every time.
//
// An entry is found by the buffer's address and list version. Versions are
// unique in the process (core/StringList.h), so a buffer that changed, or a
// new buffer at the address of a freed one (a chunk file read again), misses
// and is joined afresh. Memory is bounded: texts above kMaxTextBytes are
// never kept, and the whole cache is dropped before it would pass
// kMaxBytes or kMaxEntries (entries of freed buffers go that way too).
//
// An entry also remembers what the engine learnt about its text: whether
// it holds a macro and its token sequence (held weakly, so the token cache
// alone bounds the memory of tokens).
//
// Main thread only, like the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace tralvo {

class TStringList;
struct TTokenSequence;

// The joined text of a chunk buffer. The text never changes, so what was
// learnt about it holds for the entry's life.
class TChunkText {
 public:
  explicit TChunkText(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }
  // True when the text holds no macro with that comment switch.
  bool IsPlain(bool comments) const;
  // The tokens kept with KeepTokens for that comment switch, while the
  // token cache still holds them; else nullptr.
  std::shared_ptr<const TTokenSequence> KeptTokens(bool comments) const;
  void KeepTokens(const std::shared_ptr<const TTokenSequence>& tokens) const;

 private:
  enum class TPlain : uint8_t { plUnknown, plPlain, plMacros };
  std::string text_;
  mutable TPlain plain_ = TPlain::plUnknown;
  mutable bool plainComments_ = false;
  mutable std::weak_ptr<const TTokenSequence> tokens_;
};

class TChunkTextCache {
 public:
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr size_t kMaxTextBytes = size_t{1} << 20;
  static constexpr size_t kMaxEntries = 1024;

  // Every line of buffer followed by CR LF. The caller holds the text while
  // it expands it, so the cache may drop or replace the entry meanwhile.
  std::shared_ptr<const std::string> Text(const TStringList& buffer);
  // The same with what the engine learnt about the text.
  std::shared_ptr<const TChunkText> Chunk(const TStringList& buffer);
  void Clear();

  size_t EntryCount() const { return entries_.size(); }
  size_t Bytes() const { return bytes_; }

 private:
  struct Entry {
    uint64_t version = 0;
    std::shared_ptr<const TChunkText> chunk;
  };
  std::unordered_map<const TStringList*, Entry> entries_;
  size_t bytes_ = 0;
};

}  // namespace tralvo
