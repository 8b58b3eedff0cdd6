// The text side of section conditions: the form of a condition and the
// pattern test of the "!" form.
#pragma once

#include <string_view>

namespace tralvo {

enum class TConditionForm {
  cfName,      // a name whose truth is looked up
  cfEquals,    // a=b: the literal a equals the value b exactly
  cfSameText,  // a~b: equal ignoring case
  cfMatches,   // a!b: the literal a matches the pattern b
};

struct TCondition {
  TConditionForm form = TConditionForm::cfName;
  std::string_view name;   // a, or the whole text for cfName
  std::string_view value;  // b
};

// The first of "=", "~", "!" that occurs, tried in this order, decides the
// form; the text is cut at its first occurrence.
TCondition ParseCondition(std::string_view text);

// "?" matches any one character; the pattern up to its first "*" must be a
// prefix of the text (the text may be longer); case matters. The pattern
// "*" alone matches any text that is not empty.
bool MatchesConditionPattern(std::string_view text, std::string_view pattern);

}  // namespace tralvo
