/*
 * Keeps named line lists in the order they were added and fills them from a file, from an encoded
 * name=value line, or with an error line in place of a file. Each adding method appends through
 * Add without looking for the name, so a name may occur twice and a search finds the first. Items
 * are held by pointer, so a returned reference stays valid while others are added, until Clear.
 */
#include "server/TWebListCollection.h"

#include <optional>

#include "base/Exception.h"
#include "base/TextUtil.h"
#include "server/FileText.h"

namespace tralvo {

namespace {

constexpr std::string_view kEncodedLineBreak = "%0D%0A";

}  // namespace

// The length test comes first because substr throws for a position past the end. In a text of 8
// characters the last possible match is at 2.
bool IsEncodedLineBreakAt(std::string_view text, size_t pos) {
  return pos + kEncodedLineBreak.size() <= text.size() &&
         SameText(text.substr(pos, kEncodedLineBreak.size()), kEncodedLineBreak);
}

bool HasEncodedLineBreak(std::string_view text) {
  return FindText(text, kEncodedLineBreak) != std::string_view::npos;
}

const ClassInfo& TWebListCollection::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebListCollection>("TWebListCollection", &TPersistent::StaticClass()).Build();
  return info;
}

// The list takes its name from the member, which is built first; the parameter has already been
// moved from.
TWebListCollectionItem::TWebListCollectionItem(std::string name)
    : name_(std::move(name)), list_(nullptr, name_) {}

TWebListCollectionItem& TWebListCollection::Items(int index) {
  if (index < 0 || index >= Count())
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[static_cast<size_t>(index)];
}

const TWebListCollectionItem& TWebListCollection::Items(int index) const {
  return const_cast<TWebListCollection*>(this)->Items(index);
}

int TWebListCollection::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameText(items_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

const TWebListCollectionItem* TWebListCollection::Find(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? nullptr : items_[static_cast<size_t>(index)].get();
}

TWebListCollectionItem& TWebListCollection::Add(std::string name) {
  items_.push_back(std::make_unique<TWebListCollectionItem>(std::move(name)));
  return *items_.back();
}

TWebListCollectionItem& TWebListCollection::AddFromFile(std::string name,
                                                        const std::string& nativePath,
                                                        std::string_view shownPath) {
  TWebListCollectionItem& item = Add(std::move(name));
  const std::optional<std::string> content = ReadRegularFile(nativePath, kMaxFileBytes, true);
  // An empty file gives an item without lines, which differs from the one error line of an
  // unreadable file.
  if (content)
    item.List().SetText(*content);
  else
    item.List().Add(UnreadableLine(shownPath.empty() ? std::string_view(nativePath) : shownPath));
  return item;
}

TWebListCollectionItem& TWebListCollection::AddUnreadable(std::string name, std::string_view path) {
  TWebListCollectionItem& item = Add(std::move(name));
  item.List().Add(UnreadableLine(path));
  return item;
}

// "Memo=one%0d%0atwo" gives the lines "one" and "two". Two breaks in a row give an empty line
// between their neighbours.
TWebListCollectionItem& TWebListCollection::AddEncoded(std::string_view nameValue) {
  TWebListCollectionItem& item = Add(std::string(NameOfLine(nameValue)));
  std::string_view value = ValueOfLine(nameValue);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
  std::string line;
  size_t i = 0;
  while (i < value.size()) {
    if (IsEncodedLineBreakAt(value, i)) {
      item.List().Add(std::move(line));
      // A moved-from string has no guaranteed content, so it is emptied before the next line is
      // collected.
      line.clear();
      i += kEncodedLineBreak.size();
    } else {
      line.push_back(value[i++]);
    }
  }
  // A break at the very end opens no empty line.
  if (!line.empty()) item.List().Add(std::move(line));
  return item;
}

// An item Note with the lines "ab" and "c" reads "Note=2 lines, 7 bytes": three letters and two
// line ends of two bytes.
std::string TWebListCollection::SummaryText() const {
  std::string text;
  for (const auto& item : items_) {
    text += item->Name();
    text += '=';
    text += std::to_string(item->List().Count());
    text += " lines, ";
    text += std::to_string(item->List().Text().size());
    text += " bytes\r\n";
  }
  return text;
}

std::string TWebListCollection::UnreadableLine(std::string_view path) {
  return "(Error reading value from " + std::string(path) + ")";
}

}  // namespace tralvo
