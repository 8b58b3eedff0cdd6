/*
 * Runs whole page requests through the application and checks the response body together with the
 * state left behind. A test writes chunks and page sections to the configuration, loads it,
 * describes a request with its literals, and executes a page by its id. The order matters: the
 * configuration must be written before it is loaded, and session values or handlers must be in
 * place before the page is executed. Besides plain production the tests cover jumps, fallback
 * pages, exceptions, saved sessions and the address check.
 */
#include <filesystem>
#include <string>

#include "production/EngineFixture.h"

namespace tralvo::test {
namespace {

// The chunks are written in SetUp, so a test only has to supply its page sections. Configure
// writes the ini text and loads it at once; call it before Request, because the tests build each
// request on the loaded application.
class RequestCycleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteChunks(
        "<h1>-Chunk:chTop</h1>\r\n<h1>%=Name=%</h1>\r\n"
        "<h1>-Chunk:chOops</h1>\r\ninvalid page\r\n");
  }
  void Configure(const std::string& defaults, const std::string& sections) {
    WriteConfig(defaults, "", sections);
    Load();
  }
};

TEST_F(RequestCycleTest, PageIsProducedFromItsSectionsAndCounted) {
  // An entry is either a chunk name or, after a leading quote character, literal text whose macros
  // are still expanded. The single-quoted form may carry a condition after a comma: entry 3
  // depends on "agree", which is set to "No" below, so it must be missing from the body.
  Configure("", "[HOME]\r\n1=chTop\r\n2=\"<p>one line %=Name=%</p>\r\n3='<i>never</i>,agree\r\n");
  Request(4, "Name=Ada\r\n").Checked()->SetValue("agree", "No");
  const std::string body = BodyOf(Execute("HOME"));
  EXPECT_EQ(body, "<h1>Ada</h1>\r\n<p>one line Ada</p>\r\n");
  EXPECT_EQ(app_->PageCount(), 1);
  EXPECT_FALSE(app_->Producing());
  EXPECT_FALSE(output_->Active()) << "the output is closed at the end";
  EXPECT_EQ(app_->CurrentWebSession(), nullptr) << "the session was saved and released";
}

// A live page is written with the HTML prologue and gets its own back
// afterwards; a page freed while it is produced is left alone.
TEST_F(RequestCycleTest, PagePrologueComesBackAfterProductionUnlessThePageIsGone) {
  Configure("", "[HOME]\r\n1=chTop\r\n");
  Request(4, "Name=Ada\r\n");
  app_->SetPageID("HOME");
  TWebBasicPage* page = app_->CurrentBasicPage();
  ASSERT_NE(page, nullptr);
  // The value starts as proSkip both here and in "during", so seeing proHTML proves that the
  // handler ran and that the page was switched for the production.
  page->SetPrologue(TWebPrologue::proSkip);
  TWebPrologue during = TWebPrologue::proSkip;
  page->OnPageExecute.Bind([&](TComponent*, bool&) { during = page->Prologue(); });
  app_->Execute();
  EXPECT_EQ(during, TWebPrologue::proHTML);
  EXPECT_EQ(page->Prologue(), TWebPrologue::proSkip);

  Request(4, "Name=Ada\r\n");
  app_->SetPageID("HOME");
  page = app_->CurrentBasicPage();
  ASSERT_NE(page, nullptr);
  page->OnPageExecute.Bind([](TComponent* sender, bool& proceed) {
    proceed = false;
    // The page destroys itself inside its own event, so nothing may touch it after the handler
    // returns, not even to put the prologue back. The test's own pointer dangles from here on too,
    // which is why the application is asked for its current page afterwards.
    TComponent::Free(sender);
  });
  app_->Execute();
  EXPECT_EQ(app_->CurrentBasicPage(), nullptr);
}

TEST_F(RequestCycleTest, SectionsWhoseConditionsAllFailGiveHeadersOnly) {
  // Each entry fails for a different reason: color is "blue" and not "red", the slash negates
  // "agree", which is "Yes", and "other" is "No".
  Configure("", "[HOME]\r\n1=chTop,color=red\r\n2='text,/agree\r\n3=chTop,other\r\n");
  TKwSession& session = Request(4, "color=blue\r\n");
  session.Checked()->SetValue("agree", "Yes");
  session.Checked()->SetValue("other", "No");
  const std::string response = Execute("HOME");
  EXPECT_NE(response.find("\r\n\r\n"), std::string::npos) << "headers were delivered";
  EXPECT_EQ(BodyOf(response), "");
  EXPECT_EQ(app_->PageCount(), 1) << "the page still counts";
}

TEST_F(RequestCycleTest, PageJumpingToItselfEndsWithTheReportAfterFortyAttempts) {
  Configure("", "[LOOP]\r\n1=\"%=jump|LOOP=%\r\n");
  Request(4, "Name=Ada\r\n");
  const std::string body = BodyOf(Execute("LOOP"));
  // The page jumps to itself without end, so only the limit stops it; the counter must stand
  // exactly at that limit when the report is written.
  EXPECT_EQ(app_->jumps, TWebOutputApp::kMaxPageJumps);
  EXPECT_NE(body.find("No more than 40 PageJumps! [LOOP->LOOP]"), std::string::npos) << body;
  EXPECT_NE(body.find("<p><h3>Literals</h3>"), std::string::npos);
  EXPECT_NE(body.find("Name=Ada"), std::string::npos) << "the literals are listed: " << body;
  EXPECT_NE(body.find("<p><h3>Checked</h3>"), std::string::npos);
}

TEST_F(RequestCycleTest, OnErrorMayTakeOverTheJumpReport) {
  Configure("", "[LOOP]\r\n1=\"%=jump|LOOP=%\r\n");
  Request(4);
  int calls = 0;
  app_->OnError.Bind([&](TComponent*, const std::exception&, bool& handled, bool&) {
    ++calls;
    // Marking the exception as handled suppresses the built-in report. The single call shows that
    // the handler is asked once for the whole chain and not once per jump.
    handled = true;
  });
  const std::string body = BodyOf(Execute("LOOP"));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(body.find("PageJumps"), std::string::npos);
}

TEST_F(RequestCycleTest, JumpToAPageWithoutComponentFallsBackToInvalidPageThenHomePage) {
  struct FallbackCase {
    const char* what;
    std::string defaults;
    std::string expected;
  };
  // NOPE has no section, so both cases need a fallback. In the first, OOPS exists and is shown; in
  // the second, NOWHERE has no section either, and production ends at HOME.
  const FallbackCase cases[] = {
      {"InvalidPage", "InvalidPage=OOPS\r\n", "invalid page\r\n"},
      {"InvalidPage without a page, then HomePage", "InvalidPage=NOWHERE\r\n", "home\r\n"},
  };
  for (const FallbackCase& c : cases) {
    Configure(c.defaults,
              "[LOOP]\r\n1=\"%=jump|NOPE=%\r\n[OOPS]\r\n1=chOops\r\n[HOME]\r\n1=\"home\r\n");
    Request(4);
    EXPECT_EQ(BodyOf(Execute("LOOP")), c.expected) << c.what;
    // Falling back does not count as a further jump: one jump macro ran, so the counter is 1 even
    // when two page names had to be skipped.
    EXPECT_EQ(app_->jumps, 1) << c.what;
  }
}

TEST_F(RequestCycleTest, PageIdDoSkipsProductionButSavesTheSession) {
  Configure("", "");
  TKwSession& session = Request(6);
  session.Literals()->SetValue("kept", "yes");
  const std::string file = session.FileName();
  ASSERT_FALSE(file.empty());
  // Without this removal a file written earlier would satisfy the check below; now only a save
  // during Execute can bring it back.
  std::filesystem::remove(file);
  Execute("DO");
  EXPECT_TRUE(std::filesystem::exists(file)) << file;
  EXPECT_EQ(app_->PageCount(), 0);
  // Asking for number 6 again shows that the saved file can be read back and still holds the
  // literal.
  Request(6);
  EXPECT_EQ(app_->GetWebSession()->Literals()->ValueOf("kept"), "yes");
}

TEST_F(RequestCycleTest, AnExceptionInAPageIsLoggedAndTheResponseStillGoesOut) {
  Configure("", "[HOME]\r\n1=\"before %=boom=%\r\n");
  Request(4);
  app_->OnEventMacro.Bind([](TComponent*, const std::string&, const std::string&,
                             const std::string&) { throw std::runtime_error("kaputt"); });
  // The boom event is declared in the ini file, so the section is appended to what Configure wrote
  // and everything is loaded again. The request and the handler are then set up a second time for
  // the reloaded application.
  tree_.write("app/app.ini",
              TempTree::read(tree_.path("app/app.ini")) + "[TWebApp.Events]\r\nboom=x\r\n");
  Load();
  Request(4);
  app_->OnEventMacro.Bind([](TComponent*, const std::string&, const std::string&,
                             const std::string&) { throw std::runtime_error("kaputt"); });
  const std::string body = BodyOf(Execute("HOME"));
  EXPECT_NE(body.find("before "), std::string::npos) << body;
  EXPECT_NE(body.find("LOGGED: std::runtime_error kaputt"), std::string::npos) << body;
  EXPECT_FALSE(output_->Active());
}

TEST_F(RequestCycleTest, SurferAddressCheckSparesTheFirstPageAndRefusesAChangedAddress) {
  Configure("", "[HOME]\r\n1=\"content\r\n");
  app_->SetCheckSurferIP(true);
  TKwSession& first = Request(4, "", "Remote Addr=10.0.0.1\r\n");
  first.SetSessionRemoteAddress("10.0.0.1");
  EXPECT_EQ(BodyOf(Execute("HOME")), "content\r\n") << "PageCount 0: never refused";

  TKwSession& later = Request(4, "", "Remote Addr=10.0.0.2\r\n");
  later.SetPageCount(3);
  later.SetSessionRemoteAddress("10.0.0.1");
  const std::string refused = BodyOf(Execute("HOME"));
  EXPECT_NE(refused.find("ILLEGAL IP# for this session object!"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("content"), std::string::npos);
}

TEST_F(RequestCycleTest, TimedPageEndsWithTheProductionTimeLine) {
  Configure("", "[HOME]\r\n1=chTop\r\n[HOME.Defaults]\r\n");
  Request(4, "Name=Ada\r\n");
  app_->SetPageID("HOME");
  auto* page = dynamic_cast<TWebBasicPage*>(app_->CurrentPage());
  ASSERT_NE(page, nullptr);
  // The switches are set on the page component that SetPageID made current, and they must still
  // hold when Execute names the same page again.
  page->SetTimePage(true);
  page->SetTimeSections(true);
  const std::string body = BodyOf(Execute("HOME"));
  EXPECT_NE(body.find("Time to produce this page: "), std::string::npos) << body;
  EXPECT_NE(body.find("Section 1: chTop = "), std::string::npos) << body;
}

TEST_F(RequestCycleTest, CookieHeaderAndStatusTexts) {
  Configure("Domain=example.test\r\n", "");
  Request(4);
  output_->Open();
  // The domain in the expected line comes from the Domain default, as the call itself names none.
  // With these arguments the line carries no expiry date.
  app_->AddCookieHeader("SESSION", "", false, "", DateTime{1.0}, "/");
  EXPECT_EQ((*output_->Headers())[output_->Headers()->Count() - 1],
            "Set-Cookie: SESSION=; path=/; domain=example.test");
}

}  // namespace
}  // namespace tralvo::test
