/*
 * Asks a small web application for its built-in pages and checks the HTML that comes back. The
 * fixture writes chunks and a configuration, loads the application and empties its error list. The
 * tests then change the enabled members, the page list, the error list or the state flags, and
 * read a page either with its links masked or raw where a link itself matters. Expected fragments
 * are searched for in page order. Slide counters and logged errors carry over between requests of
 * one test, so the order of calls inside a test matters.
 */
#include "macros/BuiltInPages.h"

#include <filesystem>
#include <string>
#include <vector>

#include "macros/SlideSiteFixture.h"

namespace tralvo::test {
namespace {

using enum TkwBuiltin;

// Every HREF="..." becomes HREF=@: links carry random suffixes.
std::string WithoutUrls(std::string text) {
  // Searching again from the same position still moves forward, because the replacement has no
  // quote after HREF= and cannot match a second time.
  for (size_t at = text.find("HREF=\""); at != std::string::npos; at = text.find("HREF=\"", at)) {
    // HREF=" is six characters long, so the search for the closing quote starts just behind the
    // opening one.
    const size_t end = text.find('"', at + 6);
    // A link that is never closed leaves the rest of the text as it is.
    if (end == std::string::npos) break;
    text.replace(at, end + 1 - at, "HREF=@");
  }
  return text;
}

class BuiltInPagesTest : public SlideSiteTest {
 protected:
  void SetUp() override {
    SlideSiteTest::SetUp();
    WriteChunks("<h1>-Chunk:chHome</h1>\r\nhome\r\n");
    // Secret expands to LEAKED, so finding that word in a page means that logged or posted text
    // was run as a macro.
    WriteConfig({}, "Secret=LEAKED\r\n", "[HOME]\r\n1=chHome\r\n");
    LoadSlideApp();
    // Entries left over from the load would shift the numbers and counts that the error page test
    // expects.
    web_->Errors()->Clear();
  }

  // The body of a built-in page, links without URLs; "" when none answered.
  std::string Page(const std::string& pageId, const std::string& command = {},
                   int64_t session = 3) {
    return WithoutUrls(BodyOf(AskBuiltIn(pageId, session, command)));
  }
  bool Answers(const std::string& pageId) { return !AskBuiltIn(pageId).empty(); }
  bool SessionSaved(int64_t number) {
    // A hub info of another type makes the cast null, which counts as not saved.
    auto* info = dynamic_cast<TWebSorterInfo*>(HubInfo());
    return info != nullptr && std::filesystem::exists(info->SessionFileName(number));
  }
  static void ExpectContains(const std::string& text, const std::vector<std::string>& parts,
                             const std::string& what) {
    // The search position moves behind each hit, so the parts must appear in the given order and
    // one stretch of text cannot satisfy two of them.
    size_t from = 0;
    for (const std::string& part : parts) {
      const size_t at = text.find(part, from);
      EXPECT_NE(at, std::string::npos) << what << ": missing, in this order, [" << part << "] in:\n"
                                       << text;
      // After a miss the position stays where it was, so one missing part does not make the later
      // ones fail as well.
      if (at != std::string::npos) from = at + part.size();
    }
  }
};

TEST_F(BuiltInPagesTest, EachPageAnswersOnlyWhileItsMemberIsSet) {
  struct Case {
    TkwBuiltin member;
    const char* pageId;
  };
  // The ids mix upper and lower case on purpose. SPEED, Speed10 and speedt all hang on biSpeed,
  // while the other table forms have a member of their own.
  const Case cases[] = {
      {biSpeed, "SPEED"},     {biSpeed, "Speed10"}, {biSpeed, "speedt"},    {biIndex, "Index"},
      {biIndexT, "INDEXT"},   {biErrors, "errors"}, {biErrorsT, "ErrorsT"}, {biStatus, "Status"},
      {biStatusT, "StatusT"}, {biEcho, "Echo"},
  };
  for (const Case& c : cases) {
    TkwBuiltins only;
    only.Include(c.member);
    web_->SetBuiltIns(only);
    EXPECT_TRUE(Answers(c.pageId)) << c.pageId << " with its member alone";
    // Enabling widens the set again after it was cut to one member, so the copy read next can be
    // reduced by just the member under test.
    web_->SetBuiltInsEnabled(true);
    TkwBuiltins others = web_->BuiltIns();
    others.Exclude(c.member);
    web_->SetBuiltIns(others);
    EXPECT_FALSE(Answers(c.pageId)) << c.pageId << " without its member";
  }
  TkwBuiltins speedTableOnly;
  speedTableOnly.Include(biSpeedT);
  web_->SetBuiltIns(speedTableOnly);
  EXPECT_FALSE(Answers("SPEEDT")) << "the table form alone is no speed page";

  int asked = 0;
  // Bound only after the loop above, so the count starts with the questions asked while everything
  // is disabled.
  web_->OnBuiltInPage.Bind([&](TComponent* sender) {
    EXPECT_EQ(sender, web_);
    ++asked;
  });
  web_->SetBuiltInsEnabled(false);
  EXPECT_FALSE(web_->BuiltInsEnabled());
  for (const Case& c : cases) EXPECT_FALSE(Answers(c.pageId)) << c.pageId << " while disabled";
  // Ten cases give ten calls although no page answers: the event comes even when the built-ins are
  // off. The count is compared before the further questions below raise it.
  EXPECT_EQ(asked, static_cast<int>(std::size(cases))) << "fired for every question";
  // The set held only biSpeedT before the switch went off, yet Status answers now, so enabling
  // does more than bring back the former set.
  web_->SetBuiltInsEnabled(true);
  EXPECT_TRUE(Answers("Status"));
  EXPECT_FALSE(Answers("")) << "an empty id is never a built-in";
  EXPECT_FALSE(Answers("IndexX"));
  EXPECT_FALSE(Answers("HOME"));
}

TEST_F(BuiltInPagesTest, SpeedPageShowsTheCountersPreformattedOrAsTable) {
  const std::string plain = Page("SPEED");
  ExpectContains(plain,
                 {"Speed Test for Ostrel0417", "<A HREF=@>Start Animation</A>", "   Stop Animation",
                  "Speed Test for Ostrel0417", "<pre>", "Started:        \r\n",
                  "Trip Time (ms): \r\n", "Trips/day:      \r\n", "</pre><hr>",
                  "<A HREF=@>View as table</A>", "<A HREF=@>ServerRoot</A>", "<hr>"},
                 "preformatted");
  EXPECT_EQ(plain.find("<TABLE"), std::string::npos);
  // Page asks with session 3 by default, so session 4 must have no file.
  EXPECT_FALSE(SessionSaved(4)) << "nothing saved yet for another session";

  const std::string table = Page("SPEEDT");
  ExpectContains(table,
                 {"<P><CENTER><TABLE BORDER><CAPTION>Speed Test for Ostrel0417</CAPTION>",
                  "<TH>Started<TH>Delay<TH>Elapsed (sec)", "<TD>", "</TABLE></CENTER>",
                  "<A HREF=@>View as preformatted text</A>"},
                 "table");
  // With biSpeed still set, the request for the table form falls back to the preformatted page
  // instead of going unanswered.
  TkwBuiltins noTable = web_->BuiltIns();
  noTable.Exclude(biSpeedT);
  web_->SetBuiltIns(noTable);
  EXPECT_NE(Page("SPEEDT").find("<pre>"), std::string::npos) << "no table form without biSpeedT";
}

TEST_F(BuiltInPagesTest, AnimatedSpeedPageReloadsItselfAndKeepsItsCountersInTheSession) {
  // The digits of the page id are the delay: Speed10 gives a refresh after 10 seconds and the line
  // "Delay: 10".
  const std::string response = AskBuiltIn("Speed10", 5, "AnimationOn");
  const std::string body = BodyOf(response);
  const std::string refresh =
      "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"10;URL=" + web_->CgiApp() + ":Speed10:5";
  EXPECT_TRUE(body.starts_with(refresh)) << body;
  ExpectContains(WithoutUrls(body),
                 {"Start Animation   <A HREF=@>Stop Animation</A>", "Delay:          10\r\n",
                  "Slide Counter:  1\r\n", "Trip Time (ms): "},
                 "animated");
  // Looked up in the raw response, since the command is part of the link URL that WithoutUrls
  // removes.
  EXPECT_NE(response.find("AnimationOff"), std::string::npos) << "the stop link's command";
  EXPECT_TRUE(SessionSaved(5)) << "the counters live in the session, which is saved";

  // No command this time: the animation goes on and the counter rises from 1 to 2, which works
  // only if both are kept in session 5.
  const std::string second = BodyOf(AskBuiltIn("Speed10", 5));
  EXPECT_NE(second.find("Slide Counter:  2\r\n"), std::string::npos) << second;
  const std::string stopped = BodyOf(AskBuiltIn("Speed10", 5, "AnimationOff"));
  EXPECT_EQ(stopped.find("Refresh"), std::string::npos) << stopped;
  EXPECT_NE(WithoutUrls(stopped).find("<A HREF=@>Start Animation</A>"), std::string::npos);
}

TEST_F(BuiltInPagesTest, IndexListsThePagesServedHereInBothForms) {
  // Descriptions starting with a dash, slash or parenthesis hide a page. Entries leading to
  // another application or page are left out too, also through an alias: ALIAS goes to FAR, which
  // goes to OTHERAPP. SAMEAPP points to itself and stays, and the LOOPA and LOOPB pair must not
  // hang the walk.
  for (const char* line :
       {"HIDDEN=,,,-internal", "SLASH=,,,/internal", "PAREN=,,,(internal)",
        "ELSEWHERE=OTHERAPP:PAGE,,,Another application", "SAMEAPP=Ostrel0417:SAMEAPP,,,Itself",
        "OTHERPAGE=ostrel0417:HOME,,,Another page", "ALIAS=FAR,,,Far away", "FAR=OTHERAPP:,,,-far",
        "BARE=,,,", "LOOPA=LOOPB,,,Loop a", "LOOPB=LOOPA,,,Loop b", "FEW=,Few fields"})
    web_->Pages()->Add(line);
  // The Pages list keeps its lines sorted.
  const std::vector<std::string> listed = {"BARE",  "FEW",   "HOME", "LOOP",
                                           "LOOPA", "LOOPB", "OOPS", "SAMEAPP"};
  const std::vector<TIndexEntry> entries = IndexedPages(*web_);
  // Stops here on a wrong size, because the loop below indexes entries by the expected list.
  ASSERT_EQ(entries.size(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(entries[i].pageId, listed[i]);
  EXPECT_EQ(entries[1].description, "Few fields") << "after the last comma of fewer";

  ExpectContains(
      Page("Index"),
      {"Index of pages in Ostrel0417", "<ul>", "<li>1. <A HREF=@>BARE</A>\r\n",
       "<li>2. <A HREF=@>FEW</A> Few fields\r\n", "<li>3. <A HREF=@>HOME</A> Home page\r\n",
       "<li>8. <A HREF=@>SAMEAPP</A> Itself\r\n", "</ul><hr>", "<A HREF=@>View as table</A>"},
      "bulleted");
  ExpectContains(Page("IndexT"),
                 {"<CENTER><TABLE BORDER><CAPTION>Index of pages in "
                  "Ostrel0417</CAPTION><TH>#<TH>PageID<TH>Description</TH></TR>",
                  "<TR><TD>1<TD><A HREF=@>BARE</A><TD>''</TR>",
                  "<TR><TD>3<TD><A HREF=@>HOME</A><TD>Home page</TR>",
                  "<TR><TD COLSPAN=3><A HREF=@>View as bulleted list</A></TR></TABLE></CENTER>"},
                 "table");
  // The page itself must leave out what IndexedPages leaves out.
  EXPECT_EQ(Page("Index").find("HIDDEN"), std::string::npos);
}

TEST_F(BuiltInPagesTest, ErrorPagesListEncodedEntriesAndClearThemOnlyWithClear) {
  ExpectContains(Page("Errors"), {"Errors logged for Ostrel0417", "<li>None."}, "empty");
  ExpectContains(Page("ErrorsT"), {"<TR><TD>0<TD>None.</TR>"}, "empty table");

  // Clears before adding, so the entries are numbered 0 to 2 each time, whatever the step before
  // left behind.
  auto log = [&] {
    web_->Errors()->Clear();
    for (const char* entry : {"first", "<script>x</script>", "%=Secret=%"})
      web_->Errors()->Add(entry);
  };
  log();
  const std::string listed = Page("Errors");
  ExpectContains(listed,
                 {"<li>0. first\r\n", "<li>1. &lt;script&gt;x&lt;/script&gt;\r\n",
                  "<li>2. %=Secret=%\r\n", "</ul><hr>", "<br>",
                  "<input type=hidden name=null><input type=submit value=\"Clear "
                  "Errors\"></form>",
                  "<A HREF=@>View as table</A>"},
                 "entries");
  EXPECT_EQ(listed.find("LEAKED"), std::string::npos) << "a logged text is not expanded";
  EXPECT_EQ(web_->Errors()->Count(), 3) << "shown, not cleared";

  const std::string raw = BodyOf(AskBuiltIn("Errors", 3));
  const size_t form = raw.find("<FORM METHOD=POST ACTION=\"");
  ASSERT_NE(form, std::string::npos) << raw;
  // Cuts the tag just before its closing bracket, so the text ends with the quote of the action
  // and the ending can be compared.
  const std::string action = raw.substr(form, raw.find('>', form) - form);
  EXPECT_NE(action.find(":Errors:3"), std::string::npos) << "posts back to this page: " << action;
  EXPECT_TRUE(action.ends_with("CLEAR\"")) << action;

  // The command works in any case: "clear" here and "CLEAR" below both empty the list, and the
  // page reports the number removed.
  ExpectContains(Page("Errors", "clear"), {"<li>Cleared 3 Entries.\r\n"}, "cleared");
  EXPECT_EQ(web_->Errors()->Count(), 0);
  log();
  ExpectContains(Page("ErrorsT", "CLEAR"),
                 {"<CENTER><TABLE BORDER><CAPTION>Errors logged for Ostrel0417</CAPTION>",
                  "<TR><TD>0<TD>Cleared 3 Entries</TR>", "<TR><TD COLSPAN=2><input type=hidden",
                  std::string(3, static_cast<char>(160)) + "<A HREF=@>View as bulleted list</A>",
                  "</TR></TABLE></CENTER></FORM>"},
                 "cleared table");
  EXPECT_EQ(web_->Errors()->Count(), 0);
  // An empty list says "None." even with the command, not "Cleared 0".
  ExpectContains(Page("Errors", "CLEAR"), {"<li>None."}, "clearing an empty list");
}

TEST_F(BuiltInPagesTest, StatusShowsTheStateAsTrueOrFalse) {
  web_->SetShareSessions(true);
  // The page must show exactly 7, so the request for the status page is not counted before its
  // text is written.
  web_->SetPageCount(7);
  ExpectContains(
      Page("Status"),
      {"Status of Ostrel0417", "<ul>\r\n", "<li>Updated: TRUE\r\n", "<li>ShareSessions: TRUE\r\n",
       "<li>Pages Served this run: 7\r\n", "</ul><hr>", "<A HREF=@>View as table</A>"},
      "bulleted");
  web_->SetShareSessions(false);
  // The page still answers after this and reports FALSE, so showing the status does not itself
  // update the application.
  web_->UnUpdate();
  ExpectContains(
      Page("StatusT"),
      {"<TH>Description<TH>Value</TH></TR>", "<TR><TD>Updated<TH>FALSE</TH></TR>",
       "<TR><TD>ShareSessions<TH>FALSE</TH></TR>", "<TR><TD>Pages Served this run<TH>7</TH></TR>"},
      "table");
}

TEST_F(BuiltInPagesTest, EchoShowsTheRequestEncodedAndUnexpanded) {
  SlideRequest(3, {}, "Name=<b>Ada</b>\r\nMacro=%=Secret=%\r\n");
  // Called directly after SlideRequest, so that the page echoes exactly the fields posted above.
  ASSERT_TRUE(web_->AnswerBuiltInPage("Echo", 3, {}));
  const std::string body = BodyOf(TempTree::read(tree_.path("out/response.htm")));
  ExpectContains(body,
                 {"Ostrel0417 Echo", "<h4>[Form Literal]</h4><ul>",
                  "<li>Name=&lt;b&gt;Ada&lt;/b&gt;", "<li>Macro=%=.Secret=%"},
                 "echo");
  EXPECT_EQ(body.find("LEAKED"), std::string::npos);

  struct Case {
    const char* text;
    const char* html;
  };
  // A section header opens a list, which a blank line, the next header or the end of the text
  // closes. Items before any header get no list around them. A bare line feed counts as a line end
  // but is written as CR LF, and a last line without an end gets none: "y=2" becomes
  // "<li>y=2</ul>".
  const Case cases[] = {
      {"", ""},
      {"a=1\r\nb=2", "<li>a=1\r\n<li>b=2"},
      {"[A]\r\nx=1\r\n\r\n[B]\ny=2",
       "<h4>[A]</h4><ul>\r\n<li>x=1\r\n</ul>\r\n<h4>[B]</h4><ul>\r\n"
       "<li>y=2</ul>"},
      {"[A]\r\n[B]\r\n", "<h4>[A]</h4><ul></ul>\r\n<h4>[B]</h4><ul>\r\n</ul>"},
  };
  for (const Case& c : cases) EXPECT_EQ(EchoText(c.text), c.html) << c.text;
}

}  // namespace
}  // namespace tralvo::test
