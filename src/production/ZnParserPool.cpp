/*
 * Hands out tokenizers from a fixed array by keeping their free indices on a stack, so taking or
 * returning one moves a single index and the one returned last is taken first.
 */
#include "production/ZnParserPool.h"

#include <functional>

#include "base/Exception.h"

namespace tralvo {

TznParserPool::TznParserPool() {
  // Hand out low indices first: the top of the stack is index 0.
  for (int i = 0; i < kCapacity; ++i) freeList_[i] = kCapacity - 1 - i;
}

TznParserPool& TznParserPool::Instance() {
  static TznParserPool pool;
  return pool;
}

TznSimpleMacroParser& TznParserPool::Acquire() {
  if (freeCount_ == 0)
    throw Exception("Not enough space allocated in objectstore to allocate instance.");
  const int index = freeList_[--freeCount_];
  inUse_[index] = true;
  if (LiveCount() > peakCount_) peakCount_ = LiveCount();
  TznSimpleMacroParser& parser = parsers_[index];
  // The reset is done here and not in Release, so a returned tokenizer keeps its old state until
  // it is taken again.
  parser.SetText({});
  parser.SetComments(false);
  parser.ClearDelimiter();
  return parser;
}

void TznParserPool::Release(TznSimpleMacroParser& parser) {
  // std::less orders unrelated pointers too, while the subtraction below is defined only inside
  // the array.
  const std::less<const TznSimpleMacroParser*> before;
  const bool inStore =
      !before(&parser, parsers_.data()) && before(&parser, parsers_.data() + kCapacity);
  const std::ptrdiff_t index = inStore ? &parser - parsers_.data() : 0;
  if (!inStore || !inUse_[index])
    throw Exception("Tokenizer released that is not in use in this objectstore.");
  inUse_[index] = false;
  freeList_[freeCount_++] = static_cast<int>(index);
}

}  // namespace tralvo
