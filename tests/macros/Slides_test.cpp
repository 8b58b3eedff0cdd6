/*
 * Checks the slide show: the counters kept in session literals, the refresh tag that leads to the
 * next slide, the parsers for its settings and the sequence buttons. Opening a response runs the
 * animation step, so a test first starts a request, chooses the page and sets literals or page
 * settings, and only then opens the output and looks at the body and the literals. Animation state
 * lives in the session and carries over to later requests with the same number, so tests switch it
 * on or off by command. The button tests reuse the same site and read the buttons through page
 * macros.
 */
#include <string>

#include "macros/SlideSettings.h"
#include "macros/SlideSiteFixture.h"
#include "platform/TickCount.h"

namespace tralvo::test {
namespace {

class SlidesTest : public SlideSiteTest {
 protected:
  // The configuration gives a look for a dimmed Up and a phrase for Next, and nothing else for
  // buttons; the remaining phrases come from the application's defaults.
  void SetUp() override {
    SlideSiteTest::SetUp();
    WriteChunks("<h1>-Chunk:chHome</h1>\r\nhome\r\n");
    WriteConfig("Up.Dimmed=Up (none),up-grey.gif,BORDER=0\r\nNext=Weiter\r\n", {},
                "[HOME]\r\n1=chHome\r\n");
    LoadSlideApp();
  }

  // Stops right after URL= because the address that follows ends in a random suffix and cannot be
  // compared as a whole.
  static std::string RefreshTag(int seconds) {
    return "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"" + std::to_string(seconds) + ";URL=";
  }
};

TEST_F(SlidesTest, AnimationOnStartsTheCountersAndCountsTheFirstSlide) {
  // The switch is found as one item of a comma-separated command, here behind another item.
  SlideRequest(3, "x,AnimationOn");
  // Set before OpenPage, because the animation step reads the delay while the response opens.
  SetLiteral(kAnimationDelay, "abc");
  OpenPage("HOME");
  EXPECT_TRUE(web_->AnimationEnabled());
  EXPECT_TRUE(web_->CurrentWebSession()->IsChecked(kAnimateBox)) << "kept in the session";
  EXPECT_FALSE(Literal(kSlideBegin).empty());
  EXPECT_EQ(Literal(kSlideCount), "1");
  EXPECT_EQ(Literal(kAnimationDelay), "0") << "a delay that is no number starts at 0";
  const int trip = std::stoi(Literal(kSlideTrip));
  EXPECT_LE(trip, 1) << "start and first count lie within a millisecond or so";
  // A rate is a time span divided by the trip, so a trip of 0 ms leaves both rates empty. Whether
  // this happens depends on the clock, hence the condition.
  if (trip == 0) {
    EXPECT_EQ(Literal(kSlidesHr), "") << "no rate from a zero trip";
    EXPECT_EQ(Literal(kSlidesDay), "");
  }
}

TEST_F(SlidesTest, EachSlideAdvancesCountElapsedTripAndRates) {
  SlideRequest(3, "AnimationOn");
  OpenPage("HOME");
  output_->Close();
  // 999 slides seen, the first 2000 seconds ago: the trip of the thousandth
  // stays 2000 ms however slowly the request runs, up to a second.
  SetLiteral(kSlideStart, std::to_string(GetTickCount() - 2000 * 1000));
  SetLiteral(kSlideCount, "999");
  SlideRequest(3);
  OpenPage("HOME");
  // The step adds this slide first, 999 + 1 = 1000, and then divides the elapsed 2000000 ms by the
  // new count.
  EXPECT_EQ(Literal(kSlideCount), "1000");
  EXPECT_EQ(Literal(kSlideTrip), "2000");
  // One hour has 3600000 ms, and 3600000 / 2000 = 1800 slides; 24 times that is 43200 a day.
  EXPECT_EQ(Literal(kSlidesHr), "1800");
  EXPECT_EQ(Literal(kSlidesDay), "43200");
  // Elapsed time is kept in seconds with decimals; only the whole seconds are stable enough to
  // compare.
  EXPECT_EQ(Literal(kSlideElapsed).substr(0, 5), "2000.") << Literal(kSlideElapsed);
}

TEST_F(SlidesTest, AnimationOffRemovesTheStateAndAnEnabledBoxWithoutBeginRestarts) {
  SlideRequest(3, "AnimationOn");
  OpenPage("HOME");
  output_->Close();
  SlideRequest(3, "AnimationOff");
  const std::string body = OpenPage("HOME");
  output_->Close();
  EXPECT_FALSE(web_->AnimationEnabled());
  for (std::string_view name :
       {kSlideBegin, kSlideStart, kSlideElapsed, kSlideCount, kSlideTrip, kAnimationDelay})
    EXPECT_EQ(Literal(name), "") << name;
  EXPECT_EQ(body.find("Refresh"), std::string::npos) << "no next slide once stopped";

  // A box checked by other means (a posted form) starts the counters.
  web_->SetAnimationEnabled(true);
  // The new request ends the one before, which saves the checked box into session 3, and then
  // reads it back. The box is set but no begin time exists, so the count starts again at 1.
  SlideRequest(3);
  OpenPage("HOME");
  EXPECT_EQ(Literal(kSlideCount), "1");
  EXPECT_FALSE(Literal(kSlideBegin).empty());
}

TEST_F(SlidesTest, NextSlideWaitsThePageDelayOrItsShareOfTheSurfersDelay) {
  struct Case {
    const char* settings;
    const char* animationDelay;  // nullptr: no literal
    int seconds;                 // -1: nothing scheduled
    const char* target;
  };
  // A percentage is taken from the surfer's delay and cut to whole seconds: 50% of 9 is 4. Without
  // that literal the base is 1 second, so 200% gives 2. Unreadable delays fall back to the
  // surfer's own 9, and a surfer delay of -1 schedules nothing. Self and PageId both lead back to
  // the current page, and keys are matched in any case with stray blanks and commas ignored.
  const Case cases[] = {
      {"Delay.50%", "9", 4, "HOME"},
      {"Delay.7", "9", 7, "HOME"},
      {"", "9", 9, "HOME"},
      {"Delay.%", "9", 9, "HOME"},
      {"Delay.soon", "9", 9, "HOME"},
      {"Delay.200%", nullptr, 2, "HOME"},
      {"Delay.50%", "-1", -1, ""},
      {"NextAnimation.OOPS,Delay.3", "9", 3, "OOPS"},
      {",next.x, NEXTANIMATION.Self ,", "5", 5, "HOME"},
      {"NextAnimation.PageId", "5", 5, "HOME"},
  };
  for (const Case& c : cases) {
    // The first request starts the animation; the second finds it running in the session without
    // any command, so the delay set below is the one that counts.
    SlideRequest(3, "AnimationOn");
    OpenPage("HOME");
    output_->Close();
    SlideRequest(3);
    web_->SetPageID("HOME");
    // Settings go to the component of the current page, so the page must be chosen first, and both
    // must be in place before Open runs the animation step.
    SetSequence(c.settings);
    if (c.animationDelay != nullptr)
      SetLiteral(kAnimationDelay, c.animationDelay);
    else
      SetLiteral(kAnimationDelay, "");
    output_->Open();
    const std::string body = output_->Buffer()->Text();
    output_->Close();
    if (c.seconds < 0) {
      EXPECT_EQ(body.find("Refresh"), std::string::npos) << c.settings << ": " << body;
      continue;
    }
    const size_t at = body.find(RefreshTag(c.seconds));
    ASSERT_NE(at, std::string::npos) << c.settings << ": " << body;
    const std::string url = body.substr(at + RefreshTag(c.seconds).size());
    EXPECT_NE(url.find(std::string(":") + c.target + ":3"), std::string::npos)
        << c.settings << ": the target with the session and a random suffix: " << url;
    // The first quote in the rest of the body has to be the one that closes the CONTENT attribute;
    // an earlier quote would cut the address short.
    EXPECT_EQ(url.find('"'), url.find("\">")) << "no quotes inside the URL: " << url;
  }
}

// IntegerOr wants the whole text to be a number, apart from blanks around it, and returns the
// fallback for 1x or a value too large for an int. DigitsOf reads the number behind a word, tells
// a missing one by nullopt and clamps a large one. SequenceValue splits at the first dot, so
// Next.C.D gives C.D, and a key without a dot reads the same as an absent key.
TEST_F(SlidesTest, SettingReadersFallBackOnBadTexts) {
  EXPECT_EQ(IntegerOr(" 12 ", 1), 12);
  EXPECT_EQ(IntegerOr("-3", 1), -3);
  EXPECT_EQ(IntegerOr("1x", 7), 7);
  EXPECT_EQ(IntegerOr("", 7), 7);
  EXPECT_EQ(IntegerOr("99999999999", 7), 7);
  EXPECT_EQ(DigitsOf("SPEED5"), 5);
  EXPECT_EQ(DigitsOf("SPEED-12"), -12);
  EXPECT_EQ(DigitsOf("SPEEDT"), std::nullopt);
  EXPECT_EQ(DigitsOf("Speed99999999999999"), 2147483647) << "clamped, not wrapped";
  EXPECT_EQ(SlideDelaySeconds("50%", 9), 4);
  EXPECT_EQ(SlideDelaySeconds("7", 9), 7);
  EXPECT_EQ(SlideDelaySeconds("x", 9), 9);
  EXPECT_EQ(SlideDelaySeconds("%", 9), 9);
  EXPECT_EQ(SequenceValue("Prev.A,,Next.C.D,Up", "next"), "C.D");
  EXPECT_EQ(SequenceValue("Prev.A,Up", "Up"), "");
  EXPECT_EQ(SequenceValue("Prev.A", "Stop"), "");
  const TButtonSpec spec = ParseButtonSpec("Go,go.gif,BORDER=0,ALT=x");
  EXPECT_EQ(spec.phrase, "Go");
  EXPECT_EQ(spec.image, "go.gif");
  EXPECT_EQ(spec.attributes, "BORDER=0,ALT=x") << "split at the first two commas only";
}

TEST_F(SlidesTest, ButtonDefaultsFillOnlyWhatTheConfigurationLeavesOpen) {
  EXPECT_EQ(web_->AppDefault("Up"), "Up");
  EXPECT_EQ(web_->AppDefault("Prev"), "Previous Page");
  EXPECT_EQ(web_->AppDefault("Stop"), "Stop");
  EXPECT_EQ(web_->AppDefault("Next"), "Weiter") << "configured value kept";
  EXPECT_EQ(web_->AppDefault("Prev.Dimmed"), "") << "dimmed looks have no default";
}

// Replaces the configured phrase for Next, so the expected links in these tests read Next Page.
class SequenceButtonsTest : public SlidesTest {
 protected:
  void SetUp() override {
    SlidesTest::SetUp();
    web_->Defaults()->SetValue("Next", "Next Page");
  }
  // The buttons that reading `property` writes on HOME with `settings`.
  std::string Buttons(const std::string& settings, const std::string& property,
                      bool animating = false) {
    // The explicit AnimationOff matters: session 3 keeps its state, so an animating call would
    // otherwise still affect the next one.
    SlideRequest(3, animating ? "AnimationOn" : "AnimationOff");
    web_->SetPageID("HOME");
    SetSequence(settings);
    OpenPage("HOME");
    const std::string buttons = Written("%=" + property + "=%");
    output_->Close();
    return buttons;
  }
  // The url(...) part is what the test application answers for the keyword ACTION; a line end
  // follows the link.
  std::string Link(const std::string& target, const std::string& text) {
    return "<A HREF=url(" + target + ")>" + text + "</A>" + output_->LineEnd();
  }
  // Two bytes of value 160, the Latin-1 non-breaking space, stand in front of a Prev or Next
  // button that has something to write; Up has none.
  const std::string nbsp2_ = std::string(2, static_cast<char>(160));
};

TEST_F(SequenceButtonsTest, EachPropertyWritesItsButtonsFromThePageSettings) {
  struct Case {
    const char* what;
    const char* settings;
    const char* property;
    std::string expected;
  };
  // Up is dimmed when its target is missing or equals that of Prev or Next. The dimmed look is
  // split into phrase, image and attributes, and written as an IMG tag with the attributes before
  // SRC, then the phrase. Without a look nothing is written, not even the two spaces.
  const Case cases[] = {
      {"all three active", "Prev.A,Next.C,Up.B", "SequenceButtons",
       Link("B", "Up") + nbsp2_ + Link("A", "Previous Page") + nbsp2_ + Link("C", "Next Page")},
      {"Up equal to Prev takes the dimmed look, without link", "Prev.A,Next.C,Up.A", "SequenceUp",
       "<IMG BORDER=0 SRC=\"up-grey.gif\">Up (none)"},
      {"Up equal to Next (any case) is dimmed", "Next.c,Up.C", "SequenceUp",
       "<IMG BORDER=0 SRC=\"up-grey.gif\">Up (none)"},
      {"Up without target is dimmed", "Prev.A", "SequenceUp",
       "<IMG BORDER=0 SRC=\"up-grey.gif\">Up (none)"},
      {"Up None is active but leads nowhere", "Up.None", "SequenceUp", "Up"},
      {"prior only", "Prev.A,Next.C,Up.B", "SequencePrior", nbsp2_ + Link("A", "Previous Page")},
      {"next only", "Prev.A,Next.C,Up.B", "SequenceNext", nbsp2_ + Link("C", "Next Page")},
      {"dimmed Prev without a look writes nothing", "Next.C", "SequencePrior", ""},
      {"dimmed Next without a look writes nothing", "", "SequenceNext", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Buttons(c.settings, c.property), c.expected) << c.what;
}

// Stop takes the place of Prev; Up and Next show the dimmed Stop, which is empty until a look is
// configured. The link carries AnimationOff behind the target, so following it also ends the slide
// show.
TEST_F(SequenceButtonsTest, WhileAnimatingOnlyTheStopButtonIsWritten) {
  const std::string settings = "Prev.A,Next.C,Up.B,Stop.S";
  EXPECT_EQ(Buttons(settings, "SequenceUp", true), "") << "dimmed Stop has no default look";
  EXPECT_EQ(Buttons(settings, "SequenceNext", true), "");
  EXPECT_EQ(Buttons(settings, "SequencePrior", true), Link("S,AnimationOff", "Stop"));
  EXPECT_EQ(Buttons(settings, "SequenceButtons", true), Link("S,AnimationOff", "Stop"));
  web_->Defaults()->SetValue("Stop.Dimmed", "(stopped)");
  EXPECT_EQ(Buttons(settings, "SequenceUp", true), "(stopped)");
}

TEST_F(SequenceButtonsTest, HandlersSeeAndChangeEachButtonBeforeItIsWritten) {
  std::string seen;
  // The handler gets the parts by reference, and the button is built from them afterwards: the
  // link leads to Z although the page says C.
  web_->OnSendNextButton.Bind([&](TComponent*, std::string& image, std::string& attributes,
                                  std::string& phrase, std::string& target, bool dimmed) {
    seen += phrase + "|" + target + "|" + (dimmed ? "dimmed" : "active") + ";";
    image = "next.gif";
    attributes = "ALT=next";
    phrase = "Onward";
    target = "Z";
  });
  web_->OnSendPrevButton.Bind(
      [&](TComponent*, std::string&, std::string&, std::string& phrase, std::string&, bool dimmed) {
        // A phrase given to a dimmed button is written as plain text, and with it the two spaces
        // in front that an empty button leaves out.
        if (dimmed) phrase = "no way back";
      });
  EXPECT_EQ(Buttons("Next.C", "SequenceButtons"),
            "<IMG BORDER=0 SRC=\"up-grey.gif\">Up (none)" + nbsp2_ + "no way back" + nbsp2_ +
                Link("Z", "<IMG ALT=next SRC=\"next.gif\">Onward"));
  EXPECT_EQ(seen, "Next Page|C|active;");
  seen.clear();
  Buttons("", "SequenceNext");
  EXPECT_EQ(seen, "||dimmed;") << "a dimmed Next has an empty target and look";
}

TEST_F(SequenceButtonsTest, ReadingOutsideAResponseWritesNothing) {
  SlideRequest(3);
  web_->SetPageID("HOME");
  SetSequence("Next.C");
  // The property writes its buttons into the open response, so with none open there is no place
  // for them, and reading must not open one.
  EXPECT_EQ(web_->SequenceButtons(), "");
  EXPECT_EQ(output_->Buffer(), nullptr) << "no response was opened for the buttons";
}

}  // namespace
}  // namespace tralvo::test
