// The pattern test of the logic macros (match conditions, set and clear,
// pagedefault and appdefault) and the small text parsers those macros
// share. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

// "?" stands for any one character and "*" for any run of characters; the
// pattern needs to match only the start of the value ("ab" matches "abc").
// A pattern of stars alone matches every non-empty value; an empty pattern
// matches nothing. Case matters: callers lower both sides. Runs in at most
// value length times pattern length steps (greedy, back to the last star),
// whatever the pattern.
bool WildcardMatch(std::string_view value, std::string_view pattern);

// A name containing "?" or "*".
bool IsWildcardPattern(std::string_view name);

// A macro name alone: not empty, no parameters, no macro call, no tag. A
// name taken from a surfer's text runs only in this form.
bool IsBareMacroName(std::string_view name);

struct TNameValueItem {
  std::string name;
  std::string value;
};

// Items "name=value,name=value": a "," or "=" behind an odd number of
// backslashes belongs to the text, and each pair of backslashes before one
// of them stands for one backslash; other backslashes stay as they are.
// Names are trimmed, values lose their leading blanks.
std::vector<TNameValueItem> ParseEscapedItems(std::string_view text);
// The same without escapes: split at every "," and each item's first "=".
std::vector<TNameValueItem> ParsePlainItems(std::string_view text);

// A decimal integer with an optional sign, blanks around it allowed;
// nullopt for anything else or out of range.
std::optional<int64_t> ParseInteger(std::string_view text);

}  // namespace tralvo
