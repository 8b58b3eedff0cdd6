/*
 * Table tests hold the string helpers to exact results: a definition is cut into value and cost, a
 * comma list is searched for a whole element, and the error headings are compared word for word.
 */
#include "production/MacroText.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(SplitMacroCost, CutsAtTheCostMarker) {
  struct Case {
    std::string definition, value;
    int cost;
  };
  // The first "|$=" cuts: "a|$=3|$=4" leaves "3|$=4", which is no number, so the cost is 0, as it
  // is for 99999999999, which does not fit an int.
  const Case cases[] = {
      {"Hello|$=5", "Hello", 5}, {"Hello", "Hello", 0},
      {"x|$=abc", "x", 0},       {"x|$= 12 ", "x", 12},
      {"x|$=", "x", 0},          {"x|$=99999999999", "x", 0},
      {"a|$=3|$=4", "a", 0},     {"%=A|b=%|$=2", "%=A|b=%", 2},
      {"x|$=-1", "x", -1},
  };
  for (const Case& c : cases) {
    const TMacroDefinition definition = SplitMacroCost(c.definition);
    EXPECT_EQ(definition.value, c.value) << c.definition;
    EXPECT_EQ(definition.cost, c.cost) << c.definition;
  }
}

TEST(IsCommaListElement, WholeElementsIgnoringCase) {
  EXPECT_TRUE(IsCommaListElement("red,Green,blue", "green"));
  EXPECT_TRUE(IsCommaListElement("red,Green,blue", "BLUE"));
  EXPECT_FALSE(IsCommaListElement("red", "re"));
  EXPECT_FALSE(IsCommaListElement("", ""));
  // Two commas in a row enclose an empty element, while the empty list above has none.
  EXPECT_TRUE(IsCommaListElement("a,,b", ""));
  EXPECT_FALSE(IsCommaListElement("a, b", "b"));
}

TEST(KwHtmlErrorText, BothForms) {
  EXPECT_EQ(KwHtmlErrorText(7, "chMain", "%=% x"),
            "<h4>KW-HTML Error, pos(7) in [chMain]: (%=% x)</h4>");
  EXPECT_EQ(KwHtmlOpenErrorText(12, "", 2, "%=a %=b"),
            "<h4>KW-HTML Error, pos(12) in []: 2 levels remaining: (%=a %=b)</h4>");
}

}  // namespace
}  // namespace tralvo
