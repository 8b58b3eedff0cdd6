/*
 * Splits a condition into form, name and value, and tests text against a pattern. The operators
 * are tried in table order, not by their place in the text: "a~b=c" is cfEquals with name "a~b"
 * and value "c".
 */
#include "production/ConditionText.h"

namespace tralvo {

TCondition ParseCondition(std::string_view text) {
  static constexpr struct {
    char op;
    TConditionForm form;
  } kForms[] = {{'=', TConditionForm::cfEquals},
                {'~', TConditionForm::cfSameText},
                {'!', TConditionForm::cfMatches}};
  for (const auto& form : kForms) {
    const size_t at = text.find(form.op);
    if (at != std::string_view::npos) return {form.form, text.substr(0, at), text.substr(at + 1)};
  }
  return {TConditionForm::cfName, text, {}};
}

bool MatchesConditionPattern(std::string_view text, std::string_view pattern) {
  if (pattern == "*") return !text.empty();
  // Without a "*" the whole pattern is the prefix, so "a?c" also matches "abcd".
  const std::string_view prefix = pattern.substr(0, pattern.find('*'));
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (prefix[i] != '?' && prefix[i] != text[i]) return false;
  return true;
}

}  // namespace tralvo
