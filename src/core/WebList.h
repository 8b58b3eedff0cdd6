// The web lists: lists of name=value lines that carry nearly every piece of
// data between components (configuration sections, form fields, session
// literals, checked boxes, keyword tables, statistics). A line's name is the
// text before its first "=", its value the text after it; a line without
// "=" is a name with an empty value. Names compare ignoring ASCII case,
// values keep their case. Lists are owned by the component that made them
// and are used from the main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/StringList.h"

namespace tralvo {

class TComponent;

// The name of a line: the text before its first "=" (the whole line without one).
std::string_view NameOfLine(std::string_view line);
// The value of a line: the text after its first "=" (empty without one).
std::string_view ValueOfLine(std::string_view line);
// True when element is one of the comma-separated elements of list, ignoring case.
bool HasCommaElement(std::string_view list, std::string_view element);
// list + "," + element, unless element is empty or already an element; an
// empty list becomes element itself.
std::string AppendCommaElement(std::string_view list, std::string_view element);
// The number n of a name base + n (n positive decimal, no leading zero, at
// most nine digits), comparing base ignoring case; 0 when the name is not of
// that family.
int FamilyNumber(std::string_view name, std::string_view base);

// A hash of a name that ignores ASCII letter case.
uint32_t FoldedNameHash(std::string_view name);

// A name with its hash, for a caller that looks one name up in several
// lists: the hash is computed once.
struct TNameKey {
  explicit TNameKey(std::string_view text);
  std::string_view text;  // as given
  std::string_view name;  // the name part of text (before its first "=")
  uint32_t hash;
};

// Hash and equality of names ignoring ASCII case, for indexes keyed by views.
struct CaselessHash {
  size_t operator()(std::string_view text) const;
};
struct CaselessEqual {
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};

// A string list that knows the component owning it and its own list name.
class TqkStringList : public TStringList {
 public:
  explicit TqkStringList(TComponent* owner = nullptr, std::string listName = {});

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Not owned: the owner owns this list.
  TComponent* Owner() const { return owner_; }
  const std::string& ListName() const { return listName_; }

 private:
  TComponent* owner_;
  std::string listName_;
};

// Name lookup by hash, by binary search or linearly, and the name/value
// operations every web list offers.
//
// Lookup modes, in this order:
//  1. StoreHashValue: every line's object is NameHash(name) and the hash
//     alone finds the line (binary search when Sorted and SortByObject).
//  2. Sorted: binary search over the names. Sorted with SortByObject but
//     without hashes raises TWebException "Sorted by object".
//  3. Otherwise a linear search; the first match wins.
// DisableSort suspends sorting (for bulk loads): Add appends, Sort does
// nothing, and lookups search linearly since the order cannot be trusted.
// Clearing it sorts a Sorted list again.
class TWebStoreList : public TqkStringList {
 public:
  using TqkStringList::TqkStringList;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool DisableSort() const { return disableSort_; }
  void SetDisableSort(bool disable);
  bool SortByObject() const { return sortByObject_; }
  // Changes the order of a Sorted list, which is sorted again.
  void SetSortByObject(bool byObject);
  bool StoreHashValue() const { return storeHashValue_; }
  // Switching it on stores the hash of every line's name as its object.
  void SetStoreHashValue(bool store);

  // Index of the line whose name equals the name part of the argument (the
  // text before its first "="), or -1.
  int IndexOfName(std::string_view name) const;
  // The same for a name whose hash is known.
  int IndexOfName(const TNameKey& key) const;
  // Value of that line; empty when absent.
  std::string ValueOf(std::string_view name) const;
  // Not empty: replaces the line by name=value, or adds it. Empty: deletes
  // the line. A sorted list stays sorted.
  void SetValue(std::string_view name, std::string_view value);
  // SetValue only while ValueOf(name) is empty.
  void SetDefaultValue(std::string_view name, std::string_view value);
  std::string_view NameAt(int index) const { return NameOfLine((*this)[index]); }
  std::string_view ValueAt(int index) const { return ValueOfLine((*this)[index]); }

  // Fills the list from "c-keyword,c-keyword,...": one line keyword=c per
  // item, hashed and sorted by hash. Blanks around items are ignored; an
  // item that is not a character, "-" and a keyword raises TWebException
  // and leaves the list empty.
  void LoadKeywordTable(std::string_view spec);
  // The first character of the keyword's value, '\0' when absent.
  char KeywordCode(std::string_view keyword) const;

  int IndexOf(std::string_view text) const override;
  void Sort() override;

 protected:
  intptr_t ObjectForNewLine(std::string_view text, intptr_t object) const override;
  bool EntryLess(const TStringEntry& a, const TStringEntry& b) const override;
  bool KeepsOrder() const override { return Sorted() && !disableSort_; }

 private:
  int IndexOfHash(intptr_t hash) const;
  int IndexOfNameSorted(std::string_view name) const;
  int IndexOfKey(std::string_view key, const uint32_t* hash) const;
  int IndexOfNameLinear(std::string_view name, const uint32_t* hash) const;

  bool disableSort_ = false;
  bool sortByObject_ = false;
  bool storeHashValue_ = false;

  // Lists that are read many times between changes (the session's
  // literals, the macros and the chunks while a page expands) answer name
  // lookups from a hash index of each name's first line; in a sorted list
  // that is the line the binary search finds, since equal names stand
  // together. The index is built only on the second lookup of an unchanged
  // list, so a list filled by alternating lookups and additions never pays
  // for it. Short lists are searched directly.
  static constexpr size_t kIndexedFrom = 8;
  // The binary search compares whole names ignoring case at every step.
  static constexpr size_t kIndexedSortedFrom = 2;
  struct NameSlot {
    uint32_t hash = 0;
    int line = -1;  // -1: empty slot
  };
  struct NameIndex {
    uint64_t version = ~uint64_t{0};
    int lookupsAtVersion = 0;
    bool built = false;
    uint32_t mask = 0;
    std::vector<NameSlot> slots;
  };
  int IndexOfNameIndexed(std::string_view name, const uint32_t* hash) const;
  void BuildNameIndex() const;
  mutable NameIndex nameIndex_;
};

// The base of the framework's lists: the description its editor shows and
// the merge operations of session reconciliation and the request reader.
class TWebStringList : public TWebStoreList {
 public:
  using TWebStoreList::TWebStoreList;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Editor description.
  virtual int ColumnCount() const { return 1; }
  virtual std::string ColumnHeader() const { return "Value"; }
  // False for lists whose editor shows no header line.
  virtual bool ShowsHeaderLine() const { return true; }
  virtual std::string EditorCaption() const { return ListName(); }

  // Folds lines base_n (n positive) into one line base=v1,v2,... in list
  // order, dropping base_n from pending; then removes from each base the
  // values that pending still holds for it (pending lines whose text before
  // "_" names a line here), deleting those pending lines.
  void MergeNumberedValues(TWebStoreList& pending);
  // Folds a line into the line above it when both have the same name,
  // appending the values that the upper line does not hold yet.
  void MergeDuplicateNames();
  // Moves the lines of source whose name contains marker into this list
  // (an empty value deletes here) and deletes them from source.
  void MoveMarkedEntries(TWebStoreList& source, char marker);
  // Takes the lines of source: a known name is replaced, except that an
  // empty value without "." in the name deletes it; an unknown name with a
  // value is added. Lines with an empty value and no "." are then deleted
  // from source.
  void MergeValues(TWebStoreList& source);
  // On the list of pending checkbox names: each becomes name=posted value
  // (name looked up with blanks as "~") or name=No. When a name contains
  // "@", only the lines that begin with the text before the first "@" of
  // the first such name (from the top) followed by "@" stay.
  void ResolveCheckboxes(const TWebStoreList& posted);
  // When both lists hold lines: each name here is deleted from other, and
  // lines here whose value is "No" (ignoring case) are deleted.
  void RemoveUnchecked(TWebStoreList& other);
  // Deletes every line that begins with prefix, ignoring case; nothing for "".
  void DeleteByPrefix(std::string_view prefix);
  // Deletes the first line carrying object (releasing it where the list
  // owns its objects); true when there was one.
  bool RemoveObject(intptr_t object);
};

// Plain line buffers: chunk text, summaries, anchors.
class TWebList : public TWebStringList {
 public:
  using TWebStringList::TWebStringList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

// What CountKeys reports about a key family base1, base2, ...
struct TKeyCount {
  int count = 0;
  int highest = 0;
  bool NoGaps() const { return count == highest; }
};

// Key=Value lines, with the operations on key families (a base name
// followed by a positive number: Item1, Item2, ...).
class TWebValueList : public TWebStringList {
 public:
  using TWebStringList::TWebStringList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int ColumnCount() const override { return 2; }
  std::string ColumnHeader() const override { return "Key=Value"; }

  // names: comma-separated. "base*" deletes base1, base2, ... and base
  // itself; a name without "*" deletes the lines of exactly that name.
  void DeleteKeys(std::string_view names);
  TKeyCount CountKeys(std::string_view base) const;
  // spec: comma-separated; the first element (without "*") is the counted
  // family, every element ending in "*" is a family that moves. When the
  // counted family has gaps, its members are renumbered 1, 2, 3 ... and the
  // moving families follow; finally base = count.
  void CrunchKeys(std::string_view spec);
  // base = highest number and base# = count; both deleted when the family is empty.
  void SummarizeKeys(std::string_view base);
};

// The lists of the hub information's open applications, sessions and pages.
class TWebInfoOpenList : public TWebStringList {
 public:
  using TWebStringList::TWebStringList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  // owner name + "." + list name.
  std::string EditorCaption() const override;
};

// A session's state lists (literals, checked boxes, pending entries).
class TWebStateList : public TWebInfoOpenList {
 public:
  using TWebInfoOpenList::TWebInfoOpenList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string EditorCaption() const override { return ClassName(); }
};

// The application's error texts.
class TWebErrorsList : public TWebList {
 public:
  using TWebList::TWebList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string ColumnHeader() const override { return "Error"; }
  bool ShowsHeaderLine() const override { return false; }
};

// Call statistics, one line per script.
class TWebStatusList : public TWebValueList {
 public:
  using TWebValueList::TWebValueList;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  int ColumnCount() const override { return 9; }
  std::string ColumnHeader() const override {
    return "#=Mode,Script,Handle,LastAvg,Calls,Running,Errors,Exceptions,Elapsed";
  }
};

// Holds at most one TWebList and owns it.
class TWebPendingList {
 public:
  int Count() const { return static_cast<int>(lists_.size()); }
  // The held list, nullptr when none.
  TWebList* Current() const { return lists_.empty() ? nullptr : lists_.front().get(); }
  // Frees what is held, then holds list (nothing when list is null).
  void Replace(std::unique_ptr<TWebList> list);
  void Clear() { lists_.clear(); }

 private:
  std::vector<std::unique_ptr<TWebList>> lists_;
};

// Empty lists for arguments that must be a list but carry nothing. They are
// shared by the whole process: callers keep them empty.
TWebList& EmptyWebList();
TWebStringList& EmptyWebStringList();
TWebStateList& EmptyWebStateList();

}  // namespace tralvo
