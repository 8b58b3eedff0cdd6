/*
 * Exercises the tool panels through both of their ways in: web actions called by macros in page
 * text, and button methods called directly. The fixture loads the application, creates the panels
 * and starts a request for session 3; a test then opens the response and compares what a macro
 * adds to it. While panels_ holds the panels they are listed among the open forms and their
 * actions are found in the hub, so the same macro text writes a result or nothing depending on
 * that member. Counters grow from run to run within a test.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/dmTralvo.h"
#include "macros/SlideSiteFixture.h"
#include "shell/KwMacroSpeedTester.h"
#include "shell/KwSyntax.h"
#include "shell/OpenForms.h"
#include "shell/ToolPanels.h"

namespace tralvo::test {
namespace {

class PanelActionsTest : public SlideSiteTest {
 protected:
  // The chunk and the configuration must be written before LoadSlideApp, whose Update loads them.
  // Binding the event macro comes after it, because web_ is null until then.
  void SetUp() override {
    SlideSiteTest::SetUp();
    WriteChunks("<h1>-Chunk:chWebActionSyntax</h1>\r\n%=WebAction1|x=%\r\n");
    WriteConfig({}, {}, "[TWebApp.Events]\r\nevCustom=CUSTOM\r\n");
    LoadSlideApp();
    web_->OnEventMacro.Bind([](TComponent*, const std::string& name, const std::string&,
                               const std::string&) { CountEventMacro(name); },
                            "CountEventMacro");
    panels_ = CreateToolPanels();
    SlideRequest(3);
  }
  // The panels go first, while the application and the hub that list their forms and actions are
  // still there.
  void TearDown() override {
    panels_ = TToolPanels();
    SlideSiteTest::TearDown();
  }

  // Opens the response and returns only what the text adds, since Written cuts off everything that
  // was in the buffer before.
  std::string Page(std::string_view text) {
    output_->Open();
    return Written(text);
  }
  template <class Panel>
  Panel& PanelWith(std::string_view caption) {
    auto* panel = dynamic_cast<Panel*>(panels_.WithCaption(caption));
    EXPECT_NE(panel, nullptr) << caption;
    return *panel;
  }
  static TWebInfo& Hub() { return *dynamic_cast<TWebInfo*>(HubInfo()); }

  // Holds the panels alive; assigning an empty TToolPanels destroys them and takes their forms and
  // hub entries away.
  TToolPanels panels_;
};

TEST_F(PanelActionsTest, PanelsOpenInOrderAndLeaveTheOpenFormsWhenTheyGo) {
  std::vector<std::string> captions;
  for (const auto& panel : panels_.Panels()) captions.push_back(panel->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"&HTML", "&WebActions", "&WebActionsNSS",
                                                "&Data Grid", "&KWTML Syntax Tester"}));
  // The list of open forms must hold exactly these objects in panel order, so a form left open by
  // something else would fail here too.
  std::vector<TComponent*> expected;
  for (const auto& panel : panels_.Panels()) expected.push_back(panel.get());
  EXPECT_EQ(OpenForms(), expected);
  for (const auto& panel : panels_.Panels()) EXPECT_TRUE(panel->Started()) << panel->Caption();
  EXPECT_NE(Hub().FindActionComponent("waTester"), nullptr);
  EXPECT_NE(Hub().FindActionComponent("waType4x50"), nullptr);

  panels_ = TToolPanels();
  EXPECT_TRUE(OpenForms().empty());
  EXPECT_EQ(web_->FindOpenForm("fmKwSyntax"), nullptr);
  EXPECT_EQ(Hub().FindActionComponent("waTester"), nullptr) << "no entry outlives its action";
  // The brackets prove that the page text itself was still written and that just the macro between
  // them came out empty.
  EXPECT_EQ(Page("[%=waTester|waType2=%]"), "[]") << "a page reaches nothing once they went";
}

// The three counters stand for waType2, waType3 and the evCustom event macro, in this order. The
// runs write into one open response, and each check reads only its own addition. The elapsed time
// varies, so only the text around it is compared.
TEST_F(PanelActionsTest, TestersRunTenThousandActionCallsAndCountThem) {
  const std::string run = Page("%=waTester|waType2=%");
  EXPECT_TRUE(run.starts_with("<br>10000 iterations took ")) << run;
  EXPECT_TRUE(run.ends_with(" milliseconds<p>")) << run;
  EXPECT_EQ(Written("%=waShowCounters=%"), "Counters: 10000 0 0<p>");
  Written("%=waTester|waType3=%");
  EXPECT_EQ(Written("%=waShowCounters=%"), "Counters: 10000 10000 0<p>");
  Written("%=waTester|evCustom=%");
  EXPECT_EQ(Written("%=waShowCounters=%"), "Counters: 10000 10000 10000<p>")
      << "evCustom event macros";

  // One waType1 run and two waType4 runs in a single text give 10000 and 2 * 10000 = 20000, so
  // every macro in the text is run, also a repeated one.
  Written("%=waTesterNSS|waType1=%%=waTesterNSS|waType4=%%=waTesterNSS|waType4=%");
  EXPECT_EQ(Written("%=waShowCountersNSS=%"), "Counters: 10000 20000<p>");
  const std::string unknown = Written("%=waTesterNSS|nothing=%");
  EXPECT_TRUE(unknown.starts_with("<br>10000 iterations took ")) << "still timed: " << unknown;
  EXPECT_EQ(ActionTypeCount(4), 20000) << "unknown names count nothing";
}

TEST_F(PanelActionsTest, ColouredWordsParametersAndEncodedCommands) {
  struct Case {
    const char* command;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", "%=yellow1=%", "<font color=\"yellow\"><b>yellow</b></font>"},
      {"", "%=green1=%", "<font color=\"green\"><b>green</b></font>"},
      {"", "%=green1|more=%", "<font color=\"green\"><b>green</b></font>|more"},
      {"<i>go</i>", "%=green1=%",
       "Green command = &lt;i&gt;go&lt;/i&gt;<br><font color=\"green\"><b>green</b></font>"},
      {"", "%=WebAction1=%", "WebAction1"},
      {"", "%=WebAction1|p=%", "WebAction1|p"},
      {"cmd", "%=WebAction1=%", "WebAction1 command set to \"cmd\".<br>WebAction1"},
      {"", "%=Form.fmKwSyntax.WebAction1=%", "WebAction1"},
  };
  // Each case needs its own request, because the command belongs to the request, and its own
  // response, closed before the next case starts.
  for (const Case& c : cases) {
    SlideRequest(3, c.command);
    EXPECT_EQ(Page(c.text), c.expected) << c.text << " with command " << c.command;
    output_->Close();
  }
  auto& syntax = PanelWith<TfmKwSyntax>("&KWTML Syntax Tester");
  // A freshly opened buffer is empty, so the whole text can be compared with what Refresh writes.
  output_->Open();
  syntax.WebAction1()->Refresh();
  EXPECT_EQ(output_->Buffer()->Text(), "Updated") << "updated while a response is open";
  output_->Close();
}

TEST_F(PanelActionsTest, SyntaxButtonsExpandTheSyntaxChunk) {
  auto& syntax = PanelWith<TfmKwSyntax>("&KWTML Syntax Tester");
  // The button writes its file into an existing directory; it throws for a missing one instead of
  // creating it.
  std::filesystem::create_directories(tree_.path("out"));
  const std::string text = syntax.WebActionSyntaxButton(tree_.path("out"));
  EXPECT_EQ(text, "WebAction1|x\r\n");
  EXPECT_EQ(TempTree::read(tree_.path("out/WebActionSyntax_" + web_->Version() + ".out")), text);
  EXPECT_THROW(syntax.WebActionSyntaxButton(tree_.path("missing/dir")), std::runtime_error);
  const std::string timing = syntax.Test1000Button();
  // This must stop the test on failure: the digit check below steps back three characters from the
  // end, which needs a text at least as long as the suffix.
  ASSERT_TRUE(timing.ends_with(" ms")) << timing;
  EXPECT_TRUE(std::all_of(timing.begin(), timing.end() - 3, [](char c) {
    return c >= '0' && c <= '9';
  })) << timing;
}

TEST_F(PanelActionsTest, MemoButtonsListTheOpenActionsOfTheirKind) {
  auto& tester = PanelWith<TfmKwMacroSpeedTester>("&WebActions");
  tester.ShowWebActions();
  // Compares the component name taken from a memo line, so the rest of the line does not matter.
  auto listed = [](const std::vector<std::string>& memo, std::string_view name) {
    return std::any_of(memo.begin(), memo.end(),
                       [&](const std::string& line) { return SameText(NameOfLine(line), name); });
  };
  EXPECT_TRUE(listed(tester.Memo1(), "waTester"));
  EXPECT_TRUE(listed(tester.Memo1(), "waType3x50"));
  EXPECT_FALSE(listed(tester.Memo1(), "green1")) << "kept apart: no saved state";
  auto& nss = PanelWith<TfmKwMacroSpeedTesterNSS>("&WebActionsNSS");
  nss.ShowNoSaveState();
  EXPECT_TRUE(listed(nss.Memo1(), "green1"));
  EXPECT_TRUE(listed(nss.Memo1(), "waType1x1"));

  ComponentPtr<TWebActionCustom3> custom = MakeComponent<TWebActionCustom3>();
  const std::string state = custom->GetState();
  // The size is asserted because the next checks index both characters: one digit, then the
  // separator.
  ASSERT_EQ(state.size(), 2u);
  EXPECT_TRUE(state[0] >= '0' && state[0] <= '9');
  EXPECT_EQ(state[1], '|');
}

}  // namespace
}  // namespace tralvo::test
