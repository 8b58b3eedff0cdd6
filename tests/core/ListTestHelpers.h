// Small helpers for the list tests: fill a list from lines, read it back.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "core/StringList.h"

namespace tralvo::test {

using Lines = std::vector<std::string>;

inline void Fill(TStringList& list, const Lines& lines) {
  list.Clear();
  for (const std::string& line : lines) list.Add(line);
}

inline Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

}  // namespace tralvo::test
