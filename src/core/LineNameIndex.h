// Internal to src/core/: a name lookup for web lists that are filled in
// bulk while unsorted, where IndexOfName would search linearly and make a
// long load quadratic. Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "core/WebList.h"

namespace tralvo::detail {

// Answers like list.IndexOfName(name) (first line of that name, ignoring
// case). Sorted and hashed lists answer through the list itself. Lines
// added through Add are indexed as they come; when the list's line count
// or a found line's name shows it was changed elsewhere, it is indexed again.
class LineNameIndex {
 public:
  explicit LineNameIndex(TWebStoreList& list) : list_(list) {}

  int Find(std::string_view name);
  // Adds the line to the list and returns its index.
  int Add(std::string line);

 private:
  // Hashed and (really) sorted lists find a name without a linear search.
  bool ListAnswersItself() const {
    return list_.StoreHashValue() || (list_.Sorted() && !list_.DisableSort());
  }
  void Rebuild();

  TWebStoreList& list_;
  std::unordered_map<std::string, int> firstIndex_;  // upper-case name -> first line
  int indexedCount_ = -1;                            // lines indexed; -1: not built
};

}  // namespace tralvo::detail
