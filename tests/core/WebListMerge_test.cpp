// The merge operations that session reconciliation and the request reader
// apply to form literals, checked boxes and database fields.
#include <gtest/gtest.h>

#include "ListTestHelpers.h"
#include "core/WebList.h"

namespace tralvo {
namespace {

using test::Fill;
using test::Lines;
using test::LinesOf;

// One row for an operation that may change both lists: the list it is called on and the list
// passed in. Both results are stated, since lines that leave the argument matter as much as the
// merged ones. The text in what is printed when a row fails.
struct TwoListCase {
  const char* what;
  Lines list;
  Lines other;
  Lines listAfter;
  Lines otherAfter;
};

// The posted row shows the order of effects. c_1=red is in both lists, so it leaves pending; c
// then collects red,blue, and pending c_3=blue takes blue away again, which gives c=red. Pending
// e_1=z has no numbered line of its base in the list and stays. In the last row the text after the
// first underscore is b_1 for a_b_1, the base of _1 is empty, and 01 has a leading zero, so none
// of them folds.
TEST(WebListMerge, MergeNumberedValues) {
  const TwoListCase cases[] = {
      {"numbered lines fold into one, in list order",
       {"c_1=red", "c_2=blue", "c_0=x", "c_x=y"},
       {},
       {"c_0=x", "c_x=y", "c=red,blue"},
       {}},
      {"an existing base keeps its value first; known values are not repeated",
       {"C=green", "c_1=red", "c_2=GREEN"},
       {},
       {"c=green,red"},  // SetValue writes the name as the numbered line spells it
       {}},
      {"posted lines leave pending; values still pending for the base go",
       {"c_1=red", "c_2=blue", "d=1"},
       {"c_1=red", "c_3=blue", "e_1=z"},
       {"d=1", "c=red"},
       {"e_1=z"}},
      {"a base that loses its last value is deleted", {"c_1=red"}, {"c_2=red"}, {}, {}},
      {"only positive numbers after the first underscore count",
       {"a_b_1=x", "_1=y", "n_01=z"},
       {},
       {"a_b_1=x", "_1=y", "n_01=z"},
       {}},
  };
  for (const TwoListCase& c : cases) {
    TWebStringList list;
    TWebStringList pending;
    Fill(list, c.list);
    Fill(pending, c.other);
    list.MergeNumberedValues(pending);
    EXPECT_EQ(LinesOf(list), c.listAfter) << c.what;
    EXPECT_EQ(LinesOf(pending), c.otherAfter) << c.what;
  }
}

TEST(WebListMerge, MergeNumberedValuesInASortedList) {
  // The base sorts in front of its numbered lines; none may be skipped.
  TWebStringList list;
  // Sorting is on before the fill, so the new base c goes to index 0 and shifts the numbered lines
  // while the merge is still walking them.
  list.SetSorted(true);
  Fill(list, {"c_1=red", "c_2=blue", "c_3=green"});
  TWebStringList pending;
  list.MergeNumberedValues(pending);
  EXPECT_EQ(LinesOf(list), (Lines{"c=red,blue,green"}));
}

// The first line keeps its place and the spelling of its name. Values are compared ignoring case,
// so x and X make one value, and an empty value adds no stray comma: a followed by a=1 gives a=1.
TEST(WebListMerge, MergeDuplicateNames) {
  struct Case {
    Lines before;
    Lines after;
  };
  const Case cases[] = {
      {{"a=1", "A=2", "b=3"}, {"a=1,2", "b=3"}},
      {{"a=x", "a=X"}, {"a=x"}},
      {{"a=1", "a=2", "a=1"}, {"a=1,2"}},              // a chain folds without repeats
      {{"a=1", "b=2", "a=3"}, {"a=1", "b=2", "a=3"}},  // only neighbours fold
      {{"a", "a=1"}, {"a=1"}},
  };
  for (const Case& c : cases) {
    TWebStringList list;
    Fill(list, c.before);
    list.MergeDuplicateNames();
    EXPECT_EQ(LinesOf(list), c.after);
  }
}

// Each marked line acts like SetValue on fields. The empty cust@city deletes Paris, Cust@Zip
// replaces 1000 in place with its own spelling, and cust@name is appended. All marked lines leave
// literals, the empty one too.
TEST(WebListMerge, MoveMarkedEntries) {
  TWebStringList fields;
  Fill(fields, {"cust@city=Paris", "cust@zip=1000"});
  TWebStringList literals;
  Fill(literals, {"cust@name=Ada", "plain=1", "cust@city=", "Cust@Zip=2000"});
  fields.MoveMarkedEntries(literals, '@');
  EXPECT_EQ(LinesOf(fields), (Lines{"Cust@Zip=2000", "cust@name=Ada"}));
  EXPECT_EQ(LinesOf(literals), (Lines{"plain=1"}));
}

// An empty value has two meanings. Without a dot in the name it deletes: b leaves both lists, and
// e, absent from the list, still leaves source. With a dot it blanks a line that exists, so c.x=3
// becomes c.x=, while f.y is not added to the list but stays in source.
TEST(WebListMerge, MergeValues) {
  TWebStringList list;
  Fill(list, {"a=1", "b=2", "c.x=3", "keep=4"});
  TWebStringList source;
  Fill(source, {"A=10", "b=", "c.x=", "d=4", "e=", "f.y="});
  list.MergeValues(source);
  EXPECT_EQ(LinesOf(list), (Lines{"A=10", "c.x=", "keep=4", "d=4"}));
  EXPECT_EQ(LinesOf(source), (Lines{"A=10", "c.x=", "d=4", "f.y="}));
}

// In the record row cust@a is the first name with @, so only names of record cust stay, compared
// ignoring case. That drops other@c and also plain, which has no record. CUST@b was not posted and
// becomes No.
TEST(WebListMerge, ResolveCheckboxes) {
  struct Case {
    const char* what;
    Lines pending;
    Lines posted;
    Lines after;
  };
  const Case cases[] = {
      {"posted names give their value, others No; blanks are posted as ~",
       {"opt one", "two", "three=stale"},
       {"opt~one=on", "THREE=yes"},
       {"opt one=on", "two=No", "three=yes"}},
      {"the first name with @ chooses the record that stays",
       {"plain", "cust@a", "other@c", "CUST@b"},
       {"cust@a=on"},
       {"cust@a=on", "CUST@b=No"}},
      {"nothing posted", {}, {"a=1"}, {}},
  };
  for (const Case& c : cases) {
    TWebStringList pending;
    TWebStringList posted;
    Fill(pending, c.pending);
    Fill(posted, c.posted);
    pending.ResolveCheckboxes(posted);
    EXPECT_EQ(LinesOf(pending), c.after) << c.what;
  }
}

// Names are taken out of the other list before or regardless of their No: b=No still removes B=2.
// The empty other list is a special case in which even b=No survives.
TEST(WebListMerge, RemoveUnchecked) {
  const TwoListCase cases[] = {
      {"names leave the other list; No lines go",
       {"a=on", "b=No", "c=no"},
       {"a=1", "B=2", "d=4"},
       {"a=on"},
       {"d=4"}},
      {"an empty other list changes nothing", {"a=on", "b=No"}, {}, {"a=on", "b=No"}, {}},
      {"an empty list changes nothing", {}, {"a=1"}, {}, {"a=1"}},
  };
  for (const TwoListCase& c : cases) {
    TWebStringList list;
    TWebStringList other;
    Fill(list, c.list);
    Fill(other, c.other);
    list.RemoveUnchecked(other);
    EXPECT_EQ(LinesOf(list), c.listAfter) << c.what;
    EXPECT_EQ(LinesOf(other), c.otherAfter) << c.what;
  }
}

TEST(WebListMerge, DeleteByPrefixAndRemoveObject) {
  TWebStringList list;
  Fill(list, {"grid1.row=1", "GRID1.col=2", "grid10=3", "other=4"});
  // An empty prefix would match every line, so it must delete nothing.
  list.DeleteByPrefix("");
  EXPECT_EQ(list.Count(), 4);
  // The dot belongs to the prefix; it is what keeps grid10 out of the match.
  list.DeleteByPrefix("Grid1.");
  EXPECT_EQ(LinesOf(list), (Lines{"grid10=3", "other=4"}));

  list.SetObject(1, 42);
  EXPECT_FALSE(list.RemoveObject(7));
  EXPECT_TRUE(list.RemoveObject(42));
  EXPECT_EQ(LinesOf(list), (Lines{"grid10=3"}));
}

// Each line gives one of the calls something to do: c_1 could fold, x@y could move, a= could
// delete itself, and every name is found in the other list. Passing the list as its own argument
// must therefore be recognised, or the call would change the lines it is reading.
TEST(WebListMerge, AListMergedWithItselfIsUnchanged) {
  TWebStringList list;
  Fill(list, {"c_1=red", "x@y=1", "a="});
  list.MergeNumberedValues(list);
  list.MoveMarkedEntries(list, '@');
  list.MergeValues(list);
  list.RemoveUnchecked(list);
  EXPECT_EQ(LinesOf(list), (Lines{"c_1=red", "x@y=1", "a="}));
}

}  // namespace
}  // namespace tralvo
