/*
 * Renders small templates through a loaded application and compares the text left in the response
 * buffer. SetUp writes the chunk file and configuration, loads the application from them and binds
 * a session holding two form literals. Render then opens the response anew, sends the text through
 * SendText and returns the body. Settings and handlers put on app_ last for the rest of one test,
 * so later renders in that test see them, while the next test starts with a new fixture.
 */
#include <string>

#include "production/EngineFixture.h"
#include "production/ZnParserPool.h"

namespace tralvo::test {
namespace {

class ExpansionTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // chSelf contains a reference to itself, so expanding it can end only at the depth limit.
    WriteChunks(
        "<h1>-Chunk:chHello</h1>\r\nHello %=Name=%!\r\n"
        "<h1>-Chunk:chSelf</h1>\r\nme %=chSelf=%\r\n");
    // Three macros are special: loop calls itself once per level, twice calls itself two times per
    // level, and Priced carries a "|$=7" tail that must not reach the page.
    WriteConfig("",
                "Greeting=<b>Hi</b> "
                "%=Name=%\r\nloop=%=loop=%\r\ntwice=%=twice=%%=twice=%\r\nPriced=cheap|$=7\r\n");
    // The chunk file and configuration must exist before Load, whose Update reads the
    // configuration. Request comes last because it uses the server and application objects that
    // Load creates.
    Load();
    Request(3, "Name=Ada\r\ncolor=blue\r\n");
  }
};

struct RenderCase {
  const char* what;
  // A std::string with an explicit length can hold a NUL inside the text: "before\0after" is 6 + 1
  // + 5 = 12 bytes, and a plain literal would be cut after "before".
  std::string text;
  std::string expected;
};

TEST_F(ExpansionTest, TemplatesExpandAsWritten) {
  // Only agree gets a checked value. The name other stays unset, and the cases below expect it to
  // read as "No" and to leave its check box unmarked.
  app_->GetWebSession()->Checked()->SetValue("agree", "Yes");
  // A macro's result is expanded again: Greeting yields "<b>Hi</b> %=Name=%", which becomes
  // "<b>Hi</b> Ada". With the dot escape the markers are written literally and only the inside is
  // expanded, so "%=.%=Name=%=%" gives "%=Ada=%". Controlled tags at the start of a line also take
  // the line end with them, which is why the following text is joined on.
  const RenderCase cases[] = {
      {"literal text stays", "plain <p>text</p>\r\n", "plain <p>text</p>\r\n"},
      {"session literal", "Hi %=Name=%.", "Hi Ada."},
      {"application macro, expanded again", "%=Greeting=%", "<b>Hi</b> Ada"},
      {"macro cost is cut off", "%=Priced=%", "cheap"},
      {"chunk", "%=chHello=%", "Hello Ada!\r\n"},
      {"unknown macro writes nothing", "a %=x=% b", "a  b"},
      {"unknown macro with parameters is silent", "a %=x|1=% b", "a  b"},
      {"dot escape writes the macro text", "%=.Session=%", "%=Session=%"},
      {"dot escape expands its rest", "%=.%=Name=%=%", "%=Ada=%"},
      {"<> escape", "%=<>=%", "%="},
      {"empty macro at a line end joins the lines", "a%==%\r\n%=Name=%", "aAda"},
      {"unclosed macro at the end is literal", "a %=Name b", "a %=Name b"},
      {"nested split keeps the inner macro whole", "%=split|%=a|b=%|c=%", "[%=a|b=%][c]"},
      {"comment line goes with its line end", "// note\r\nkept\r\n", "kept\r\n"},
      {"indented comment stays", "  // note\r\n", "  // note\r\n"},
      {"end of an HTML comment survives", "//-->\r\n", "//-->\r\n"},
      {"comment with both markers goes", "// <!-- x -->\r\nok", "ok"},
      {"check box of a checked name", "%=<INPUT TYPE=checkbox NAME=agree> I agree\r\nnext",
       "<INPUT TYPE=checkbox NAME=agree Value=Yes Checked> I agreenext"},
      {"check box not checked", "%=<INPUT TYPE=checkbox NAME=other>\r\n",
       "<INPUT TYPE=checkbox NAME=other Value=Yes>"},
      {"radio of the literal's value", "%=<INPUT TYPE=radio NAME=color VALUE=\"blue\">\r\n",
       "<INPUT TYPE=radio NAME=color VALUE=blue Checked>"},
      {"select and options",
       "%=<SELECT NAME=color>\r\n%=<OPTION VALUE=red>Red\r\n"
       "%=<OPTION VALUE=blue>Blue\r\n",
       "<SELECT NAME=color><OPTION VALUE=red>Red<OPTION VALUE=blue Selected>Blue"},
      {"unknown controlled tag writes nothing", "%=<TABLE>\r\nafter", "after"},
      {"checked reference kind", "%=Checked.agree=%/%=Checked.other=%", "Yes/No"},
      {"application default", "%=AppDefault.HomePage=%", "HOME"},
      {"a NUL ends the text", std::string("before\0after", 12), "before"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Render(c.text), c.expected) << c.what;
}

TEST_F(ExpansionTest, UnknownMacroNoteOnlyWithMacroErrorShow) {
  app_->SetMacroErrorShow(true);
  EXPECT_EQ(Render("a %=x=% b"), "a ***[x] not recognized *** b");
  bool asked = false;
  // The error switch is still on here, so the note can vanish only because the handler sets
  // handled to true. The macro itself still writes nothing, leaving the two spaces around it.
  app_->OnMacroNotFound.Bind(
      [&](TComponent*, bool& handled, const std::string& name, const std::string&) {
        asked = name == "x";
        handled = true;
      });
  EXPECT_EQ(Render("a %=x=% b"), "a  b") << "a handler that handles it silences the note";
  EXPECT_TRUE(asked);
}

TEST_F(ExpansionTest, SelfReferencesEndAtTheDepthLimitWithOneError) {
  // With twice, every level has two calls. If expansion went on after the limit was hit, the
  // second calls would branch again at each level and repeat the error, so a count of exactly one
  // shows that the whole expansion stops.
  for (const char* text : {"%=loop=%", "%=chSelf=%", "%=twice=%"}) {
    const std::string out = Render(text);
    EXPECT_EQ(CountOf(out, "Error: Macro Depth Exceeded: ["), 1) << text << ": " << out;
    // A depth left above zero would give the next render fewer levels than the limit allows.
    EXPECT_EQ(app_->MacroDepth(), 0) << "depth restored";
  }
  // Each level of chSelf writes "me " once before it calls itself, so counting that text counts
  // the levels reached.
  EXPECT_EQ(CountOf(Render("%=chSelf=%"), "me "), TWebOutputApp::kMaxMacroDepth)
      << "the chunk expands 40 levels deep";
}

TEST_F(ExpansionTest, BadMarkerIsReportedAndThePageGoesOn) {
  // "%=%" opens a macro and meets a "%" where a name should start. The error note goes into the
  // page, and Name further on must still expand.
  const std::string out = Render("a %=%x b %=Name=%");
  EXPECT_NE(out.find("<h4>KW-HTML Error, pos("), std::string::npos) << out;
  EXPECT_NE(out.find("Ada"), std::string::npos) << "the rest is expanded: " << out;
}

TEST_F(ExpansionTest, HostileTemplatesNeitherCrashNorOverflow) {
  std::string badMarkers;  // "%=%=%=...": each "%=%" is a syntax error
  for (int i = 0; i < 10000; ++i) badMarkers += "%=";
  badMarkers += "x";
  for (int i = 0; i < 10000; ++i) badMarkers += "=%";
  std::string deep;  // "%=a|%=a|..." nested 10000 deep
  for (int i = 0; i < 10000; ++i) deep += "%=a|";
  deep += "x";
  for (int i = 0; i < 10000; ++i) deep += "=%";
  std::string dots;
  for (int i = 0; i < 10000; ++i) dots += "%=.";
  dots += "x";
  for (int i = 0; i < 10000; ++i) dots += "=%";
  std::string tags;
  for (int i = 0; i < 10000; ++i) tags += "%=<INPUT TYPE=text> ";
  // 10u << 20 is 10,485,760 bytes without any marker or line break, which tests a single very long
  // piece of literal text.
  const std::string longLine(10u << 20, 'z');
  std::string binary;
  // The loop starts at 1 because a NUL ends the text and would hide the other 254 byte values.
  for (int i = 1; i < 256; ++i) binary += static_cast<char>(i);

  for (const std::string& text : {badMarkers, deep, dots, tags, longLine, binary}) {
    // The bound grows with the input: the dots text has 30,000 + 1 + 20,000 = 50,001 bytes, so up
    // to 1,604,128 bytes may come out. The added 4096 leaves room for notes when the input is
    // short.
    const std::string out = Render(text);
    // Error notes quote their token: at most a few dozen bytes per input byte.
    EXPECT_LE(out.size(), 32 * text.size() + 4096) << "output stays bounded";
    EXPECT_EQ(app_->MacroDepth(), 0);
    EXPECT_EQ(TznParserPool::Instance().LiveCount(), 0) << "every tokenizer went back";
  }
  EXPECT_EQ(Render(longLine), longLine);
  // The dot escape expands its rest, so each "%=." goes one level deeper, and 10,000 of them must
  // run into the depth limit.
  EXPECT_NE(Render(dots).find("Error: Macro Depth Exceeded"), std::string::npos);
}

TEST_F(ExpansionTest, ExpandStringCapturesWithoutTouchingTheResponse) {
  output_->Open();
  output_->Buffer()->Write("kept");
  // The expansion is returned as a string, and "kept" must stay the only text in the open response
  // afterwards.
  EXPECT_EQ(app_->ExpandString("<%=Name=%>"), "<Ada>");
  EXPECT_EQ(app_->ExpandString("no macros"), "no macros");
  EXPECT_EQ(output_->Buffer()->Text(), "kept");
}

TEST_F(ExpansionTest, CompactingRemovesLayoutUnlessHtmlUnchanged) {
  // Line breaks go, the indentation before b shrinks to one space, and the indented comment line
  // disappears whole, which leaves "a bc".
  std::string text = "a\r\n   b\r\n  // gone\r\nc";
  app_->CompactMacroText(text);
  EXPECT_EQ(text, "a bc");
  app_->SetHtmlUnchanged(true);
  std::string kept = "a\r\n b";
  app_->CompactMacroText(kept);
  EXPECT_EQ(kept, "a\r\n b");
}

TEST_F(ExpansionTest, ConditionsReadLiteralsChecksAndCookies) {
  // A second request replaces the one from SetUp in order to add a cookie. The session is fetched
  // after it, so the checks are set on the session that the conditions read.
  Request(3, "Name=Ada\r\ncolor=blue\r\n", "[Extra Headers]\r\nCookie=tasty=1\r\n");
  TKwSession& session = *app_->GetWebSession();
  session.Checked()->SetValue("agree", "Yes");
  session.Checked()->SetValue("other", "No");
  output_->Open();
  struct ConditionCase {
    const char* text;
    bool permits;
  };
  // A leading "/" negates. "=" compares exactly, "~" ignores case, and "!" matches a pattern, so
  // "A?a" fits Ada and "B*" does not. A bare name holds when its checked value is Yes, and an
  // empty condition permits.
  const ConditionCase cases[] = {
      {"", true},           {"agree", true},         {"/agree", false},       {"other", false},
      {"/other", true},     {"Checked.agree", true}, {"color=blue", true},    {"color=BLUE", false},
      {"color~BLUE", true}, {"/color=blue", false},  {"Name!A?a", true},      {"Name!*", true},
      {"Name!B*", false},   {"Cookie.tasty", true},  {"Cookie.stale", false},
  };
  for (const ConditionCase& c : cases) EXPECT_EQ(app_->PermitSection(c.text), c.permits) << c.text;
}

TEST_F(ExpansionTest, UnknownConditionNameIsReportedAndFails) {
  // The report of the unknown name is written to the response, so the response must be open before
  // the condition is evaluated.
  output_->Open();
  EXPECT_FALSE(app_->EvaluateCondition("NoSuchThing"));
  EXPECT_NE(output_->Buffer()->Text().find("Referenced unknown property/component [NoSuchThing]"),
            std::string::npos);
}

TEST_F(ExpansionTest, EventMacrosFireInsteadOfExpanding) {
  tree_.write("app/app.ini",
              TempTree::read(tree_.path("app/app.ini")) + "[TWebApp.Events]\r\nOnBuy=purchase\r\n");
  // Load builds a new module from the extended configuration and replaces app_, so the request and
  // the handler have to be set up again on the new object.
  Load();
  Request(3);
  std::string seen;
  app_->OnEventMacro.Bind([&](TComponent*, const std::string& name, const std::string& params,
                              const std::string& id) { seen = name + "/" + params + "/" + id; });
  EXPECT_EQ(Render("[%=OnBuy|item 7=%]"), "[]");
  // The handler gets the macro name, its parameters and the configured id, which is written as
  // "purchase" and arrives in upper case.
  EXPECT_EQ(seen, "OnBuy/item 7/PURCHASE");
}

TEST_F(ExpansionTest, BufferStaticReadsAChunkFileOnceWithItsByteRange) {
  tree_.write("app/part.htm", "0123456789%=Name=%\r\n\r\nlast");
  // The ten digits fill bytes 0 to 9, so a start of 10 lands on "%=Name=%". Neither the digits nor
  // "last" may appear.
  app_->Chunks()->SetValue("chPart", "part.htm,10,9");
  app_->Chunks()->SetValue("chGone", "gone.htm");
  // Buffering is switched on before the first render, since that render is the one that must keep
  // the text. The file is then rewritten on disk to prove that the second render does not read it
  // again.
  app_->SetBufferStatic(true);
  EXPECT_EQ(Render("%=chPart=%"), "Ada\r\n");
  tree_.write("app/part.htm", "changed");
  EXPECT_EQ(Render("%=chPart=%"), "Ada\r\n") << "kept in memory";
  EXPECT_EQ(Render("%=chGone=%"), "*>MISSING FILE [gone.htm]<*<br>\r\n");
}

}  // namespace
}  // namespace tralvo::test
