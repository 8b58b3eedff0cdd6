// The fixed store of tokenizers the engine takes one from for every text it
// sends (texts nest as macros expand). Sixty are made once; needing a 61st
// at the same time is an error, not an allocation.
//
// Main thread only: the store has no lock, like the rest of the engine.
#pragma once

#include <array>

#include "production/ZnParser.h"

namespace tralvo {

class TznParserPool {
 public:
  static constexpr int kCapacity = 60;

  TznParserPool();
  TznParserPool(const TznParserPool&) = delete;
  TznParserPool& operator=(const TznParserPool&) = delete;

  // The process-wide store the engine uses.
  static TznParserPool& Instance();

  // A free tokenizer, reset to an empty text without comments or delimiter.
  // Throws Exception "Not enough space allocated in objectstore to allocate
  // instance." when all are in use.
  TznSimpleMacroParser& Acquire();
  // Gives a tokenizer back. Throws Exception for one that is not from this
  // store or not in use.
  void Release(TznSimpleMacroParser& parser);

  int LiveCount() const { return kCapacity - freeCount_; }
  int PeakCount() const { return peakCount_; }

 private:
  std::array<TznSimpleMacroParser, kCapacity> parsers_;
  std::array<int, kCapacity> freeList_;  // indices; the top is freeList_[freeCount_ - 1]
  std::array<bool, kCapacity> inUse_{};
  int freeCount_ = kCapacity;
  int peakCount_ = 0;
};

// Holds one tokenizer of a store for a scope, so that an exception thrown
// while a text is sent gives it back.
class TznPooledParser {
 public:
  explicit TznPooledParser(TznParserPool& pool = TznParserPool::Instance())
      : pool_(pool), parser_(pool.Acquire()) {}
  ~TznPooledParser() { pool_.Release(parser_); }
  TznPooledParser(const TznPooledParser&) = delete;
  TznPooledParser& operator=(const TznPooledParser&) = delete;

  TznSimpleMacroParser& operator*() { return parser_; }
  TznSimpleMacroParser* operator->() { return &parser_; }

 private:
  TznParserPool& pool_;
  TznSimpleMacroParser& parser_;
};

}  // namespace tralvo
