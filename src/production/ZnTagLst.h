// The attribute list of one controlled HTML tag, such as
//   <INPUT TYPE="checkbox" NAME=agree> I agree
// The text up to the tag's ">" is split into items: the tag name ("<INPUT"),
// bare words (CHECKED, MULTIPLE) and name=value attributes (blanks around
// "=" allowed). A quoted value keeps its quotes only when it holds a blank.
// The engine reads and changes attributes and writes the tag back with
// Text(): items joined by single blanks, then the added attribute, ">" and
// the rest of the line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

struct TznTagItem {
  std::string name;   // tag name, bare word or attribute name, as written
  std::string value;  // the attribute value as kept
  bool hasValue = false;
};

class TznTagList {
 public:
  TznTagList() = default;
  explicit TznTagList(std::string_view text) { Parse(text); }

  // Replaces the list by the items of `text`. The tag ends at the first ">"
  // outside a quoted value (at the first ">" at all when a quote is left
  // open); without any ">" the whole text is the tag.
  void Parse(std::string_view text);

  int Count() const { return static_cast<int>(items_.size()); }
  const TznTagItem& Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  // The first item, for example "<INPUT"; empty for an empty text.
  std::string_view TagName() const;
  // The text after the tag's ">".
  const std::string& Tail() const { return tail_; }
  bool Closed() const { return closed_; }

  // Attributes with a value; names compare ignoring case, the first wins.
  int IndexOfName(std::string_view name) const;
  // The value as kept (empty when absent).
  std::string_view Value(std::string_view name) const;
  // The value without one pair of enclosing quotes.
  std::string_view UnquotedValue(std::string_view name) const;
  // Sets the first attribute of that name, or appends one.
  void SetValue(std::string_view name, std::string_view value);
  // A bare word such as MULTIPLE (not the tag name), ignoring case.
  bool HasWord(std::string_view word) const;

  // The attribute written after all items ("Checked", "Selected"); empty
  // for none.
  void SetAdded(std::string_view attribute) { added_ = attribute; }
  const std::string& Added() const { return added_; }

  // The tag written back, with ">" and the tail.
  std::string Text() const;

 private:
  bool ParseItems(std::string_view text, bool quotesHideEnd);

  std::vector<TznTagItem> items_;
  std::string tail_;
  std::string added_;
  bool closed_ = false;
};

}  // namespace tralvo
