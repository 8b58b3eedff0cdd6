/*
 * Exercises the name=value lists: lookup and change by name, sorting, stored hashes, keyword
 * tables, numbered keys, editor descriptions and ownership. Table tests build a fresh list for
 * each row, apply one operation and compare the resulting lines, so rows cannot affect each other.
 * Faster lookups are checked against a plain answer: the hashed and sorted modes against an
 * unconfigured list, the index of long lists against a linear search written in the test. The
 * order of the mode switches matters, because a list sorted by its objects can be searched by name
 * only once those objects hold name hashes.
 */
#include "core/WebList.h"

#include <functional>

#include <gtest/gtest.h>

#include "ListTestHelpers.h"
#include "base/TComponent.h"
#include "base/TWebException.h"
#include "core/Lookup2Hash.h"

namespace tralvo {
namespace {

using test::Fill;
using test::Lines;
using test::LinesOf;

// The name ends at the first =, so path=a=b has the value a=b. ValueOf returns an empty string for
// flag, for empty and for a name that is absent; only IndexOfName tells these apart, with -1 for
// the absent one.
TEST(WebList, NamesIgnoreCaseAndValuesKeepIt) {
  TWebStringList list;
  Fill(list, {"color=red", "Size=XL", "flag", "empty=", "path=a=b"});
  struct Case {
    const char* name;
    int index;
    const char* value;
  };
  const Case cases[] = {
      {"Color", 0, "red"}, {"COLOR", 0, "red"},      {"size", 1, "XL"},
      {"flag", 2, ""},     {"empty", 3, ""},         {"path", 4, "a=b"},
      {"colour", -1, ""},  {"color=blue", 0, "red"},  // only the name part counts
      {"", -1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.IndexOfName(c.name), c.index) << c.name;
    EXPECT_EQ(list.ValueOf(c.name), c.value) << c.name;
  }
}

// An empty value is a delete, so SetValue cannot leave a line such as color= behind.
TEST(WebList, SetValueReplacesAddsAndDeletes) {
  struct Case {
    const char* name;
    const char* value;
    Lines after;
  };
  const Case cases[] = {
      {"Color", "blue", {"Color=blue", "size=XL"}},  // the name as given replaces the line
      {"shape", "round", {"color=red", "size=XL", "shape=round"}},
      {"COLOR", "", {"size=XL"}},
      {"shape", "", {"color=red", "size=XL"}},  // absent and empty: nothing changes
  };
  for (const Case& c : cases) {
    TWebStringList list;
    Fill(list, {"color=red", "size=XL"});
    list.SetValue(c.name, c.value);
    EXPECT_EQ(LinesOf(list), c.after) << c.name << "=" << c.value;
  }
}

// A missing line and a line with an empty value are treated alike: b is filled in place and c is
// appended, while a keeps 1.
TEST(WebList, SetDefaultValueOnlyFillsEmptyValues) {
  TWebValueList list;
  Fill(list, {"a=1", "b="});
  list.SetDefaultValue("a", "9");
  list.SetDefaultValue("b", "2");
  list.SetDefaultValue("c", "3");
  EXPECT_EQ(LinesOf(list), (Lines{"a=1", "b=2", "c=3"}));
}

TEST(WebList, SortedListStaysSortedBySetValueAndSetText) {
  TWebStringList list;
  list.SetSorted(true);
  list.SetText("pear=1\nApple=2\nfig=3");
  EXPECT_EQ(LinesOf(list), (Lines{"Apple=2", "fig=3", "pear=1"}));
  list.SetValue("banana", "4");
  // FIG replaces fig=3 and keeps its place, since case does not affect the order. With banana at
  // index 1, pear has moved from 2 to 3.
  list.SetValue("FIG", "5");
  EXPECT_EQ(LinesOf(list), (Lines{"Apple=2", "banana=4", "FIG=5", "pear=1"}));
  EXPECT_EQ(list.IndexOfName("PEAR"), 3);
  // Sorted by name, not by line: "a-b" comes after "a" although '-' < '='.
  list.SetText("a-b=1\na=2");
  EXPECT_EQ(LinesOf(list), (Lines{"a=2", "a-b=1"}));
  EXPECT_EQ(list.IndexOfName("a"), 0);
  // IndexOf compares the whole line, value included, but still ignores case.
  EXPECT_EQ(list.IndexOf("A-B=1"), 1);
}

// One table of names, loaded into a list of every lookup mode: all modes
// must find the same line for every query.
TEST(WebList, LookupModesAgree) {
  // The names are close to each other on purpose: color, colour and COLOR2 share a beginning, and
  // zeta is the start of zeta_1. The line =11 has an empty name, which the empty query meets.
  const Lines lines = {"Color=1", "colour=2", "COLOR2=3", "a=4",  "B=5", "b-c=6",
                       "b=7",  // same name as B: the first one wins everywhere
                       "Zeta=8",  "zeta_1=9", "x y=10",   "flag", "=11"};
  const char* queries[] = {"color", "COLOUR", "color2", "A",    "b",
                           "B-C",   "zeta",   "ZETA_1", "X Y",  "flag",
                           "",      "colr",   "zeta_2", "b=99", "Colour=x"};

  // Each function configures a list that is already filled, so switching a mode on must also sort
  // or hash the lines present.
  std::vector<std::pair<const char*, std::function<void(TWebStoreList&)>>> modes = {
      {"linear", [](TWebStoreList&) {}},
      {"sorted", [](TWebStoreList& l) { l.SetSorted(true); }},
      {"hashed", [](TWebStoreList& l) { l.SetStoreHashValue(true); }},
      {"hashed sorted by name",
       [](TWebStoreList& l) {
         l.SetStoreHashValue(true);
         l.SetSorted(true);
       }},
      {"hashed sorted by object",
       [](TWebStoreList& l) {
         // The hashes are stored before sorting starts, so the first sort already has its final
         // keys.
         l.SetSortByObject(true);
         l.SetStoreHashValue(true);
         l.SetSorted(true);
       }},
      {"hash switched on after sorting",
       [](TWebStoreList& l) {
         l.SetSortByObject(true);
         l.SetSorted(true);  // not searchable yet: objects are all 0
         // Storing the hashes changes the sort keys of a list that counts as sorted, so the lines
         // must be put in order again before a search can rely on them.
         l.SetStoreHashValue(true);
       }},
  };
  // This list is never configured and so answers by its original order, where B=5 comes before
  // b=7.
  TWebStoreList reference;
  Fill(reference, lines);
  for (auto& [modeName, configure] : modes) {
    TWebStoreList list;
    Fill(list, lines);
    configure(list);
    for (const char* query : queries) {
      const int expected = reference.IndexOfName(query);
      const int found = list.IndexOfName(query);
      // Stops the test here on a mismatch. Only whether a line was found is compared, because
      // sorting gives the same line another index; the text of the line is compared below.
      ASSERT_EQ(found < 0, expected < 0) << modeName << ": " << query;
      if (found >= 0) {
        EXPECT_EQ(list[found], reference[expected]) << modeName << ": " << query;
      }
      EXPECT_EQ(list.ValueOf(query), reference.ValueOf(query)) << modeName << ": " << query;
    }
  }
}

// The modes are set on the empty list, so each Add must hash the name, without its value, and
// insert the line at its sorted place.
TEST(WebList, HashedListsStoreSignedHashesAndSortByThem) {
  TWebStoreList list;
  list.SetStoreHashValue(true);
  list.SetSortByObject(true);
  list.SetSorted(true);
  for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"}) {
    const int index = list.Add(std::string(name) + "=x");
    // The reported index is where the new line now is.
    EXPECT_EQ(list[index], std::string(name) + "=x");
    EXPECT_EQ(list.Objects(index), static_cast<int32_t>(NameHash(name)));
  }
  for (int i = 1; i < list.Count(); ++i) {
    // The order is that of signed numbers: a hash of 0xFFFFFFFF counts as -1 and comes before 1.
    // The strict comparison also requires the seven hashes to differ.
    EXPECT_LT(static_cast<int32_t>(list.Objects(i - 1)), static_cast<int32_t>(list.Objects(i)));
  }
  // If no hash were negative, signed and unsigned order would be the same and the loop above would
  // prove nothing about the sign.
  bool sawNegative = false;
  for (int i = 0; i < list.Count(); ++i) sawNegative |= list.Objects(i) < 0;
  EXPECT_TRUE(sawNegative) << "pick names whose hashes cover both signs";
}

// Here the lines are ordered by objects that are not name hashes, so neither a search by name nor
// one by hash would be valid. The lookup must throw rather than report the name as absent. FAIL
// returns from the test, so the handler does not hide a missing exception.
TEST(WebList, SortedByObjectWithoutHashesRefusesLookup) {
  TWebStoreList list;
  Fill(list, {"a=1"});
  list.SetSortByObject(true);
  list.SetSorted(true);
  try {
    list.IndexOfName("a");
    FAIL() << "no exception";
  } catch (const TWebException& e) {
    EXPECT_EQ(std::string(e.what()), "\r\nTWebStoreList:Sorted by object!\r\n");
  }
}

// While sorting is disabled the list is marked sorted but holds m, c, x, a. A binary search for a
// would go wrong in that order, so lookups must not use one until SetDisableSort(false) has sorted
// the lines.
TEST(WebList, DisableSortDefersSortingButLookupsStayRight) {
  TWebStringList list;
  list.SetSorted(true);
  list.SetDisableSort(true);
  for (const char* line : {"m=1", "c=2", "x=3", "a=4"}) list.Add(line);
  EXPECT_EQ(LinesOf(list), (Lines{"m=1", "c=2", "x=3", "a=4"}));
  EXPECT_EQ(list.ValueOf("a"), "4");
  EXPECT_EQ(list.ValueOf("m"), "1");
  list.SetDisableSort(false);
  EXPECT_EQ(LinesOf(list), (Lines{"a=4", "c=2", "m=1", "x=3"}));
  EXPECT_EQ(list.IndexOfName("x"), 3);
}

// An item is one code character, a dash and the keyword, so --Minus gives the code - for Minus.
// Blanks before an item and empty items are skipped. An unknown keyword answers with the zero
// character.
TEST(WebList, KeywordTableAnswersCodesIgnoringCase) {
  TWebStoreList table;
  table.LoadKeywordTable("a-Alpha, b-beta,c-GAMMA,,--Minus,x-alpha");
  struct Case {
    const char* keyword;
    char code;
  };
  const Case cases[] = {
      {"alpha", 'a'},  // the first of two equal keywords wins
      {"BETA", 'b'},  {"Gamma", 'c'}, {"minus", '-'}, {"delta", '\0'}, {"", '\0'},
  };
  for (const Case& c : cases) EXPECT_EQ(table.KeywordCode(c.keyword), c.code) << c.keyword;
  // The five lines include both alpha items: the second is stored, though lookups never answer
  // with it.
  EXPECT_EQ(table.Count(), 5);
  // Loading switches on all three modes itself; the caller sets none of them.
  EXPECT_TRUE(table.StoreHashValue() && table.SortByObject() && table.Sorted());

  // Loading again replaces the table; a malformed item leaves it empty.
  table.LoadKeywordTable("q-Query");
  EXPECT_EQ(LinesOf(table), (Lines{"Query=q"}));
  // bBeta has no dash after its code. The well-formed a-Alpha in the same text must not stay
  // either, and the Query line of the previous table is gone as well.
  EXPECT_THROW(table.LoadKeywordTable("a-Alpha,bBeta"), TWebException);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.KeywordCode("alpha"), '\0');
}

TEST(WebList, ValueListKeyOperations) {
  struct DeleteCase {
    const char* names;
    Lines before;
    Lines after;
  };
  // With a star a name covers the plain key and its numbered ones: Item, Item1 and Item12, but not
  // ItemA. Without it only the exact key goes. A number must be positive and have no leading zero,
  // which spares Item0, Item01 and Item-1. Several names are separated by commas, with blanks and
  // case ignored.
  const DeleteCase deletes[] = {
      {"Item*", {"Item1=a", "Item12=b", "Item=c", "ItemA=d", "Other1=e"}, {"ItemA=d", "Other1=e"}},
      {"Item", {"Item1=a", "Item=c", "ItemA=d"}, {"Item1=a", "ItemA=d"}},
      {" item* , OTHER1", {"Item1=a", "ItemA=d", "Other1=e", "Other2=f"}, {"ItemA=d", "Other2=f"}},
      {"Item*",
       {"Item0=a", "Item01=b", "Item2=c", "Item-1=d"},
       {"Item0=a", "Item01=b", "Item-1=d"}},
      {"", {"a=1"}, {"a=1"}},
  };
  for (const DeleteCase& c : deletes) {
    TWebValueList list;
    Fill(list, c.before);
    list.DeleteKeys(c.names);
    EXPECT_EQ(LinesOf(list), c.after) << c.names;
  }

  struct CountCase {
    Lines lines;
    int count;
    int highest;
    bool noGaps;
  };
  // Only numbered keys count, so ItemX, Item and Item# are passed over while item5 counts despite
  // its case. In these rows there are no gaps exactly where count equals highest, as with 3 and 3,
  // or 0 and 0 for an empty list; 2 keys with highest 3 leave a hole.
  const CountCase counts[] = {
      {{"Item1=a", "Item2=b", "Item3=c"}, 3, 3, true},
      {{"Item1=a", "Item3=c"}, 2, 3, false},
      {{"Item2=a", "item5=b", "ItemX=c", "Item=3", "Item#=9"}, 2, 5, false},
      {{}, 0, 0, true},
  };
  for (const CountCase& c : counts) {
    TWebValueList list;
    Fill(list, c.lines);
    const TKeyCount counted = list.CountKeys("Item");
    EXPECT_EQ(counted.count, c.count);
    EXPECT_EQ(counted.highest, c.highest);
    EXPECT_EQ(counted.NoGaps(), c.noGaps);
  }
}

TEST(WebList, CrunchKeysRenumbersTheCountedFamilyAndMovesTheOthers) {
  // The first name in spec is the family that is counted. Its numbers in rising order receive 1,
  // 2, 3 and so on, so 1, 3, 4 maps 3 to 2 and 4 to 3, and every starred name is moved by that
  // same mapping. The count is written under the bare first name, as in Item=3.
  struct Case {
    const char* spec;
    Lines before;
    Lines after;  // compared as name -> value, order aside
  };
  const Case cases[] = {
      // Row 2 was removed: rows 3 and 4 move up, with their prices; the stale
      // Price2 of the removed row is overwritten and row 4's missing price
      // leaves no Price3 behind. Note does not move.
      {"Item*,Price*",
       {"Item1=a", "Item3=c", "Item4=d", "Price1=1", "Price2=stale", "Price3=3", "Note3=n"},
       {"Item1=a", "Item2=c", "Item3=d", "Price1=1", "Price2=3", "Note3=n", "Item=3"}},
      // A base without "*" is counted, but only Price moves.
      {"Item,Price*",
       {"Item1=a", "Item3=c", "Price1=1", "Price3=3"},
       {"Item1=a", "Item3=c", "Price1=1", "Price2=3", "Item=2"}},
      // No gaps: nothing moves, the count is still written.
      {"Item*,Price*",
       {"Item1=a", "Item2=b", "Price2=2"},
       {"Item1=a", "Item2=b", "Price2=2", "Item=2"}},
      // A far number must not walk every gap.
      {"Item*", {"Item999999999=z"}, {"Item1=z", "Item=1"}},
  };
  for (const Case& c : cases) {
    TWebValueList list;
    Fill(list, c.before);
    list.CrunchKeys(c.spec);
    TWebValueList expected;
    Fill(expected, c.after);
    // The loop below looks up only expected names, so this count is what catches a line left over,
    // such as an old Price3.
    EXPECT_EQ(list.Count(), expected.Count()) << c.spec << "\n" << list.Text();
    for (int i = 0; i < expected.Count(); ++i) {
      EXPECT_EQ(list.ValueOf(expected.NameAt(i)), expected.ValueAt(i))
          << c.spec << ": " << expected.NameAt(i) << "\n"
          << list.Text();
    }
  }
}

TEST(WebList, SummarizeKeysWritesHighestAndCount) {
  TWebValueList list;
  Fill(list, {"Item1=a", "Item4=b"});
  // The bare key receives the highest number and the # key the count: 1 and 4 give Item=4 and
  // Item#=2.
  list.SummarizeKeys("Item");
  EXPECT_EQ(list.ValueOf("Item"), "4");
  EXPECT_EQ(list.ValueOf("Item#"), "2");
  list.DeleteKeys("Item*");
  Fill(list, {"Item=4", "Item#=2", "Other=1"});
  // No numbered Item key exists now, so the old summary lines are deleted instead of being set to
  // 0.
  list.SummarizeKeys("Item");
  EXPECT_EQ(LinesOf(list), (Lines{"Other=1"}));
}

TEST(WebList, EditorDescriptions) {
  // Declared before the lists, so it is destroyed after them; they keep a plain pointer to it, as
  // Owner shows below.
  auto owner = MakeComponent<TComponent>();
  owner->SetName("HubInfo");
  TWebInfoOpenList open(owner.get(), "OpenApps");
  TWebStateList state(owner.get(), "Literals");
  TWebErrorsList errors(owner.get(), "Errors");
  TWebStatusList status(owner.get(), "Status");
  TWebValueList values;
  TWebStringList strings(nullptr, "Plain");

  // The caption joins the owner's name and the list's own. A state list shows its class name
  // instead, although it was given a name, and a list without an owner shows just its own name.
  EXPECT_EQ(open.EditorCaption(), "HubInfo.OpenApps");
  EXPECT_EQ(state.EditorCaption(), "TWebStateList");
  EXPECT_EQ(strings.EditorCaption(), "Plain");
  EXPECT_EQ(strings.ColumnCount(), 1);
  EXPECT_EQ(strings.ColumnHeader(), "Value");
  EXPECT_EQ(values.ColumnCount(), 2);
  EXPECT_EQ(values.ColumnHeader(), "Key=Value");
  EXPECT_EQ(errors.ColumnHeader(), "Error");
  EXPECT_FALSE(errors.ShowsHeaderLine());
  EXPECT_EQ(status.ColumnCount(), 9);
  EXPECT_EQ(status.ColumnHeader(),
            "#=Mode,Script,Handle,LastAvg,Calls,Running,Errors,Exceptions,Elapsed");
  EXPECT_EQ(status.Owner(), owner.get());
  EXPECT_TRUE(status.InheritsFrom(TWebValueList::StaticClass()));
  // An errors list is a plain list, not a list of values, unlike the status list checked above.
  EXPECT_TRUE(errors.InheritsFrom(TWebList::StaticClass()));
  EXPECT_FALSE(errors.InheritsFrom(TWebValueList::StaticClass()));
}

// Replace takes ownership and frees the list held before, so Current must be called again after
// each Replace; a pointer kept from earlier would dangle.
TEST(WebList, PendingListOwnsAtMostOneList) {
  TWebPendingList pending;
  EXPECT_EQ(pending.Current(), nullptr);
  auto first = std::make_unique<TWebList>();
  first->Add("one");
  pending.Replace(std::move(first));
  ASSERT_EQ(pending.Count(), 1);
  EXPECT_EQ((*pending.Current())[0], "one");
  auto second = std::make_unique<TWebList>();
  second->Add("two");
  pending.Replace(std::move(second));  // the first list is freed (the sanitizer build checks)
  ASSERT_EQ(pending.Count(), 1);
  EXPECT_EQ((*pending.Current())[0], "two");
  // Passing null empties the holder. Count is then 0, not 1 with a null entry.
  pending.Replace(nullptr);
  EXPECT_EQ(pending.Count(), 0);
}

TEST(WebList, NeutralListsAreEmptyAndOfTheirClass) {
  EXPECT_TRUE(EmptyWebList().Empty());
  EXPECT_TRUE(EmptyWebStringList().Empty());
  EXPECT_TRUE(EmptyWebStateList().Empty());
  EXPECT_EQ(EmptyWebList().ClassName(), "TWebList");
  EXPECT_EQ(EmptyWebStateList().ClassName(), "TWebStateList");
  // Both calls return the same object, so callers share one empty list.
  EXPECT_EQ(&EmptyWebList(), &EmptyWebList());
}

}  // namespace
}  // namespace tralvo

namespace tralvo {
namespace {

// Long unsorted lists answer from an index of first lines; every change of
// the list must show in the answers, exactly as a linear search gives them.
TEST(WebListNameIndex, AnswersLikeALinearSearchThroughEveryChange) {
  TWebStringList list;
  for (int i = 0; i < 100; ++i) list.Add("name" + std::to_string(i) + "=v" + std::to_string(i));
  list.Add("NAME7=second");  // a later line of a known name never wins
  // Reads the list afresh on each call and keeps nothing between calls, so it follows every change
  // made below.
  auto linear = [&list](std::string_view name) {
    for (int i = 0; i < list.Count(); ++i)
      if (SameText(list.NameAt(i), name)) return i;
    return -1;
  };
  // Asks for names at the front, middle and end, a repeated name, absent names and the empty name.
  // Repeating each lookup compares answers given both before and after the index is built.
  auto expectAgreement = [&](const char* step) {
    for (const char* name : {"name0", "NAME7", "name50", "name99", "name100", "nothing", ""})
      for (int repeat = 0; repeat < 3; ++repeat)  // the index is built on a later lookup
        EXPECT_EQ(list.IndexOfName(name), linear(name)) << step << ": " << name;
  };
  expectAgreement("filled");
  // Every later line moves up by one: name50 goes from index 50 to 49, so remembered positions are
  // all wrong.
  list.Delete(0);
  expectAgreement("first line deleted");
  // name99 now has an earlier line at index 0, which must win over its old line at index 99.
  list.Insert(0, "name99=moved up");
  expectAgreement("line inserted before the old one");
  list.SetString(5, "renamed=x");
  expectAgreement("line renamed");
  list.SetValue("name50", "");
  expectAgreement("line deleted by an empty value");
  // name100 was absent in all earlier rounds, so a remembered miss would show here.
  list.SetValue("name100", "new");
  expectAgreement("line appended by SetValue");
  // Sorting moves lines without adding or removing any, so an unchanged line count is no sign that
  // the index still holds.
  list.SetSorted(true);
  list.SetSorted(false);
  expectAgreement("sorted and unsorted again");
  // Every name must now give -1; an index that outlived the lines would still return positions.
  list.Clear();
  expectAgreement("cleared");
}

}  // namespace
}  // namespace tralvo
