/*
 * Pins down how TStringList behaves as text, as a sorted list and as a file. Most tests change a
 * list and compare all its lines through LinesOf, so a wrong order shows up as well as a wrong
 * count. Failing calls are followed by a check that the list kept its contents.
 */
#include "core/StringList.h"

#include <gtest/gtest.h>

#include "ListTestHelpers.h"
#include "base/Exception.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using test::Lines;
using test::LinesOf;

TEST(StringList, SetTextSplitsAtEveryKindOfLineBreak) {
  struct Case {
    const char* text;
    Lines lines;
  };
  // A break ends a line and does not open a new one, so "two\r\n" leaves no empty line behind
  // while "\n" alone gives one empty line. CR LF counts as a single break.
  const Case cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"\n", {""}},
      {"a\n\rb", {"a", "", "b"}},  // LF then CR: two breaks
  };
  // One list serves all cases, so SetText must replace the lines of the case before.
  TStringList list;
  for (const Case& c : cases) {
    list.SetText(c.text);
    EXPECT_EQ(LinesOf(list), c.lines) << '"' << c.text << '"';
  }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  TStringList list;
  list.SetText("a\nb");
  EXPECT_EQ(list.Text(), "a\r\nb\r\n");
  list.Clear();
  EXPECT_EQ(list.Text(), "");
}

TEST(StringList, SortedAddFollowsDuplicatesMode) {
  struct Case {
    TDuplicates mode;
    int expectedIndex;
    int expectedCount;
  };
  // Adding "PEAR" to apple, pear, Zucchini compares without case. dupIgnore answers 1, the place
  // of "pear"; dupAccept puts the new line at 2 and moves "Zucchini" to 3.
  const Case cases[] = {
      {TDuplicates::dupIgnore, 1, 3},  // the present line's index, nothing added
      {TDuplicates::dupAccept, 2, 4},  // after the equal line
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(c.mode);
    list.Add("pear");
    list.Add("apple");
    list.Add("Zucchini");
    EXPECT_EQ(LinesOf(list), (Lines{"apple", "pear", "Zucchini"}));
    EXPECT_EQ(list.Add("PEAR"), c.expectedIndex);
    EXPECT_EQ(list.Count(), c.expectedCount);
  }
  TStringList strict;
  strict.SetSorted(true);
  strict.SetDuplicates(TDuplicates::dupError);
  strict.Add("pear");
  // The duplicate is refused before anything is stored, so the count stays 1.
  EXPECT_THROW(strict.Add("Pear"), Exception);
  EXPECT_EQ(strict.Count(), 1);
}

TEST(StringList, SortedListRefusesPositionedChanges) {
  TStringList list;
  list.Add("b");
  list.Add("a");
  // Switching sorting on orders the lines already present. From then on a position picked by the
  // caller could break that order, so Insert and SetString raise.
  list.SetSorted(true);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));
  EXPECT_THROW(list.Insert(0, "c"), Exception);
  EXPECT_THROW(list.SetString(0, "z"), Exception);
  EXPECT_EQ(LinesOf(list), (Lines{"a", "b"}));
}

TEST(StringList, IndexOutOfRangeRaisesAndChangesNothing) {
  TStringList list;
  list.Add("only");
  EXPECT_THROW(list[1], Exception);
  EXPECT_THROW(list[-1], Exception);
  EXPECT_THROW(list.Delete(1), Exception);
  EXPECT_THROW(list.Insert(3, "x"), Exception);
  list.Insert(1, "last");  // Count itself is a valid place to insert
  EXPECT_EQ(LinesOf(list), (Lines{"only", "last"}));
}

TEST(StringList, ObjectsTravelWithTheirLines) {
  TStringList list;
  list.AddObject("b", 2);
  list.AddObject("a", 1);
  // The list now holds c/3, b/2, a/1. Sorting must move each number with its line, which puts
  // object 2 at index 1.
  list.InsertObject(0, "c", 3);
  list.SetSorted(true);
  ASSERT_EQ(LinesOf(list), (Lines{"a", "b", "c"}));
  EXPECT_EQ(list.Objects(0), 1);
  EXPECT_EQ(list.Objects(2), 3);
  EXPECT_EQ(list.IndexOfObject(2), 1);
  EXPECT_EQ(list.IndexOf("B"), 1);
  EXPECT_EQ(list.IndexOf("d"), -1);
}

TEST(StringList, FileRoundTripAndFailedLoadKeepsTheList) {
  test::TempTree tree;
  const std::string path = tree.write("lines.txt", "one\r\ntwo\nthree");
  TStringList list;
  list.LoadFromFile(path);
  EXPECT_EQ(LinesOf(list), (Lines{"one", "two", "three"}));

  const std::string copy = tree.path("copy.txt");
  list.SaveToFile(copy);
  EXPECT_EQ(test::TempTree::read(copy), "one\r\ntwo\r\nthree\r\n");

  // A load that cannot open its file must not clear the list first; the three lines are still
  // there.
  EXPECT_THROW(list.LoadFromFile(tree.path("missing.txt")), Exception);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_THROW(list.SaveToFile(tree.path("no/such/dir/x.txt")), Exception);
}

}  // namespace
}  // namespace tralvo
