/*
 * Pins down how the tokenizer cuts a text into plain text, comments, bad markers, macros and
 * controlled tags. Most tests are tables run through TokensOf, which compares kind and text of the
 * whole sequence; the others step the tokenizer by hand to see depth, error position and spans.
 * "%=" opens a macro and "=%" closes it, and a nested macro stays unexpanded in the body of the
 * outer one. Large inputs at the end check that nesting and looking ahead stay affordable.
 */
#include "production/ZnParser.h"

#include <string>

#include <gtest/gtest.h>

#include "TokenTestHelpers.h"

namespace tralvo {
namespace {

using test::Tokens;
using test::TokensOf;

// These numbers must equal the TznTokenKind values, because TokensOf casts the kind to int before
// the comparison.
constexpr int kText = 1;
constexpr int kComment = 2;
constexpr int kBad = 3;
constexpr int kMacro = 4;
constexpr int kTag = 6;

struct Case {
  std::string text;
  Tokens tokens;
};

// Taking the array by reference lets N be deduced, so a table can grow without a count to
// maintain. The kind 0 in the message is a filler; the Token is built only to print the text with
// its line ends escaped.
template <size_t N>
void ExpectTokens(const Case (&cases)[N], bool comments) {
  for (const Case& c : cases)
    EXPECT_EQ(TokensOf(c.text, comments), c.tokens) << "text: " << test::Token{0, c.text};
}

TEST(TznSimpleMacroParser, MacrosAndText) {
  // Only the outermost macro becomes a token. In "%=a|%=b|c=%|d=%" the second "%=" raises the
  // depth to 2, the first "=%" lowers it to 1 and the last to 0, so the body is "a|%=b|c=%|d" with
  // its inner markers intact.
  const Case cases[] = {
      {"", {}},
      {"plain <b>html</b> a=b 100% done", {{kText, "plain <b>html</b> a=b 100% done"}}},
      {"a %=x=% b", {{kText, "a "}, {kMacro, "x"}, {kText, " b"}}},
      {"%=x=%%=y=%", {{kMacro, "x"}, {kMacro, "y"}}},
      {"%==%", {{kMacro, ""}}},
      {"%=.Session=%", {{kMacro, ".Session"}}},
      {"%=<>=%", {{kMacro, "<>"}}},
      {"%=a|%=b|c=%|d=%", {{kMacro, "a|%=b|c=%|d"}}},
      {"%=x|\r\n  y=%\r\n", {{kMacro, "x|\r\n  y"}, {kText, "\r\n"}}},
      // Outside a macro "=%" is text.
      {"a=%b", {{kText, "a=%b"}}},
      {"x=%=y=%", {{kText, "x="}, {kMacro, "y"}}},
      // "=%=%": the first "=%" closes.
      {"%=x=%=%", {{kMacro, "x"}, {kText, "=%"}}},
      // "=%=" before a complete macro with a body: the macro nests.
      {"%=SET|a=%=V=%=%", {{kMacro, "SET|a=%=V=%"}}},
      // ... before a blank body or an unclosed one: the "=%" closes.
      {"%=a=%= =%", {{kMacro, "a"}, {kText, "= =%"}}},
      {"%=a=%=b", {{kMacro, "a"}, {kText, "=b"}}},
  };
  ExpectTokens(cases, false);
}

TEST(TznSimpleMacroParser, UnclosedMacrosAndBadMarkers) {
  // An open outer macro also swallows complete ones: in "a%=b %=c=% d" the macro c is not
  // reported, because the marker before b is never closed. A bad marker outside a macro takes the
  // text after it along, as in "%=% y ", while one inside a macro spoils that macro up to its
  // closing marker, as in "%=a%=%b=%".
  const Case cases[] = {
      // The rest of a text with an open macro is literal, from its marker on.
      {"abc%=x", {{kText, "abc"}, {kText, "%=x"}}},
      {"a%=b %=c=% d", {{kText, "a"}, {kText, "%=b %=c=% d"}}},
      {"a%=", {{kText, "a"}, {kText, "%="}}},
      {"%=%", {{kBad, "%=%"}}},
      {"x %=% y %=m=%", {{kText, "x "}, {kBad, "%=% y "}, {kMacro, "m"}}},
      {"%=a%=%b=%c", {{kBad, "%=a%=%b=%"}, {kText, "c"}}},
      {"%=%=x=%", {{kBad, "%="}, {kMacro, "x"}}},
  };
  ExpectTokens(cases, false);
}

TEST(TznSimpleMacroParser, ControlledTags) {
  // A tag runs to the end of its line, and that line end is dropped from the output, whether it is
  // "\n", "\r\n" or "\n\r". The line end before the tag stays in the preceding text. "%=<>" is a
  // tag here, but "%=<>=%" in the first table is a macro.
  const Case cases[] = {
      {"x\r\n%=<INPUT type=checkbox name=agree>\r\ny",
       {{kText, "x\r\n"}, {kTag, "<INPUT type=checkbox name=agree>"}, {kText, "y"}}},
      {"%=<SELECT name=s>", {{kTag, "<SELECT name=s>"}}},
      // Markers after the tag stay in it, to be expanded with it.
      {"%=<OPTION value=a>%=x=%\nz", {{kTag, "<OPTION value=a>%=x=%"}, {kText, "z"}}},
      {"a\n\r%=<B>\n\rc", {{kText, "a\n\r"}, {kTag, "<B>"}, {kText, "c"}}},
      {"%=<>\r\n", {{kTag, "<>"}}},
      // Only directly after the opening marker.
      {"%= <b>=%", {{kMacro, " <b>"}}},
  };
  ExpectTokens(cases, false);
}

TEST(TznSimpleMacroParser, CommentLines) {
  // A comment needs "//" in the first column, at the start of the text or right after a line end;
  // following a macro on the same line is not enough. The token includes its line end, and "\n\r"
  // counts as one. Inside a macro body the comment hides its "=%", so the macro closes only on the
  // next line.
  const Case cases[] = {
      {"//c\r\nx", {{kComment, "//c\r\n"}, {kText, "x"}}},
      {"a\r\n//c\r\nb", {{kText, "a\r\n"}, {kComment, "//c\r\n"}, {kText, "b"}}},
      {"a\n//c\n\rb", {{kText, "a\n"}, {kComment, "//c\n\r"}, {kText, "b"}}},
      {"//c", {{kComment, "//c"}}},
      {"//\r\n//\r\n", {{kComment, "//\r\n"}, {kComment, "//\r\n"}}},
      // Indented, or not in the first column: text.
      {"a\r\n  //c\r\nb", {{kText, "a\r\n  //c\r\nb"}}},
      {"a//b", {{kText, "a//b"}}},
      {"%=x=%//y", {{kMacro, "x"}, {kText, "//y"}}},
      // The end of an HTML comment written as a script comment survives.
      {"//-->\r\n", {{kText, "//-->\r\n"}}},
      {"//<!-- x -->\n", {{kComment, "//<!-- x -->\n"}}},
      // In a body the line stays, but its markers do not count.
      {"%=IF|x\r\n// =% note\r\ny=%", {{kMacro, "IF|x\r\n// =% note\r\ny"}}},
      {"%=%\r\n//c", {{kBad, "%=%\r\n"}, {kComment, "//c"}}},
      {"a\r\n%=x=%\r\n//c\r\n",
       {{kText, "a\r\n"}, {kMacro, "x"}, {kText, "\r\n"}, {kComment, "//c\r\n"}}},
  };
  ExpectTokens(cases, true);
}

TEST(TznSimpleMacroParser, CommentsOffKeepSlashLines) {
  EXPECT_EQ(TokensOf("//c\r\nx", false), (Tokens{{kText, "//c\r\nx"}}));
}

TEST(TznSimpleMacroParser, NulEndsTheText) {
  // The lengths are given because a string built from the bare literal would stop at the NUL. In
  // the second row the closing marker lies behind the NUL, so the macro counts as open and its
  // text is literal.
  const Case cases[] = {
      {std::string("a\0%=b=%", 7), {{kText, "a"}}},
      {std::string("%=a\0=%", 6), {{kText, "%=a"}}},
      {std::string("\0abc", 4), {}},
  };
  ExpectTokens(cases, false);
}

TEST(TznSimpleMacroParser, DepthAndErrorPositionOfOpenMacros) {
  TznSimpleMacroParser parser("ab%=x %=y");
  parser.NextToken();
  EXPECT_EQ(parser.Depth(), 0);
  EXPECT_EQ(parser.ErrorPosition(), 0u);
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkText);
  EXPECT_EQ(parser.Token(), "%=x %=y");
  EXPECT_EQ(parser.Depth(), 2);
  // The position is just behind the outermost open marker: that "%=" starts at index 2, so the
  // result is 4, although a second marker opens at index 6. The bad marker below starts at 3 and
  // gives 5.
  EXPECT_EQ(parser.ErrorPosition(), 4u);
  EXPECT_EQ(parser.NextToken(), TznTokenKind::tkEnd);
  EXPECT_EQ(parser.Depth(), 0);

  parser.SetText("ok %=% x");
  parser.NextToken();
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkBadMarker);
  EXPECT_EQ(parser.ErrorPosition(), 5u);
}

TEST(TznSimpleMacroParser, SpansCoverTheTextWithoutGaps) {
  // One text mixes comment, tag, nested macro, bad marker and open macro. Spans also cover what
  // the token text leaves out, such as macro markers and the line end after a tag, so each must
  // begin where the last one ended.
  const std::string text = "a\r\n//c\r\n%=<INPUT>\r\n%=m|%=n=%=%%=%x\r\n%=open";
  TznSimpleMacroParser parser(text, true);
  size_t expected = 0;
  while (parser.NextToken() != TznTokenKind::tkEnd) {
    EXPECT_EQ(parser.SpanStart(), expected);
    // An empty span would mean that the tokenizer made no progress, and a loop like this one might
    // never end.
    EXPECT_GT(parser.SpanEnd(), parser.SpanStart());
    expected = parser.SpanEnd();
  }
  EXPECT_EQ(expected, text.size());
}

TEST(TznSimpleMacroParser, DeepNestingNeedsNoStack) {
  // With one recursive call per level this depth could exhaust the call stack, so the levels have
  // to be counted instead.
  const int levels = 100000;
  std::string text;
  for (int i = 0; i < levels; ++i) text += "%=x ";
  for (int i = 0; i < levels; ++i) text += "=%";
  TznSimpleMacroParser parser(text);
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkMacro);
  // Dropping two characters at each end leaves the body without the outermost markers.
  EXPECT_EQ(parser.Token(), std::string_view(text).substr(2, text.size() - 4));
  EXPECT_EQ(parser.NextToken(), TznTokenKind::tkEnd);

  // Now 100000 openings face 99999 closings, so the depth is 1 and the whole text comes back as
  // one literal token.
  text.resize(text.size() - 2);  // one level left open
  parser.SetText(text);
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkText);
  EXPECT_EQ(parser.Token().size(), text.size());
  EXPECT_EQ(parser.Depth(), 1);
}

TEST(TznSimpleMacroParser, LongLineWithoutLineEnd) {
  std::string text(10 << 20, 'x');
  text[0] = '/';
  text[1] = '/';
  // Five characters replace five, so the size stays 10 MiB. With no line end anywhere, the comment
  // must swallow this macro too.
  text.replace(5 << 20, 5, "%=m=%");
  TznSimpleMacroParser parser(text, true);
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkComment);
  EXPECT_EQ(parser.Token().size(), text.size());

  // The text now begins with "x/", which is no comment, so the macro in the middle counts again
  // and splits the text at 5 MiB.
  text[0] = 'x';
  parser.SetText(text);
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkText);
  EXPECT_EQ(parser.Token().size(), size_t{5} << 20);
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkMacro);
  EXPECT_EQ(parser.Token(), "m");
  ASSERT_EQ(parser.NextToken(), TznTokenKind::tkText);
  EXPECT_EQ(parser.NextToken(), TznTokenKind::tkEnd);
}

// Every "=%= " looks ahead over the whole rest of the text and finds no
// end; the tokenizer must stay linear and still answer the same.
TEST(TznSimpleMacroParser, HostileLookAheadStaysLinear) {
  const int units = 300000;
  std::string text;
  // Each unit has 7 characters, so the text is 2.1 million long. Scanning the rest afresh for
  // every unit would take about 3 * 10^11 steps.
  for (int i = 0; i < units; ++i) text += "%=a=%= ";
  TznSimpleMacroParser parser(text);
  int macros = 0;
  while (parser.NextToken() != TznTokenKind::tkEnd) {
    if (parser.Kind() == TznTokenKind::tkMacro) {
      EXPECT_EQ(parser.Token(), "a");
      ++macros;
    } else {
      ASSERT_EQ(parser.Token(), "= ");
    }
  }
  EXPECT_EQ(macros, units);
}

TEST(TznSimpleMacroParser, BinaryBytesAreText) {
  std::string text;
  // NUL is left out because it would end the text. A macro token would lose its markers, so the
  // joined text equals the input only if nothing was taken for one.
  for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
  Tokens tokens = TokensOf(text, true);
  std::string joined;
  for (const auto& token : tokens) joined += token.text;
  EXPECT_EQ(joined, text);  // "%&" and "=>" are not markers
}

}  // namespace
}  // namespace tralvo
