/*
 * Checks how a condition text is split into name, operator and value, and how a value is matched
 * as a pattern after "!".
 */
#include "production/ConditionText.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(ParseCondition, TheOperatorsInTheirOrder) {
  struct Case {
    std::string text;
    TConditionForm form;
    std::string name, value;
  };
  // The choice depends on the operator's rank, not its place: "a!b~c" splits at "~" although "!"
  // comes first.
  const Case cases[] = {
      {"agree", TConditionForm::cfName, "agree", ""},
      {"a=b", TConditionForm::cfEquals, "a", "b"},
      {"a~b", TConditionForm::cfSameText, "a", "b"},
      {"zip!9????", TConditionForm::cfMatches, "zip", "9????"},
      {"a~b=c", TConditionForm::cfEquals, "a~b", "c"},  // "=" is tried first
      {"a!b~c", TConditionForm::cfSameText, "a!b", "c"},
  };
  for (const Case& c : cases) {
    const TCondition condition = ParseCondition(c.text);
    EXPECT_EQ(condition.form, c.form) << c.text;
    EXPECT_EQ(condition.name, c.name) << c.text;
    EXPECT_EQ(condition.value, c.value) << c.text;
  }
}

TEST(MatchesConditionPattern, PrefixWithWildcards) {
  struct Case {
    std::string text, pattern;
    bool matches;
  };
  const Case cases[] = {
      {"abc", "a?c", true},     {"abcd", "ab", true},     {"ab", "abc", false},
      {"ABC", "abc", false},    {"x", "*", true},         {"", "*", false},
      {"abc", "a*zzz", true},   {"", "", true},           {"abc", "?b*", true},
      {"90210", "9????", true}, {"9021", "9????", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesConditionPattern(c.text, c.pattern), c.matches)
        << c.text << " ! " << c.pattern;
}

}  // namespace
}  // namespace tralvo
