// A collection of named multi-line texts: the posted text areas and the
// database memos of one request. Each item has a name and a list of lines.
// Owned by the request reader; main thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/WebList.h"

namespace tralvo {

class TWebListCollectionItem {
 public:
  explicit TWebListCollectionItem(std::string name);

  const std::string& Name() const { return name_; }
  TWebStringList& List() { return list_; }
  const TWebStringList& List() const { return list_; }

 private:
  std::string name_;
  TWebStringList list_;
};

class TWebListCollection : public TPersistent {
 public:
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Files larger than this are not loaded; they read as the error line.
  static constexpr size_t kMaxFileBytes = 64u << 20;

  explicit TWebListCollection(std::string name = {}) : name_(std::move(name)) {}
  TWebListCollection(const TWebListCollection&) = delete;
  TWebListCollection& operator=(const TWebListCollection&) = delete;

  const std::string& Name() const { return name_; }
  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  // Raises tralvo::Exception when index is out of range.
  TWebListCollectionItem& Items(int index);
  const TWebListCollectionItem& Items(int index) const;
  // First item of that name, ignoring case; -1 / nullptr when absent.
  int IndexOfName(std::string_view name) const;
  const TWebListCollectionItem* Find(std::string_view name) const;
  void Clear() { items_.clear(); }

  // Appends an empty item and returns it.
  TWebListCollectionItem& Add(std::string name);
  // Appends an item holding the lines of a regular file at the native path
  // (CR LF, LF or CR end a line). A file that cannot be read, is not a
  // regular file, is a symbolic link or exceeds kMaxFileBytes gives the line
  // UnreadableLine(shownPath), shownPath defaulting to the path itself.
  TWebListCollectionItem& AddFromFile(std::string name, const std::string& nativePath,
                                      std::string_view shownPath = {});
  // Appends an item holding UnreadableLine(path): for files the reader will
  // not open.
  TWebListCollectionItem& AddUnreadable(std::string name, std::string_view path);
  // Appends an item from an encoded name=value line: trailing CR and LF of
  // the value are removed, then the value is cut into lines at every
  // "%0D%0A" (hex digits in either case).
  TWebListCollectionItem& AddEncoded(std::string_view nameValue);

  // One line per item, name=N lines, B bytes (B the length of the item's
  // text with CR LF after each line), each line ended by CR LF.
  std::string SummaryText() const;

  static std::string UnreadableLine(std::string_view path);

 private:
  std::string name_;
  std::vector<std::unique_ptr<TWebListCollectionItem>> items_;
};

// True when text holds "%0D%0A" at pos (hex digits in either case).
bool IsEncodedLineBreakAt(std::string_view text, size_t pos);
// True when text holds "%0D%0A" anywhere.
bool HasEncodedLineBreak(std::string_view text);

}  // namespace tralvo
