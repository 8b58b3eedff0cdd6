// The lists of a session object: the framework's lists whose lines can
// leave one session object and go to the next object of the same session
// in one step (ParkedSessions.h), instead of being written into a file
// and read back line by line.
#pragma once

#include <utility>
#include <vector>

#include "core/StringList.h"

namespace tralvo {

template <class List>
class TSessionList : public List {
 public:
  using List::List;

  // The lines, taken out of the list (which is then empty).
  std::vector<TStringEntry> TakeLines() {
    std::vector<TStringEntry> lines;
    lines.swap(this->entries_);
    this->version_ = NextListVersion();
    for (const TStringEntry& entry : lines) this->ReleaseObject(entry.object);
    return lines;
  }
  // The same as Clear and an Add of every line; false (nothing done) for a
  // list that keeps an order of its own.
  bool PutLines(std::vector<TStringEntry>& lines) {
    if (this->KeepsOrder()) return false;
    this->Clear();
    this->entries_.swap(lines);
    for (TStringEntry& entry : this->entries_) entry.object = this->ObjectForNewLine(entry.text, 0);
    this->version_ = NextListVersion();
    return true;
  }
};

}  // namespace tralvo
