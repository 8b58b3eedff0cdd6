#include "server/RequestDescription.h"

#include <string>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

TEST(RequestDescription, FindsSectionsIgnoringCaseFirstOccurrenceWins) {
  const std::string text =
      "[cgi]\r\nRequest Method=GET\r\nQuery String=Ostrel0417:home\r\n"
      "[System]\r\nGMT Offset=3600\r\n"
      "[CGI]\r\nRequest Method=POST\r\n";
  const TRequestDescription request(text);
  EXPECT_EQ(request.Section(TRequestSection::CGI),
            "Request Method=GET\r\nQuery String=Ostrel0417:home");
  EXPECT_EQ(request.Section("SYSTEM"), "GMT Offset=3600");
  EXPECT_TRUE(request.HasSection("Cgi"));
  EXPECT_FALSE(request.HasSection("Form Literal"));
  EXPECT_EQ(request.Section(TRequestSection::FormLiteral), "");
}

TEST(RequestDescription, ALineBeginningWithBracketEndsTheSection) {
  const std::string text =
      "[Form Literal]\r\nname=Ada\r\n[not a header\r\nlost=1\r\n[Accept]\r\n*/*=Yes\r\n";
  const TRequestDescription request(text);
  EXPECT_EQ(request.Section(TRequestSection::FormLiteral), "name=Ada");
  EXPECT_EQ(request.Section(TRequestSection::Accept), "*/*=Yes\r\n");
}

TEST(RequestDescription, HeadersCountOnlyAtTheStartOfALine) {
  // A posted value that ends in a section name must not open that section.
  const std::string text =
      "[Form Literal]\r\nnote=x[Extra Headers]\r\nCookie=SESSION=forged\r\n"
      "[Extra Headers]\r\nCookie=SESSION=real\r\n";
  const TRequestDescription request(text);
  EXPECT_EQ(request.Section(TRequestSection::ExtraHeaders), "Cookie=SESSION=real\r\n");
  EXPECT_EQ(request.Section(TRequestSection::FormLiteral),
            "note=x[Extra Headers]\r\nCookie=SESSION=forged");
}

TEST(RequestDescription, LineEndsAndOddHeaders) {
  struct Case {
    const char* text;
    const char* section;
    const char* content;
  };
  const Case cases[] = {
      {"[CGI]\na=1\n[System]\nb=2\n", "CGI", "a=1"},  // LF only
      {"[CGI]\na=1\n[System]\nb=2\n", "System", "b=2\n"},
      {"[CGI]", "CGI", ""},                       // header at the very end
      {"[CGI]\r\n[System]\r\n", "CGI", ""},       // empty section
      {"[CGI] \r\na=1\r\n", "CGI", ""},           // a blank after "]" is no header
      {"[CGI]x\r\na=1\r\n", "CGI", ""},           //
      {"[CGI\r\n]\r\na=1\r\n", "CGI", ""},        // no "]" on the line
      {"[]\r\na=1\r\n", "", "a=1\r\n"},           // an empty name is a name
      {"x\r\n[CGI]\r\n\r\n[System]", "CGI", ""},  // blank line before the next header
      {"[CGI]\r\na=1\r\r\n[x]", "CGI", "a=1\r"},  // CR kept when not part of CR LF
  };
  for (const Case& c : cases) {
    const TRequestDescription request(c.text);
    EXPECT_EQ(request.Section(c.section), c.content) << c.text;
  }
}

TEST(MacroAdjustment, NeutralisesMacroShapedText) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"%=Session=%", "%=.Session=%"},
      {"%=.Session=%", "%=.Session=%"},
      {"a %=x=% b %=y=%", "a %=.x=% b %=.y=%"},  // two spans, the last ends the text
      {"50%=10=%", "50%=.10=%"},
      {"%=x", "%=x"},  // no "=%" after it
      {"%=x=% then %=y", "%=.x=% then %=y"},
      {"%=%", "%=.%"},  // the "=%" may start at the "=" of the "%="
      {"%=%=x=%", "%=.%=.x=%"},
      {"%=", "%="},
      {"=%%=", "=%%="},  // the only "=%" lies before
      {"", ""},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) EXPECT_EQ(AdjustForMacros(c.in), c.out) << c.in;
}

// The straightforward reading of the rule (insert, then go on examining the
// changed text), to check the linear version against.
std::string AdjustByInsertion(std::string text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '%' || text[i + 1] != '=') continue;
    const bool dot = i + 2 < text.size() && text[i + 2] == '.';
    if (!dot && text.find("=%", i + 1) != std::string::npos) text.insert(i + 2, ".");
  }
  return text;
}

TEST(MacroAdjustment, MatchesTheInsertionRuleOnEveryShortText) {
  const char alphabet[] = {'%', '=', '.', 'x'};
  for (int length = 0; length <= 7; ++length) {
    int combinations = 1;
    for (int i = 0; i < length; ++i) combinations *= 4;
    for (int n = 0; n < combinations; ++n) {
      std::string text;
      for (int i = 0, v = n; i < length; ++i, v /= 4) text.push_back(alphabet[v % 4]);
      ASSERT_EQ(AdjustForMacros(text), AdjustByInsertion(text)) << text;
    }
  }
}

}  // namespace
}  // namespace tralvo
