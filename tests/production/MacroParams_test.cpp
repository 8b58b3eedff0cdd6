/*
 * Checks how macro parameters are split at a delimiter and how layout is removed from macro text.
 * The split tables share one rule: a delimiter inside a nested "%=...=%" does not count. When no
 * delimiter is found, the first piece is the whole text, the rest is empty and found is false.
 */
#include "production/MacroParams.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

// The delimiter is a string so that both split tests can use the type; the single-character test
// passes only its first character.
struct SplitCase {
  std::string text;
  std::string delimiter;
  std::string first;
  std::string rest;
  bool found;
};

void ExpectSplit(const SplitCase& c, const TMacroParamSplit& split) {
  EXPECT_EQ(split.first, c.first) << c.text;
  EXPECT_EQ(split.rest, c.rest) << c.text;
  EXPECT_EQ(split.found, c.found) << c.text;
}

TEST(SplitMacroParam, SplitsOutsideNestedMacros) {
  // In "x%=a|%=b|c=%=%|y" two macros open and both must close before a "|" counts, so only the
  // last one splits. A NUL ends the search, yet the first piece still keeps all 4 bytes.
  const SplitCase cases[] = {
      {"a|b|c", "|", "a", "b|c", true},
      {"abc", "|", "abc", "", false},
      {"%=a|b=%|c", "|", "%=a|b=%", "c", true},
      {"x%=a|%=b|c=%=%|y", "|", "x%=a|%=b|c=%=%", "y", true},
      {"|a", "|", "", "a", true},
      {"a|", "|", "a", "", true},
      {"", "|", "", "", false},
      // An open macro hides every later delimiter.
      {"%=a|b", "|", "%=a|b", "", false},
      // "%=%" opens nothing.
      {"a%=%|b", "|", "a%=%", "b", true},
      // No comment lines or controlled tags in parameters.
      {"a\r\n//|b", "|", "a\r\n//", "b", true},
      {"%=<x=%|y", "|", "%=<x=%", "y", true},
      {std::string("a\0|b", 4), "|", std::string("a\0|b", 4), "", false},
      {"a,b", ",", "a", "b", true},
      {"a=b", "=", "a", "b", true},
  };
  for (const SplitCase& c : cases) ExpectSplit(c, SplitMacroParam(c.text, c.delimiter[0]));
}

TEST(SplitMacroParamAt, SplitsAtAStringIgnoringCase) {
  // The leftmost match wins, so "a|||b" leaves "|b" as the rest. An empty delimiter is never
  // found.
  const SplitCase cases[] = {
      {"yes||no", "||", "yes", "no", true},
      {"a|b||c", "||", "a|b", "c", true},
      {"%=IF|x|a||b=%||c", "||", "%=IF|x|a||b=%", "c", true},
      {"a|||b", "||", "a", "|b", true},
      // The first character exactly, the rest ignoring case.
      {"aXyb", "XY", "a", "b", true},
      {"axYb", "XY", "axYb", "", false},
      {"a|", "||", "a|", "", false},
      {"no delimiter", "||", "no delimiter", "", false},
      {"a||b", "", "a||b", "", false},
  };
  for (const SplitCase& c : cases) ExpectSplit(c, SplitMacroParamAt(c.text, c.delimiter));
}

TEST(SplitMacroParam3, TakesTwoPieces) {
  struct Case {
    std::string text;
    std::string first, second, rest;
    bool found, secondFound;
  };
  // With one delimiter, as in "a|b", the remaining text goes to rest and second stays empty. The
  // secondFound flag tells this apart from "||", where second is empty but was delimited.
  const Case cases[] = {
      {"a|b|c|d", "a", "b", "c|d", true, true},
      {"a|b", "a", "", "b", true, false},
      {"a", "a", "", "", false, false},
      {"%=x|y=%|%=z|w=%|r", "%=x|y=%", "%=z|w=%", "r", true, true},
      {"||", "", "", "", true, true},
  };
  for (const Case& c : cases) {
    const TMacroParamSplit3 split = SplitMacroParam3(c.text, '|');
    EXPECT_EQ(split.first, c.first) << c.text;
    EXPECT_EQ(split.second, c.second) << c.text;
    EXPECT_EQ(split.rest, c.rest) << c.text;
    EXPECT_EQ(split.found, c.found) << c.text;
    EXPECT_EQ(split.secondFound, c.secondFound) << c.text;
  }
}

TEST(CompactMacroText, RemovesLayoutOnly) {
  struct Case {
    std::string text;
    std::string compact;
  };
  // Line breaks vanish, and the indentation of a following line becomes one space if text comes
  // after it. Comment and blank lines go together with their indentation, so "a", an indented note
  // and an indented "b" give "a b". The first line is exempt: its leading spaces and even a
  // leading "//" stay.
  const Case cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"IF|x\r\n  |yes", "IF|x |yes"},
      {"a\r\nb", "ab"},
      {"a\nb\rc", "abc"},
      {"a\r\n\tb", "a b"},
      {"a\r\n   // note\r\n   b", "a b"},
      {"a\r\n//note\r\nb", "ab"},
      {"a\r\n   \r\n  b", "a b"},
      {"  lead\r\n", "  lead"},
      {"a\r\n  ", "a"},
      {"a //b\r\nc", "a //bc"},
      {"//first line stays\r\nx", "//first line staysx"},
      {"JUMP|home|\r\n    <b>Home</b>\r\n    // the link\r\n", "JUMP|home| <b>Home</b>"},
  };
  for (const Case& c : cases) {
    // The function changes its argument in place, so it works on a copy and the original text
    // remains for the failure message.
    std::string text = c.text;
    CompactMacroText(text);
    EXPECT_EQ(text, c.compact) << c.text;
  }
}

}  // namespace
}  // namespace tralvo
