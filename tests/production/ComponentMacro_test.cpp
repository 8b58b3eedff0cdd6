/*
 * Checks how the body of a macro is cut into its parts. Execute macros take two steps:
 * ExecuteMacroPosition finds where the execute part begins, and ParseExecuteMacro cuts the body at
 * that position. Other bodies go through ParseComponentMacro, and ReferenceKindOf tells reserved
 * names from ordinary ones.
 */
#include "production/ComponentMacro.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

constexpr size_t kNone = std::string_view::npos;

TEST(ExecuteMacroPosition, OnlyBeforeTheFirstBar) {
  // The position is that of the dot, index 3 after "Act".
  EXPECT_EQ(ExecuteMacroPosition("Act.execute"), 3u);
  EXPECT_EQ(ExecuteMacroPosition("Act.EXECUTE|x"), 3u);
  EXPECT_EQ(ExecuteMacroPosition("Act.executeSave:Field|p"), 3u);
  // Here the execute text stands after a bar, so it belongs to a parameter and does not count.
  EXPECT_EQ(ExecuteMacroPosition("IF|a|Act.execute"), kNone);
  EXPECT_EQ(ExecuteMacroPosition("Customers.Caption"), kNone);
}

TEST(ParseExecuteMacro, NameCommandSourceAndParameter) {
  // Only the first bar separates; the one inside the nested macro stays in htmlParam.
  const std::string body = "Act.executeSave:Field|<a href=%=URL|x=%>go</a>";
  const TExecuteMacroParts parts = ParseExecuteMacro(body, ExecuteMacroPosition(body));
  EXPECT_EQ(parts.name, "Act");
  EXPECT_EQ(parts.literal, "Save");
  EXPECT_EQ(parts.source, "Field");
  EXPECT_EQ(parts.htmlParam, "<a href=%=URL|x=%>go</a>");

  const TExecuteMacroParts bare = ParseExecuteMacro("Act.execute", 3);
  EXPECT_EQ(bare.name, "Act");
  EXPECT_TRUE(bare.literal.empty() && bare.source.empty() && bare.htmlParam.empty());
}

TEST(ReferenceKindOf, NamesIgnoringCaseButNotWebSession) {
  EXPECT_EQ(ReferenceKindOf("checked"), TReferenceKind::rkChecked);
  EXPECT_EQ(ReferenceKindOf("DataModule"), TReferenceKind::rkDataModule);
  EXPECT_EQ(ReferenceKindOf("TextBr"), TReferenceKind::rkTextBr);
  EXPECT_EQ(ReferenceKindOf("pagedefault"), TReferenceKind::rkPageDefault);
  EXPECT_EQ(ReferenceKindOf("WebSession"), TReferenceKind::rkNone);
  EXPECT_EQ(ReferenceKindOf("Customers"), TReferenceKind::rkNone);
  EXPECT_EQ(ReferenceKindOf("LIST,6-TEXTAREA"), TReferenceKind::rkNone);
  EXPECT_EQ(ReferenceKindOf(""), TReferenceKind::rkNone);
}

TEST(ParseComponentMacro, SplitsHeadParamsMemberAndSub) {
  struct Case {
    std::string body;
    std::string first, rest, sub, member, index, params;
    bool hasParams;
  };
  // In the Grid1 row the first bar splits off "p1|p2" and the colon "sub". The first dot then
  // parts "Grid1" from "Cells.3", and the next dot parts member "Cells" from index "3". Without a
  // second dot, as in "Customers.Caption", member equals rest and index stays empty.
  const Case cases[] = {
      {"Customers.Caption", "Customers", "Caption", "", "Caption", "", "", false},
      {"Checked.agree", "Checked", "agree", "", "agree", "", "", false},
      {"Grid1.Cells.3:sub|p1|p2", "Grid1", "Cells.3", "sub", "Cells", "3", "p1|p2", true},
      {"Action1:src", "Action1", "", "src", "", "", "", false},
      {"List.L.K", "List", "L.K", "", "L", "K", "", false},
      {"X.Text|%=a|b=%", "X", "Text", "", "Text", "", "%=a|b=%", true},
  };
  for (const Case& c : cases) {
    const TComponentMacroParts parts = ParseComponentMacro(c.body);
    EXPECT_EQ(parts.first, c.first) << c.body;
    EXPECT_EQ(parts.rest, c.rest) << c.body;
    EXPECT_EQ(parts.sub, c.sub) << c.body;
    EXPECT_EQ(parts.member, c.member) << c.body;
    EXPECT_EQ(parts.index, c.index) << c.body;
    EXPECT_EQ(parts.params, c.params) << c.body;
    EXPECT_EQ(parts.hasParams, c.hasParams) << c.body;
  }
}

}  // namespace
}  // namespace tralvo
