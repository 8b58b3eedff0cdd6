// TStringList: the platform's list of text lines, each carrying one machine
// word (its object). Sorted lists keep their order on Add; Duplicates decides
// what a sorted Add does with a line that is already there. Lines compare
// ignoring ASCII case. Not locked: one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/TComponent.h"
#include "base/TextUtil.h"

namespace tralvo {

// The next value of the process-wide list version counter.
uint64_t NextListVersion();

struct TStringEntry {
  std::string text;
  intptr_t object = 0;
};

// What a sorted Add does with a line equal (ignoring case) to one present.
enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TStringList : public TPersistent {
 public:
  TStringList();
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // The line at index; raises tralvo::Exception when index is out of range.
  const std::string& operator[](int index) const;
  const std::string& Strings(int index) const { return (*this)[index]; }
  // Replaces a line; not allowed on a list that keeps itself sorted.
  void SetString(int index, std::string text);
  intptr_t Objects(int index) const;
  // Replaces the object of a line; the old one is released first.
  void SetObject(int index, intptr_t object);

  // Appends (or, when sorted, inserts in order) and returns the new index.
  // A sorted list answers dupIgnore with the index of the line present.
  int Add(std::string text) { return AddObject(std::move(text), 0); }
  virtual int AddObject(std::string text, intptr_t object);
  // Inserts before index (0..Count); not allowed on a sorted list.
  void Insert(int index, std::string text) { InsertObject(index, std::move(text), 0); }
  void InsertObject(int index, std::string text, intptr_t object);
  // Removes the line and releases its object.
  void Delete(int index);
  void Clear();

  // First line equal to text ignoring case, or -1.
  virtual int IndexOf(std::string_view text) const;
  // First line carrying object, or -1.
  int IndexOfObject(intptr_t object) const;

  bool Sorted() const { return sorted_; }
  // Switching it on sorts the list.
  void SetSorted(bool sorted);
  TDuplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(TDuplicates duplicates) { duplicates_ = duplicates; }
  virtual void Sort();

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces all lines; CR LF, LF and CR all end a line, and a break at the
  // very end opens no empty line. A sorted list is sorted once at the end,
  // and every line is kept whatever Duplicates says.
  virtual void SetText(std::string_view text);
  // Copies lines and objects of another list.
  virtual void Assign(const TStringList& source);

  // Loads the lines of a file / writes Text() to it. Both raise
  // tralvo::Exception naming the file when it cannot be read or written;
  // a failed load leaves the list as it was.
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;

  const std::vector<TStringEntry>& Entries() const { return entries_; }
  // Changes with every change of a line's text, order or number; lookups
  // that keep an index of the lines compare it to know the index is stale.
  // Versions are drawn from one process-wide counter, so no two lists ever
  // share one: a cache keyed by the list's address and version cannot
  // mistake a new list at a reused address for an old one.
  uint64_t Version() const { return version_; }

 protected:
  // The object stored for a new line (hashed lists store the name's hash).
  virtual intptr_t ObjectForNewLine(std::string_view text, intptr_t object) const;
  // Order of a sorted list; the base orders whole lines ignoring case.
  virtual bool EntryLess(const TStringEntry& a, const TStringEntry& b) const;
  // True while Add must keep the order (a list may suspend it).
  virtual bool KeepsOrder() const { return sorted_; }
  // Called for every object that leaves the list (lists that own objects free them).
  virtual void ReleaseObject(intptr_t /*object*/) {}

  // Changes a line's text in place, keeping object and position; for callers
  // that know the order does not change.
  void ReplaceText(int index, std::string text);
  // Appends without looking at the order.
  void AppendRaw(std::string text, intptr_t object);
  void CheckIndex(int index) const;

  // Every change of entries_ must count here (see Version).
  std::vector<TStringEntry> entries_;
  uint64_t version_;

 private:
  bool sorted_ = false;
  TDuplicates duplicates_ = TDuplicates::dupIgnore;
};

}  // namespace tralvo
