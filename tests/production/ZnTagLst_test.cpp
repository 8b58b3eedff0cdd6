/*
 * Checks a parser that takes one HTML tag apart, lets its attributes be changed and writes it back
 * with uniform quoting. Parsing yields the tag name, the attributes in order and the tail behind
 * the closing bracket. Names are found whatever their case but are written back as they were
 * spelled.
 */
#include "production/ZnTagLst.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(TznTagList, ReadsQuotedUnquotedAndValuelessAttributes) {
  TznTagList tag("<INPUT TYPE=\"checkbox\" NAME=agree value = \"a b\" CHECKED>I agree");
  EXPECT_EQ(tag.TagName(), "<INPUT");
  // The tag name counts as an entry, followed by four attributes.
  EXPECT_EQ(tag.Count(), 5);
  EXPECT_EQ(tag.Value("type"), "checkbox");  // quotes without a blank go
  EXPECT_EQ(tag.Value("Name"), "agree");
  EXPECT_EQ(tag.Value("VALUE"), "\"a b\"");  // kept: the value holds a blank
  EXPECT_EQ(tag.UnquotedValue("value"), "a b");
  EXPECT_TRUE(tag.HasWord("checked"));
  // A word is an attribute without a value, so neither "name", which has one, nor the tag name
  // itself qualifies.
  EXPECT_FALSE(tag.HasWord("name"));
  EXPECT_FALSE(tag.HasWord("<input"));
  EXPECT_EQ(tag.Value("missing"), "");
  EXPECT_EQ(tag.Tail(), "I agree");
  EXPECT_TRUE(tag.Closed());
}

TEST(TznTagList, FindsTheEndOfTheTag) {
  struct Case {
    std::string text;
    std::string value;  // of "value"
    std::string tail;
    bool closed;
  };
  // A ">" inside closed quotes belongs to the value, as in "a>b". Without any ">" the tag is not
  // closed and its tail is empty; after the first one that counts, the rest is tail, even a second
  // ">".
  const Case cases[] = {
      {"<OPTION value=x>Label %=y=%", "x", "Label %=y=%", true},
      {"<OPTION value=\"a>b\">t", "a>b", "t", true},
      {"<OPTION value='a b'>t", "'a b'", "t", true},
      // A quote left open: the first ">" ends the tag.
      {"<INPUT value=\"abc>rest", "\"abc", "rest", true},
      {"<INPUT value=x", "x", "", false},
      {"<INPUT value=x>>", "x", ">", true},
  };
  for (const Case& c : cases) {
    TznTagList tag(c.text);
    EXPECT_EQ(tag.Value("value"), c.value) << c.text;
    EXPECT_EQ(tag.Tail(), c.tail) << c.text;
    EXPECT_EQ(tag.Closed(), c.closed) << c.text;
  }
}

TEST(TznTagList, RebuildsControlledTags) {
  struct Case {
    std::string text;
    std::string setName, setValue, added;
    std::string rebuilt;
  };
  // Setting a known name replaces the value in its place, a new name goes to the end, and the
  // added word follows last but before a closing "/". Quotes are left off "checkbox" but put
  // around "a-b", a value with a blank and an empty one. An unclosed tag gains its ">".
  const Case cases[] = {
      {"<INPUT TYPE=\"checkbox\" NAME=agree>", "Value", "Yes", "Checked",
       "<INPUT TYPE=checkbox NAME=agree Value=Yes Checked>"},
      {"<INPUT type=checkbox name=x value=\"no\">tail", "VALUE", "Yes", "",
       "<INPUT type=checkbox name=x value=Yes>tail"},
      {"<OPTION value=\"New York\">NY", "", "", "Selected",
       "<OPTION value=\"New York\" Selected>NY"},
      {"<INPUT   type=radio    value=a-b>", "", "", "", "<INPUT type=radio value=\"a-b\">"},
      {"<INPUT value=\"\">", "", "", "", "<INPUT value=\"\">"},
      {"<input type=checkbox name=x />", "", "", "Checked",
       "<input type=checkbox name=x Checked />"},
      {"<INPUT value='say \"hi\"'>", "", "", "", "<INPUT value='say \"hi\"'>"},
      {"<INPUT value='x\"y'>", "", "", "", "<INPUT value=\"x&quot;y\">"},
      {"<FORM action=\"'a'\">", "", "", "", "<FORM action=\"'a'\">"},
      {"<INPUT name=x", "", "", "", "<INPUT name=x>"},
      {"<INPUT =x>", "", "", "", "<INPUT = x>"},
      {"<SELECT NAME=s MULTIPLE>", "", "", "", "<SELECT NAME=s MULTIPLE>"},
  };
  for (const Case& c : cases) {
    TznTagList tag(c.text);
    // An empty setName means that the row changes no attribute.
    if (!c.setName.empty()) tag.SetValue(c.setName, c.setValue);
    tag.SetAdded(c.added);
    EXPECT_EQ(tag.Text(), c.rebuilt) << c.text;
  }
}

TEST(TznTagList, ParseStartsOver) {
  TznTagList tag("<INPUT name=a>x");
  tag.Parse("<OPTION>");
  EXPECT_EQ(tag.TagName(), "<OPTION");
  // Only the tag name is left; the attribute and the tail of the first text must be gone.
  EXPECT_EQ(tag.Count(), 1);
  EXPECT_EQ(tag.Tail(), "");
}

}  // namespace
}  // namespace tralvo
