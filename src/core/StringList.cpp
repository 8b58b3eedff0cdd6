/*
 * Holds lines of text, each with an integer-sized object value, in one vector that stays in
 * arrival order or is kept sorted. AddObject finds its place by binary search in an ordered list,
 * while SetText and Assign append through AppendRaw and sort once at the end. Changes to the lines
 * take a fresh number from one counter shared by all lists, so a remembered version tells whether
 * the lines may have changed. Values arriving with a line pass through ObjectForNewLine; Delete,
 * Clear and SetObject hand the old ones to ReleaseObject.
 */
#include "core/StringList.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/Exception.h"

namespace tralvo {

uint64_t NextListVersion() {
  // Relaxed ordering is enough, since the atomic increment alone makes the numbers distinct; the
  // first one returned is 1.
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

TStringList::TStringList() : version_(NextListVersion()) {}

const ClassInfo& TStringList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TStringList>("TStringList", &TPersistent::StaticClass()).Build();
  return info;
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
}

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index);
  return entries_[static_cast<size_t>(index)].text;
}

void TStringList::SetString(int index, std::string text) {
  CheckIndex(index);
  if (KeepsOrder()) throw Exception("Operation not allowed on sorted list");
  TStringEntry& entry = entries_[static_cast<size_t>(index)];
  // ObjectForNewLine takes the text, so it has to run before the text is moved into the entry.
  entry.object = ObjectForNewLine(text, entry.object);
  entry.text = std::move(text);
  version_ = NextListVersion();
}

intptr_t TStringList::Objects(int index) const {
  CheckIndex(index);
  return entries_[static_cast<size_t>(index)].object;
}

void TStringList::SetObject(int index, intptr_t object) {
  CheckIndex(index);
  intptr_t& slot = entries_[static_cast<size_t>(index)].object;
  // Storing the same value again must not release it, as the entry goes on holding it. Object
  // changes leave version_ as it is.
  if (slot == object) return;
  ReleaseObject(slot);
  slot = object;
}

int TStringList::AddObject(std::string text, intptr_t object) {
  const intptr_t stored = ObjectForNewLine(text, object);
  TStringEntry entry{std::move(text), stored};
  version_ = NextListVersion();
  // An unordered list appends without looking at duplicates_.
  if (!KeepsOrder()) {
    entries_.push_back(std::move(entry));
    return Count() - 1;
  }
  auto less = [this](const TStringEntry& a, const TStringEntry& b) { return EntryLess(a, b); };
  // The binary search relies on the entries already being in EntryLess order.
  auto [first, last] = std::equal_range(entries_.begin(), entries_.end(), entry, less);
  if (duplicates_ != TDuplicates::dupAccept) {
    for (auto it = first; it != last; ++it) {
      // Being equal in sort order is not taken as proof of a duplicate; the whole text has to
      // match, ignoring case.
      if (!SameText(it->text, entry.text)) continue;
      if (duplicates_ == TDuplicates::dupError) {
        throw Exception("List does not allow duplicates");
      }
      // The existing line's index is returned, and neither the new text nor its object is stored.
      return static_cast<int>(it - entries_.begin());
    }
  }
  // After the equal ones, so lines of one key stay in the order they came.
  const auto at = entries_.insert(last, std::move(entry));
  return static_cast<int>(at - entries_.begin());
}

void TStringList::InsertObject(int index, std::string text, intptr_t object) {
  if (KeepsOrder()) throw Exception("Operation not allowed on sorted list");
  // An index equal to Count() is valid and appends.
  if (index < 0 || index > Count()) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  }
  const intptr_t stored = ObjectForNewLine(text, object);
  entries_.insert(entries_.begin() + index, TStringEntry{std::move(text), stored});
  version_ = NextListVersion();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  // The object is read before its entry goes and released last, when the list and its version are
  // already consistent.
  const intptr_t object = entries_[static_cast<size_t>(index)].object;
  entries_.erase(entries_.begin() + index);
  version_ = NextListVersion();
  ReleaseObject(object);
}

void TStringList::Clear() {
  std::vector<TStringEntry> gone;
  // After the swap the list is already empty while the old objects are being released.
  gone.swap(entries_);
  version_ = NextListVersion();
  for (const TStringEntry& entry : gone) ReleaseObject(entry.object);
}

int TStringList::IndexOf(std::string_view text) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(entries_[static_cast<size_t>(i)].text, text)) return i;
  }
  return -1;
}

int TStringList::IndexOfObject(intptr_t object) const {
  for (int i = 0; i < Count(); ++i) {
    if (entries_[static_cast<size_t>(i)].object == object) return i;
  }
  return -1;
}

void TStringList::SetSorted(bool sorted) {
  if (sorted_ == sorted) return;
  sorted_ = sorted;
  // Switching sorting off leaves the lines in their present order.
  if (sorted_) Sort();
}

void TStringList::Sort() {
  if (entries_.size() < 2) return;
  version_ = NextListVersion();
  // Stable, so that lines of one key keep the order in which they came.
  std::stable_sort(
      entries_.begin(), entries_.end(),
      [this](const TStringEntry& a, const TStringEntry& b) { return EntryLess(a, b); });
}

std::string TStringList::Text() const {
  size_t size = 0;
  // Two bytes per line for the line end: "a" and "b" give "a\r\nb\r\n", 6 bytes.
  for (const TStringEntry& entry : entries_) size += entry.text.size() + 2;
  std::string text;
  text.reserve(size);
  for (const TStringEntry& entry : entries_) {
    text += entry.text;
    text += "\r\n";
  }
  return text;
}

namespace {

// The lines SetText cuts a text into, so that the list grows once.
size_t LineCount(std::string_view text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "\r\n" pair is counted once, at its "\n"; a "\r" counts only when no "\n" follows.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  // An unfinished last line adds one, so "a\r\nb" gives 2; empty text is treated as ending in a
  // line break and gives 0.
  const char last = text.empty() ? '\n' : text.back();
  return lines + (last != '\n' && last != '\r' ? 1 : 0);
}

}  // namespace

void TStringList::SetText(std::string_view text) {
  // The text must not point into this list's own lines, because they are destroyed here before it
  // is read.
  Clear();
  entries_.reserve(LineCount(text));
  size_t start = 0;
  while (start < text.size()) {
    // A plain loop: find_first_of looks up each byte in the set of two with
    // a call of its own.
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    // Empty lines inside the text are kept, so "a\n\nb" gives three, but a final line break adds
    // no empty line after it.
    AppendRaw(std::string(text.substr(start, end - start)), 0);
    if (end == text.size()) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  if (KeepsOrder()) Sort();
}

void TStringList::Assign(const TStringList& source) {
  // Without this check, assigning a list to itself would clear the source.
  if (&source == this) return;
  Clear();
  for (const TStringEntry& entry : source.entries_) AppendRaw(entry.text, entry.object);
  if (KeepsOrder()) Sort();
}

void TStringList::LoadFromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot open file " + path + ": " + std::strerror(errno));
  std::ostringstream content;
  // An empty file sets the fail state of content, not of in, and so loads as an empty list. A read
  // error throws before SetText, leaving the old lines in place.
  content << in.rdbuf();
  if (in.bad()) throw Exception("Cannot read file " + path + ": " + std::strerror(errno));
  SetText(content.str());
}

void TStringList::SaveToFile(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw Exception("Cannot create file " + path + ": " + std::strerror(errno));
  out << Text();
  // Flushing brings buffered write errors out before the check below.
  out.flush();
  if (!out) throw Exception("Cannot write file " + path + ": " + std::strerror(errno));
}

intptr_t TStringList::ObjectForNewLine(std::string_view /*text*/, intptr_t object) const {
  return object;
}

bool TStringList::EntryLess(const TStringEntry& a, const TStringEntry& b) const {
  return CompareText(a.text, b.text) < 0;
}

// Unlike SetString, this also works on an ordered list and keeps the object. Nothing is sorted
// again, so the new text has to belong at the same place.
void TStringList::ReplaceText(int index, std::string text) {
  CheckIndex(index);
  entries_[static_cast<size_t>(index)].text = std::move(text);
  version_ = NextListVersion();
}

// Ignores order and duplicates; on an ordered list the caller has to sort before the next binary
// search.
void TStringList::AppendRaw(std::string text, intptr_t object) {
  const intptr_t stored = ObjectForNewLine(text, object);
  entries_.push_back(TStringEntry{std::move(text), stored});
  version_ = NextListVersion();
}

}  // namespace tralvo
