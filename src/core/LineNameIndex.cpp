/*
 * Keeps a map from upper-cased names to line positions beside a list it only refers to. Find
 * rebuilds a stale map before it answers, and Add extends the map while both are in step.
 */
#include "core/LineNameIndex.h"

#include "base/TextUtil.h"

namespace tralvo::detail {

void LineNameIndex::Rebuild() {
  firstIndex_.clear();
  // emplace leaves an existing key alone, so the first line of a repeated name wins.
  for (int i = 0; i < list_.Count(); ++i) firstIndex_.emplace(UpperCase(list_.NameAt(i)), i);
  indexedCount_ = list_.Count();
}

int LineNameIndex::Find(std::string_view name) {
  if (ListAnswersItself()) return list_.IndexOfName(name);
  name = NameOfLine(name);
  if (indexedCount_ != list_.Count()) Rebuild();
  auto found = firstIndex_.find(UpperCase(name));
  if (found != firstIndex_.end() && !SameText(list_.NameAt(found->second), name)) {
    Rebuild();  // a line was replaced behind our back
    found = firstIndex_.find(UpperCase(name));
  }
  return found == firstIndex_.end() ? -1 : found->second;
}

int LineNameIndex::Add(std::string line) {
  const bool inStep = !ListAnswersItself() && indexedCount_ == list_.Count();
  // The key is taken here because the move below gives the line away.
  std::string key = inStep ? UpperCase(NameOfLine(line)) : std::string();
  const int index = list_.Add(std::move(line));
  if (inStep && index == indexedCount_) {
    firstIndex_.emplace(std::move(key), index);
    ++indexedCount_;
  } else {
    indexedCount_ = -1;
  }
  return index;
}

}  // namespace tralvo::detail
