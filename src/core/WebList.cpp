/*
 * Finds, edits and merges lines of the form name=value, and keeps them ordered by name or by a
 * stored hash of the name. A lookup first reduces its argument to the part before "=", then goes
 * by stored hash, name index, binary search or linear scan, depending on the list's flags and
 * size. Edits go through the same lookup, so how a line is found also decides which line is
 * replaced or deleted. The merge and key-family operations are built on these lookups and edits.
 * They mostly walk from the last line up, because deleting a line shifts only the lines below it.
 */
#include "core/WebList.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include "base/TWebException.h"
#include "core/Lookup2Hash.h"

namespace tralvo {

namespace {

// Hashes are stored sign-extended, so objects order as signed 32-bit numbers.
intptr_t HashObject(std::string_view name) {
  return static_cast<intptr_t>(static_cast<int32_t>(NameHash(name)));
}

std::string JoinCommas(const std::vector<std::string_view>& parts) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += ',';
    text += parts[i];
  }
  return text;
}

std::string Line(std::string_view name, std::string_view value) {
  std::string line(name);
  line += '=';
  line += value;
  return line;
}

}  // namespace

namespace {

// The first "=" of a line; names are short, so a plain loop finds it before
// a library search would have started.
size_t EqualsOf(std::string_view line) {
  constexpr size_t kShort = 24;
  if (line.size() > kShort) return line.find('=');
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '=') return i;
  return std::string_view::npos;
}

}  // namespace

std::string_view NameOfLine(std::string_view line) {
  // Without "=" EqualsOf gives npos, and substr(0, npos) is the whole line.
  return line.substr(0, EqualsOf(line));
}

std::string_view ValueOfLine(std::string_view line) {
  const size_t equals = EqualsOf(line);
  // The npos test is needed because npos + 1 wraps to 0, which would return the whole line as its
  // own value.
  return equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
}

bool HasCommaElement(std::string_view list, std::string_view element) {
  for (std::string_view part : SplitCommas(list)) {
    if (SameText(part, element)) return true;
  }
  return false;
}

std::string AppendCommaElement(std::string_view list, std::string_view element) {
  if (element.empty()) return std::string(list);
  if (list.empty()) return std::string(element);
  // The element is compared as one piece with each part of list. "a,b" with "B" stays "a,b", but
  // an element "a,b" equals no single part and would be appended whole, so callers holding
  // compound values split them first.
  if (HasCommaElement(list, element)) return std::string(list);
  std::string joined(list);
  joined += ',';
  joined += element;
  return joined;
}

int FamilyNumber(std::string_view name, std::string_view base) {
  if (!StartsText(base, name)) return 0;
  const std::string_view digits = name.substr(base.size());
  // Nine digits at most keep the number within int (999999999). Requiring 1 to 9 in front rejects
  // "Item0" and "Item01" as well as a minus sign, which from_chars would accept. With base "Item",
  // "Item12" gives 12 and "Item" gives 0.
  if (digits.empty() || digits.size() > 9 || digits[0] < '1' || digits[0] > '9') return 0;
  int number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first non-digit without an error, so "Item12a" is caught only by
  // comparing end.
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return number;
}

// --- TqkStringList

TqkStringList::TqkStringList(TComponent* owner, std::string listName)
    : owner_(owner), listName_(std::move(listName)) {}

const ClassInfo& TqkStringList::StaticClass() {
  // Built once, on the first call. The parent's StaticClass() is called while building, so the
  // parent's description exists before this one.
  static const ClassInfo info =
      ClassBuilder<TqkStringList>("TqkStringList", &TStringList::StaticClass()).Build();
  return info;
}

// --- TWebStoreList

const ClassInfo& TWebStoreList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebStoreList>("TWebStoreList", &TqkStringList::StaticClass()).Build();
  return info;
}

void TWebStoreList::SetDisableSort(bool disable) {
  if (disableSort_ == disable) return;
  // The flag must change before Sort is called, since Sort returns at once while disableSort_ is
  // set.
  disableSort_ = disable;
  if (!disableSort_ && Sorted()) Sort();
}

void TWebStoreList::SetSortByObject(bool byObject) {
  if (sortByObject_ == byObject) return;
  sortByObject_ = byObject;
  if (Sorted()) Sort();
}

void TWebStoreList::SetStoreHashValue(bool store) {
  if (storeHashValue_ == store) return;
  storeHashValue_ = store;
  if (!storeHashValue_) return;
  // Objects the lines carried before are overwritten here, and switching the mode off later does
  // not bring them back. Only an order by object depends on them, hence the condition on the sort
  // below.
  for (TStringEntry& entry : entries_) entry.object = HashObject(NameOfLine(entry.text));
  if (Sorted() && sortByObject_) Sort();
}

namespace {

uint64_t Load8(const char* p) {
  uint64_t word;
  // memcpy reads from any alignment; the caller must guarantee that 8 bytes are there.
  std::memcpy(&word, p, 8);
  return word;
}

uint64_t Load4(const char* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  // Widened to 64 bits so that a caller can shift the word into the upper half without losing it.
  return word;
}

uint64_t MixWord(uint64_t hash, uint64_t word) {
  constexpr uint64_t kFold = 0xDFDFDFDFDFDFDFDFull;
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  hash = (hash ^ (word & kFold)) * kMix;
  // Multiplication carries only upwards, so the high half is folded back into the low bits, which
  // choose the slot.
  return hash ^ (hash >> 32);
}

// The name of line is key (which holds no "="), ignoring case: the line
// ends or has its "=" right after the key's length.
bool LineHasName(std::string_view line, std::string_view key) {
  const size_t length = key.size();
  // For the key "Item", the line "Item=x" passes because "=" stands at position 4, while "Item1=x"
  // is rejected there without comparing letters.
  if (line.size() < length || (line.size() > length && line[length] != '=')) return false;
  for (size_t i = 0; i < length; ++i)
    if (line[i] != key[i] && UpCase(line[i]) != UpCase(key[i])) return false;
  return true;
}

}  // namespace

// Letters are folded by clearing bit 5, which folds a few other bytes
// together as well; the index compares the names anyway, so those only
// share a slot. Short names are read as at most two overlapping words.
uint32_t FoldedNameHash(std::string_view name) {
  const char* p = name.data();
  const size_t size = name.size();
  // The length is part of the hash because the short forms repeat bytes: "a" and "aa" both load
  // the same three bytes and differ only by size.
  uint64_t hash = (size + 1) * 0x9E3779B97F4A7C15ull;
  if (size >= 8) {
    // The last word ends exactly at the end of the name and may overlap the one before, so nothing
    // beyond the view is read. With 11 bytes the loads cover 0-7 and 3-10; with 8 bytes the loop
    // does not run and one load covers all.
    const char* last = p + size - 8;
    for (; p < last; p += 8) hash = MixWord(hash, Load8(p));
    hash = MixWord(hash, Load8(last));
  } else if (size >= 4) {
    hash = MixWord(hash, Load4(p) | (Load4(p + size - 4) << 32));
  } else if (size > 0) {
    const auto byte = [](char c) { return uint64_t{static_cast<uint8_t>(c)}; };
    // First, middle and last byte cover every byte of names of one to three characters: for size 2
    // the indexes are 0, 1, 1.
    hash = MixWord(hash, byte(p[0]) | (byte(p[size / 2]) << 8) | (byte(p[size - 1]) << 16));
  }
  return static_cast<uint32_t>(hash ^ (hash >> 29));
}

// Members are initialized in the order they are declared, so name is ready when hash reads it. The
// key holds views only, and the given text must outlive it.
TNameKey::TNameKey(std::string_view given)
    : text(given), name(NameOfLine(given)), hash(FoldedNameHash(name)) {}

int TWebStoreList::IndexOfName(std::string_view name) const {
  return IndexOfKey(NameOfLine(name), nullptr);
}

int TWebStoreList::IndexOfName(const TNameKey& key) const {
  return IndexOfKey(key.name, &key.hash);
}

// hash, when given, is the FoldedNameHash of key, used only by the name index. It is not
// interchangeable with the NameHash value stored as a line's object, which is why the first branch
// computes its own.
int TWebStoreList::IndexOfKey(std::string_view key, const uint32_t* hash) const {
  if (storeHashValue_) return IndexOfHash(HashObject(key));
  if (Sorted()) {
    // An order by object says nothing about where a name stands, so a binary search over names
    // could miss lines that exist.
    if (sortByObject_) throw TWebException::ForObject(ClassName(), "Sorted by object");
    if (!disableSort_) {
      if (entries_.size() >= kIndexedSortedFrom) {
        const int indexed = IndexOfNameIndexed(key, hash);
        // -2 means that no index is built yet, unlike -1, which is a final "absent"; the binary
        // search then answers instead.
        if (indexed != -2) return indexed;
      }
      return IndexOfNameSorted(key);
    }
  }
  return IndexOfNameLinear(key, hash);
}

int TWebStoreList::IndexOfHash(intptr_t hash) const {
  // Binary search needs objects that are really in order, so a list with sorting suspended falls
  // through to the search by object.
  if (KeepsOrder() && sortByObject_) {
    const auto at = std::lower_bound(
        entries_.begin(), entries_.end(), hash,
        [](const TStringEntry& entry, intptr_t wanted) { return entry.object < wanted; });
    if (at != entries_.end() && at->object == hash) return static_cast<int>(at - entries_.begin());
    return -1;
  }
  return IndexOfObject(hash);
}

int TWebStoreList::IndexOfNameSorted(std::string_view name) const {
  const auto at = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [](const TStringEntry& entry, std::string_view wanted) {
                                     return CompareText(NameOfLine(entry.text), wanted) < 0;
                                   });
  // lower_bound gives the first line not less than name, which for an absent name is its larger
  // neighbour or the end. The comparison must match EntryLess, or the search would run over an
  // order it does not expect.
  if (at != entries_.end() && SameText(NameOfLine(at->text), name)) {
    return static_cast<int>(at - entries_.begin());
  }
  return -1;
}

size_t CaselessHash::operator()(std::string_view text) const {
  uint64_t hash = 1469598103934665603u;  // FNV-1a over the upper-cased bytes
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(UpCase(c))) * 1099511628211u;
  return static_cast<size_t>(hash);
}

// Returns the line, -1 when absent, or -2 when the index is not worth building yet. Although
// const, it updates nameIndex_, so even lookups must stay on one thread.
int TWebStoreList::IndexOfNameIndexed(std::string_view name, const uint32_t* knownHash) const {
  NameIndex& index = nameIndex_;
  // A changed version makes the stored line numbers stale. The old slots stay in memory but are
  // not read until BuildNameIndex refills them.
  if (index.version != Version()) {
    index.version = Version();
    index.lookupsAtVersion = 0;
    index.built = false;
  }
  if (!index.built) {
    if (++index.lookupsAtVersion < 2) return -2;  // not worth building yet
    BuildNameIndex();
  }
  const uint32_t hash = knownHash != nullptr ? *knownHash : FoldedNameHash(name);
  // Probing goes to the next slot and wraps at the end through the mask. It stops because at least
  // half of the slots are empty, and an empty slot proves that the name is absent.
  for (uint32_t at = hash & index.mask;; at = (at + 1) & index.mask) {
    const NameSlot slot = index.slots[at];
    if (slot.line < 0) return -1;
    if (slot.hash == hash && LineHasName(entries_[static_cast<size_t>(slot.line)].text, name))
      return slot.line;
  }
}

// Open addressing, at most half full; a name keeps the slot of its first line.
void TWebStoreList::BuildNameIndex() const {
  NameIndex& index = nameIndex_;
  // The size stays a power of two so that the mask can replace a division. 8 lines fit 16 slots; 9
  // lines need 18 and get 32, with mask 31.
  size_t size = 16;
  while (size < entries_.size() * 2) size *= 2;
  index.slots.assign(size, NameSlot{});
  index.mask = static_cast<uint32_t>(size - 1);
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view name = NameOfLine(entries_[i].text);
    const uint32_t hash = FoldedNameHash(name);
    for (uint32_t at = hash & index.mask;; at = (at + 1) & index.mask) {
      NameSlot& slot = index.slots[at];
      if (slot.line < 0) {
        slot = NameSlot{hash, static_cast<int>(i)};
        break;
      }
      if (slot.hash == hash && LineHasName(entries_[static_cast<size_t>(slot.line)].text, name))
        break;
    }
  }
  index.built = true;
}

// Short lists. The key holds no "=", so a line whose
// first key-length bytes equal the key (ignoring case) holds no "=" there
// either: its name is the key exactly when the line ends or "=" follows.
// That spares finding each line's "=" first.
int TWebStoreList::IndexOfNameLinear(std::string_view name, const uint32_t* hash) const {
  if (entries_.size() >= kIndexedFrom) {
    const int indexed = IndexOfNameIndexed(name, hash);
    if (indexed != -2) return indexed;
  }
  const size_t length = name.size();
  // Comparing the first letter skips most mismatches cheaply. An empty name has none and matches
  // an empty line or one that starts with "=".
  const char first = length > 0 ? UpCase(name[0]) : '\0';
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& text = entries_[i].text;
    if (text.size() < length) continue;
    if (text.size() > length && text[length] != '=') continue;
    if (length > 0 && UpCase(text[0]) != first) continue;
    if (SameText(std::string_view(text).substr(0, length), name)) return static_cast<int>(i);
  }
  return -1;
}

std::string TWebStoreList::ValueOf(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : std::string(ValueAt(index));
}

void TWebStoreList::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  // An absent line and an empty value read the same through ValueOf, so storing an empty value
  // means deleting the line.
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // The name is equal ignoring case, so hash and sorted position stay.
  if (index >= 0) {
    // Line copies name and value before the list changes, so either may be a view into this very
    // list. The line also takes over the letter case of the given name.
    ReplaceText(index, Line(name, value));
  } else {
    AddObject(Line(name, value), 0);
  }
}

void TWebStoreList::SetDefaultValue(std::string_view name, std::string_view value) {
  // A line that is present but has an empty value also gets the default.
  if (ValueOf(name).empty()) SetValue(name, value);
}

void TWebStoreList::LoadKeywordTable(std::string_view spec) {
  Clear();
  // The flags are set directly because the list is empty, with nothing to hash or sort again. They
  // stay set when a bad item raises the exception.
  disableSort_ = false;
  storeHashValue_ = true;
  sortByObject_ = true;
  SetSorted(true);
  for (std::string_view part : SplitCommas(spec)) {
    const std::string_view item = TrimView(part);
    if (item.empty()) continue;
    if (item.size() < 3 || item[1] != '-') {
      Clear();
      throw TWebException::ForObject(
          ClassName(), "keyword table item \"" + std::string(item) + "\" is not code-keyword");
    }
    // The item "x-open" becomes the line "open=x", so KeywordCode("open") gives 'x'. Sorting once
    // after the loop spares finding a place for each item.
    AppendRaw(Line(item.substr(2), item.substr(0, 1)), 0);
  }
  Sort();
}

char TWebStoreList::KeywordCode(std::string_view keyword) const {
  const int index = IndexOfName(keyword);
  if (index < 0) return '\0';
  const std::string_view value = ValueAt(index);
  return value.empty() ? '\0' : value.front();
}

int TWebStoreList::IndexOf(std::string_view text) const {
  if (!KeepsOrder() || sortByObject_) return TStringList::IndexOf(text);
  const std::string_view name = NameOfLine(text);
  // The order covers names only, so lines of one name stand together with their values in no
  // particular order. From the first of them the walk compares whole lines until the name changes:
  // in a=1, a=2, b=1 the text "A=2" is found at 1.
  for (int i = IndexOfNameSorted(name); i >= 0 && i < Count(); ++i) {
    const std::string& line = entries_[static_cast<size_t>(i)].text;
    if (!SameText(NameOfLine(line), name)) break;
    if (SameText(line, text)) return i;
  }
  return -1;
}

void TWebStoreList::Sort() {
  // Sort is virtual, so this guard also covers sorts requested through the base class.
  if (disableSort_) return;
  TStringList::Sort();
}

intptr_t TWebStoreList::ObjectForNewLine(std::string_view text, intptr_t object) const {
  // With stored hashes the caller's object is ignored, since lookups rely on the object being the
  // hash of the name.
  return storeHashValue_ ? HashObject(NameOfLine(text)) : object;
}

bool TWebStoreList::EntryLess(const TStringEntry& a, const TStringEntry& b) const {
  if (sortByObject_) return a.object < b.object;
  // Values take no part in the order, so SetValue can replace a value without moving its line.
  return CompareText(NameOfLine(a.text), NameOfLine(b.text)) < 0;
}

// --- TWebStringList

const ClassInfo& TWebStringList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebStringList>("TWebStringList", &TWebStoreList::StaticClass()).Build();
  return info;
}

void TWebStringList::MergeNumberedValues(TWebStoreList& pending) {
  if (&pending == this) return;  // a list merged with itself has nothing to take
  // In list order, so that c_1, c_2 give c=first,second.
  for (int i = 0; i < Count();) {
    // Names and values are copied because the edits below change the list that the views point
    // into.
    const std::string name(NameAt(i));
    const size_t underscore = name.find('_');
    // The first "_" decides: "c_2" belongs to base "c", while "a_b_1" leaves "b_1" after "a_",
    // which is no number, and is passed over.
    if (underscore == 0 || underscore == std::string::npos ||
        FamilyNumber(name, name.substr(0, underscore + 1)) == 0) {
      ++i;
      continue;
    }
    const std::string base = name.substr(0, underscore);
    const std::string value(ValueAt(i));
    // A value that did arrive must leave pending, or the second loop would take it out of the base
    // again.
    if (const int inPending = pending.IndexOfName(name); inPending >= 0) pending.Delete(inPending);
    const int baseIndex = IndexOfName(base);
    if (baseIndex < 0) {
      SetValue(base, value);
    } else {
      SetValue(base, AppendCommaElement(ValueAt(baseIndex), value));
    }
    // Adding base may have moved the line in a sorted list; every line
    // before i is still unnumbered, so scanning on from i misses nothing.
    if (const int numbered = IndexOfName(name); numbered >= 0) Delete(numbered);
  }
  for (int j = pending.Count() - 1; j >= 0; --j) {
    const std::string_view pendingName = pending.NameAt(j);
    // With c=x,y and c_2=y still pending, the base is "c", "y" is dropped and c=x remains. A
    // pending name without "_" is its own base.
    const std::string base(pendingName.substr(0, pendingName.find('_')));
    const int baseIndex = IndexOfName(base);
    if (baseIndex < 0) continue;
    const std::string_view unchecked = pending.ValueAt(j);
    std::vector<std::string_view> kept;
    // A copy, because kept holds views into it while SetValue rewrites the line.
    const std::string current(ValueAt(baseIndex));
    for (std::string_view element : SplitCommas(current)) {
      if (element != unchecked) kept.push_back(element);
    }
    // If no element is left, the joined text is empty and SetValue deletes the base line.
    SetValue(base, JoinCommas(kept));
    pending.Delete(j);
  }
}

void TWebStringList::MergeDuplicateNames() {
  // Only neighbours are compared, so equal names with another line between them stay apart. Going
  // upwards, a=1, a=2, a=1 first becomes a=1, a=2,1 and then a=1,2.
  for (int i = Count() - 1; i >= 1; --i) {
    if (!SameText(NameAt(i), NameAt(i - 1))) continue;
    std::string merged(ValueAt(i - 1));
    const std::string lower(ValueAt(i));
    // Element by element, so that a chain of three equal names does not
    // carry a compound value into the line above.
    for (std::string_view element : SplitCommas(lower)) {
      merged = AppendCommaElement(merged, element);
    }
    if (merged != ValueAt(i - 1)) ReplaceText(i - 1, Line(NameAt(i - 1), merged));
    Delete(i);
  }
}

void TWebStringList::MoveMarkedEntries(TWebStoreList& source, char marker) {
  if (&source == this) return;  // a list merged with itself has nothing to take
  for (int j = source.Count() - 1; j >= 0; --j) {
    const std::string_view name = source.NameAt(j);
    if (name.find(marker) == std::string_view::npos) continue;
    // name is a view into source, so the line is taken over before it is deleted there. As the
    // walk goes upwards, the topmost of several equal names in source is applied last and wins.
    SetValue(name, source.ValueAt(j));
    source.Delete(j);
  }
}

void TWebStringList::MergeValues(TWebStoreList& source) {
  if (&source == this) return;  // a list merged with itself has nothing to take
  for (int j = source.Count() - 1; j >= 0; --j) {
    const std::string line = source[j];
    const std::string_view name = NameOfLine(line);
    // An empty value normally means removal: "a=" deletes a here and in source. With a "." in the
    // name, "a.b=" instead replaces a known line by the empty value and stays in source; an
    // unknown one is not added.
    const bool removes = ValueOfLine(line).empty() && name.find('.') == std::string_view::npos;
    const int index = IndexOfName(name);
    if (index >= 0) {
      if (removes) {
        Delete(index);
      } else {
        ReplaceText(index, line);
      }
    } else if (!ValueOfLine(line).empty()) {
      Add(line);
    }
    if (removes) source.Delete(j);
  }
}

void TWebStringList::ResolveCheckboxes(const TWebStoreList& posted) {
  for (int i = Count() - 1; i >= 0; --i) {
    const std::string name(NameAt(i));
    std::string postedName = name;
    std::replace(postedName.begin(), postedName.end(), ' ', '~');
    const int found = posted.IndexOfName(postedName);
    // The line keeps its own name with blanks; only the lookup uses "~", so "my box" takes the
    // value posted as "my~box".
    ReplaceText(i, Line(name, found >= 0 ? posted.ValueAt(found) : std::string_view("No")));
  }
  std::string prefix;
  bool marked = false;
  for (int i = 0; i < Count() && !marked; ++i) {
    const std::string_view name = NameAt(i);
    if (const size_t at = name.find('@'); at != std::string_view::npos) {
      // Copied, since the deletions below would invalidate a view. The "@" belongs to the prefix:
      // "f@" keeps "f@x" but not "fo@x", which "f" alone would keep.
      prefix = std::string(name.substr(0, at + 1));
      marked = true;
    }
  }
  if (!marked) return;  // no name holds "@", so there is nothing of another form to drop
  for (int i = Count() - 1; i >= 0; --i) {
    if (!StartsText(prefix, (*this)[i])) Delete(i);
  }
}

void TWebStringList::RemoveUnchecked(TWebStoreList& other) {
  if (&other == this) return;  // a list merged with itself has nothing to take
  // When other is empty, the lines with "No" stay here as well.
  if (Empty() || other.Empty()) return;
  for (int i = Count() - 1; i >= 0; --i) {
    // The name must be looked up in other before the line is deleted, as it is read from that
    // line.
    if (const int inOther = other.IndexOfName(NameAt(i)); inOther >= 0) other.Delete(inOther);
    if (SameText(ValueAt(i), "No")) Delete(i);
  }
}

void TWebStringList::DeleteByPrefix(std::string_view prefix) {
  // Every line begins with an empty prefix, so without this test the list would be emptied.
  if (prefix.empty()) return;
  for (int i = Count() - 1; i >= 0; --i) {
    // The whole line is compared, not just its name, so a prefix "a=" deletes the lines named
    // exactly a.
    if (StartsText(prefix, (*this)[i])) Delete(i);
  }
}

bool TWebStringList::RemoveObject(intptr_t object) {
  const int index = IndexOfObject(object);
  if (index < 0) return false;
  Delete(index);
  return true;
}

// --- TWebList

const ClassInfo& TWebList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebList>("TWebList", &TWebStringList::StaticClass()).Build();
  return info;
}

// --- TWebValueList

const ClassInfo& TWebValueList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebValueList>("TWebValueList", &TWebStringList::StaticClass()).Build();
  return info;
}

void TWebValueList::DeleteKeys(std::string_view names) {
  for (std::string_view part : SplitCommas(names)) {
    std::string_view name = TrimView(part);
    if (name.empty()) continue;
    const bool family = name.back() == '*';
    if (family) name.remove_suffix(1);
    for (int i = Count() - 1; i >= 0; --i) {
      const std::string_view lineName = NameAt(i);
      // "Item*" deletes Item, Item1 and Item12 but keeps ItemList and Item01, which are not
      // numbered members.
      if (SameText(lineName, name) || (family && FamilyNumber(lineName, name) > 0)) Delete(i);
    }
  }
}

TKeyCount TWebValueList::CountKeys(std::string_view base) const {
  TKeyCount result;
  for (int i = 0; i < Count(); ++i) {
    const int number = FamilyNumber(NameAt(i), base);
    if (number == 0) continue;
    // Item1 and Item3 give count 2 and highest 3; the difference is how NoGaps recognizes the gap.
    ++result.count;
    result.highest = std::max(result.highest, number);
  }
  return result;
}

void TWebValueList::CrunchKeys(std::string_view spec) {
  std::vector<std::string> moving;
  std::string base;
  bool first = true;
  for (std::string_view part : SplitCommas(spec)) {
    std::string_view element = TrimView(part);
    if (element.empty()) continue;
    const bool moves = element.back() == '*';
    if (moves) element.remove_suffix(1);
    // The first element names the counted family even without "*", but then its own lines are not
    // moved.
    if (first) base = element;
    first = false;
    if (moves) moving.emplace_back(element);
  }
  if (first) return;  // nothing named
  const TKeyCount counted = CountKeys(base);
  if (!counted.NoGaps()) {
    // The numbers present, in ascending order: the same walk as 1..highest
    // without visiting the gaps one by one.
    std::set<int> present;
    // The numbers are collected before anything moves, because SetValue adds and deletes lines of
    // the list being walked.
    for (int i = 0; i < Count(); ++i) {
      if (const int number = FamilyNumber(NameAt(i), base); number > 0) present.insert(number);
    }
    int position = 0;
    for (const int number : present) {
      ++position;
      // Ascending order keeps position at or below number, so a target is either a gap or a place
      // already vacated. With Item1, Item3 and Item4, 3 moves to 2 and then 4 to 3.
      if (position == number) continue;
      for (const std::string& family : moving) {
        const std::string from = family + std::to_string(number);
        // If a moving family lacks this number, the empty value deletes the line at the target
        // position, so the families stay aligned.
        SetValue(family + std::to_string(position), ValueOf(from));
        SetValue(from, "");
      }
    }
  }
  // An empty family gives base=0 here, whereas SummarizeKeys deletes the line.
  SetValue(base, std::to_string(counted.count));
}

void TWebValueList::SummarizeKeys(std::string_view base) {
  const TKeyCount counted = CountKeys(base);
  const std::string countName = std::string(base) + "#";
  if (counted.count == 0) {
    SetValue(base, "");
    SetValue(countName, "");
    return;
  }
  // Item1 and Item3 give Item=3 and Item#=2. Neither line counts as a member, since no number
  // follows the base.
  SetValue(base, std::to_string(counted.highest));
  SetValue(countName, std::to_string(counted.count));
}

// --- the other lists

const ClassInfo& TWebInfoOpenList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebInfoOpenList>("TWebInfoOpenList", &TWebStringList::StaticClass()).Build();
  return info;
}

std::string TWebInfoOpenList::EditorCaption() const {
  if (Owner() == nullptr) return ListName();
  return Owner()->Name() + "." + ListName();
}

const ClassInfo& TWebStateList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebStateList>("TWebStateList", &TWebInfoOpenList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebErrorsList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebErrorsList>("TWebErrorsList", &TWebList::StaticClass()).Build();
  return info;
}

const ClassInfo& TWebStatusList::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebStatusList>("TWebStatusList", &TWebValueList::StaticClass()).Build();
  return info;
}

void TWebPendingList::Replace(std::unique_ptr<TWebList> list) {
  // Destroys the held list, so pointers obtained from Current before this call become invalid,
  // even when list is null.
  lists_.clear();
  if (list) lists_.push_back(std::move(list));
}

TWebList& EmptyWebList() {
  // Created on the first call and owned by no component; each call returns the same object, so a
  // line added by one caller would show up for the others.
  static TWebList list(nullptr, "EmptyWebList");
  return list;
}

TWebStringList& EmptyWebStringList() {
  static TWebStringList list(nullptr, "EmptyWebStringList");
  return list;
}

TWebStateList& EmptyWebStateList() {
  static TWebStateList list(nullptr, "EmptyWebStateList");
  return list;
}

}  // namespace tralvo
