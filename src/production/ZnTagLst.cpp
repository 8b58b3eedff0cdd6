/*
 * Breaks the inside of an HTML tag into words and name=value items, lets values be read and
 * changed, and writes the tag out again. Parse fills items_ with the tag name first and keeps what
 * follows the closing ">" in tail_, which Text puts back after the items and added_. Lookups start
 * at index 1, so the tag name never matches. A stored value may still carry its own quotes, and
 * both AppendValue and UnquotedValue allow for that.
 */
#include "production/ZnTagLst.h"

#include "base/TextUtil.h"

namespace tralvo {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsQuote(char c) {
  return c == '"' || c == '\'';
}
bool IsWordEnd(char c) {
  return IsBlank(c) || c == '=' || c == '>';
}

bool IsAlphaNumeric(std::string_view text) {
  if (text.empty()) return false;  // an empty value is written as ""
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

// A quoted value loses its quotes unless it holds a blank (or starts with
// the other quote, which would then read as the value's own quotes).
std::string KeptValue(std::string_view quoted) {
  // The size check keeps a lone quote from counting as its own closing quote. With this rule "ab"
  // is stored as ab, while "a b" keeps its quotes.
  const bool closed = quoted.size() >= 2 && quoted.back() == quoted.front();
  if (!closed) return std::string(quoted);
  const std::string_view inner = quoted.substr(1, quoted.size() - 2);
  if (!inner.empty() && IsQuote(inner.front())) return std::string(quoted);
  for (char c : inner)
    if (IsBlank(c)) return std::string(quoted);
  return std::string(inner);
}

void AppendValue(std::string& out, std::string_view value) {
  // A leading quote means the value brings its own quotes, so it is written unchanged. Otherwise
  // 12 stays bare and 10% becomes "10%".
  if (!value.empty() && IsQuote(value.front())) {
    out += value;
  } else if (IsAlphaNumeric(value)) {
    out += value;
  } else {
    out += '"';
    for (char c : value) {
      if (c == '"')
        out += "&quot;";
      else
        out += c;
    }
    out += '"';
  }
}

}  // namespace

void TznTagList::Parse(std::string_view text) {
  if (ParseItems(text, true)) return;
  // A quote left open: the first ">" ends the tag after all.
  const size_t end = text.find('>');
  // The ">" is cut off before this pass, so tail_ and closed_ must be set afterwards. For a
  // href="x>rest the value becomes "x with its open quote, and the tail is rest.
  ParseItems(text.substr(0, end), false);
  if (end != std::string_view::npos) {
    tail_ = text.substr(end + 1);
    closed_ = true;
  }
}

// Reads items up to a ">" outside quoted values. False when a quoted value
// is left open while such a quote hides the end.
bool TznTagList::ParseItems(std::string_view text, bool quotesHideEnd) {
  // Clearing here also drops the items a failed first pass left behind.
  items_.clear();
  tail_.clear();
  closed_ = false;
  const size_t size = text.size();
  size_t i = 0;
  for (;;) {
    while (i < size && IsBlank(text[i])) ++i;
    if (i >= size) return true;
    if (text[i] == '>') {
      tail_ = text.substr(i + 1);
      closed_ = true;
      return true;
    }
    const size_t wordStart = i;
    while (i < size && !IsWordEnd(text[i])) ++i;
    // Without this step the loop would stay on the "=" forever.
    if (i == wordStart) ++i;  // a stray "=" is a word of its own
    TznTagItem item;
    item.name = text.substr(wordStart, i - wordStart);
    // A separate index looks past blanks, so "href = x" is one attribute, while a word without "="
    // leaves i where it ended.
    size_t next = i;
    while (next < size && IsBlank(text[next])) ++next;
    const bool attribute = !items_.empty() && item.name != "=" && next < size && text[next] == '=';
    if (attribute) {
      size_t valueStart = next + 1;
      while (valueStart < size && IsBlank(text[valueStart])) ++valueStart;
      size_t valueEnd = valueStart;
      if (valueStart < size && IsQuote(text[valueStart])) {
        const size_t close = text.find(text[valueStart], valueStart + 1);
        // Giving up here makes Parse run its second pass, in which an open quote takes the rest of
        // the text as its value.
        if (close == std::string_view::npos && quotesHideEnd) return false;
        valueEnd = close == std::string_view::npos ? size : close + 1;
        item.value = KeptValue(text.substr(valueStart, valueEnd - valueStart));
      } else {
        while (valueEnd < size && !IsBlank(text[valueEnd]) && text[valueEnd] != '>') ++valueEnd;
        item.value = text.substr(valueStart, valueEnd - valueStart);
      }
      item.hasValue = true;
      i = valueEnd;
    }
    items_.push_back(std::move(item));
  }
}

std::string_view TznTagList::TagName() const {
  return items_.empty() ? std::string_view() : std::string_view(items_.front().name);
}

int TznTagList::IndexOfName(std::string_view name) const {
  // With duplicate names the first one wins, and words without a value are passed over.
  for (size_t i = 1; i < items_.size(); ++i)
    if (items_[i].hasValue && SameText(items_[i].name, name)) return static_cast<int>(i);
  return -1;
}

std::string_view TznTagList::Value(std::string_view name) const {
  const int index = IndexOfName(name);
  // A missing attribute and an empty value both give an empty view. The view points into the item,
  // so changing the items can invalidate it.
  return index < 0 ? std::string_view() : std::string_view(items_[index].value);
}

std::string_view TznTagList::UnquotedValue(std::string_view name) const {
  std::string_view value = Value(name);
  if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

void TznTagList::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (index >= 0) {
    items_[index].value = value;
    return;
  }
  if (items_.empty()) items_.push_back(TznTagItem{});  // keep the tag name first
  items_.push_back(TznTagItem{std::string(name), std::string(value), true});
}

bool TznTagList::HasWord(std::string_view word) const {
  for (size_t i = 1; i < items_.size(); ++i)
    if (!items_[i].hasValue && SameText(items_[i].name, word)) return true;
  return false;
}

std::string TznTagList::Text() const {
  // An XHTML "/" before the ">" stays last.
  const bool selfClosing =
      items_.size() > 1 && !items_.back().hasValue && items_.back().name == "/";
  // The slash is held back so that added_ goes before it: items br and / with added_ class=x give
  // "br class=x />".
  const size_t last = selfClosing ? items_.size() - 1 : items_.size();
  std::string out;
  for (size_t i = 0; i < last; ++i) {
    if (i > 0) out += ' ';
    out += items_[i].name;
    if (items_[i].hasValue) {
      out += '=';
      AppendValue(out, items_[i].value);
    }
  }
  if (!added_.empty()) {
    out += ' ';
    out += added_;
  }
  if (selfClosing) out += " /";
  out += '>';
  out += tail_;
  return out;
}

}  // namespace tralvo
