// The navigation and output macros of TWebApp on a small application:
// links on the current and other pages, page jumps, cookies and header
// lines, anchors, flush, params, brand files and programs.
#include "macros/webapp.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "macros/Anchors.h"
#include "macros/DateExpression.h"
#include "macros/WebAppText.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "production/EngineFixture.h"
#include "server/TWebOutputStream.h"
#include "server/WebDate.h"
#include "server/webserv.h"
#include "sessions/webvars.h"
#include "support/TempTree.h"

namespace tralvo::test {
namespace {

// This identifier is the first field of the links the application writes, as in
// ?Ostrel0417:OTHER:3:buy, so the expected texts below depend on it.
constexpr const char* kAppId = "Ostrel0417";

// One macro text with the exact output it must give; what is printed when the comparison fails.
struct RenderCase {
  const char* what;
  std::string text;
  std::string expected;
};

// Builds a small site in a temporary directory and runs the real components on it. A test calls
// Load first, then Request, and only then Render, Produce or Execute, because these need the
// loaded configuration, a session and a current page.
class WebAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lock settings in force before the test are kept so that TearDown can put them back for
    // the tests that follow.
    previousLock_ = PrepareSiteEnvironment(tree_, kAppId);
    std::filesystem::create_directories(tree_.path("export"));
    std::filesystem::create_directories(tree_.path("work"));
    // chShow prints dyn1 and dyn2 in brackets. chNested calls chShow with a parameter of its own
    // and then prints its own dyn1 in parentheses, which shows whether the inner call gave the
    // name back.
    tree_.write("app/site.htm",
                "<h1>-Chunk:chShow</h1>\r\n[%=dyn1=%][%=dyn2=%]\r\n"
                "<h1>-Chunk:chNested</h1>\r\n%=params|chShow|inner=%(%=dyn1=%)\r\n"
                "<h1>-Chunk:chOther</h1>\r\non other\r\n");
  }

  void TearDown() override {
    // The components go first, while the lock settings they worked under are still in force.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
  }

  // Defaults, macros and page sections of the configuration.
  void Load(const std::string& macros = {}, const std::string& sections = {}) {
    // The macros argument continues the last section written here, so each of its lines must end
    // with a line break. The sections argument has to start with its own section header.
    tree_.write("app/app.ini",
                "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + tree_.path("app") +
                    "/\r\nBrandDir=" + tree_.path("brand") +
                    "/\r\nExportDir=" + tree_.path("export") +
                    "/\r\nCgiUseHandle=No\r\n"
                    "[TWebApp.Pages]\r\nHOME=,,,Home page\r\nOTHER=,,,Another page\r\n"
                    "LOOP=,,,Jumps on\r\nOOPS=,,,Invalid page\r\nPROG=,,,Programs\r\n"
                    "[TWebApp.Files]\r\nSITE=site.htm\r\n"
                    "[TWebApp.Macros]\r\n" +
                    macros + sections);
    // A test may call Load again in a loop. The new module takes the place of the old one, and the
    // three raw pointers are set anew below, so pointers or references taken before the call must
    // not be used afterwards.
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TWebApp>("WebApp");
    app_->SetTheAppID(kAppId);
    // A fatal assertion leaves only Load, not the test that called it, so after a failure here the
    // rest of the test still runs, without an output file set.
    ASSERT_TRUE(app_->Update()) << "the configuration load must succeed";
    server_->Update();
    output_->SetOutputFile(tree_.path("out/response.htm"));
    // A fixed random number makes links with a random session field predictable: session 3 becomes
    // 3.42.
    app_->OnGetRandom.Bind([](TComponent*, int& random) { random = 42; });
  }

  // Hands the server a request as text and selects the session by number. The lines in cgiLines
  // must each end with a line break, since the form section header follows them directly. HOME
  // becomes the current page, which is what the macros compare their targets with.
  TKwSession& Request(int64_t number, const std::string& formLiterals = {},
                      const std::string& cgiLines = {}) {
    server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\n" + cgiLines + "[Form Literal]\r\n" +
                             formLiterals);
    server_->Execute();
    app_->SetNewSession(false);
    app_->SetSession(number);
    app_->SetPageID("HOME");
    return *app_->GetWebSession();
  }

  void SetLiteral(const std::string& name, const std::string& value) {
    // Values set here belong to the session, unlike the macros given to Load, which belong to the
    // application. The program tests rely on this difference.
    app_->GetWebSession()->Literals()->SetValue(name, value);
  }

  // The body SendText writes into a fresh response.
  std::string Render(std::string_view text) {
    // The output is opened but not closed, so whatever happens at the page end, such as inserting
    // anchors or adding the summary, does not show in this result.
    output_->Open();
    app_->SendText(text);
    return output_->Buffer()->Text();
  }

  // The delivered body of a response made of the text (page end included).
  std::string Produce(std::string_view text) {
    output_->Open();
    app_->SendText(text);
    // Closing is what inserts the anchors, adds the summary lines and delivers the response, so
    // the text is read back from the output file and not from the buffer.
    output_->Close();
    return BodyOf(TempTree::read(tree_.path("out/response.htm")));
  }

  // Produces a page from its configured section, with page jumps and failure reports included. The
  // result still holds the header lines; callers that want the page alone pass it through BodyOf.
  std::string Execute(const std::string& pageId) {
    app_->SetPageID(pageId);
    app_->Execute();
    return TempTree::read(tree_.path("out/response.htm"));
  }

  // Gives the first matching line, or an empty string if there is none. The comparison is
  // case-sensitive, and a second line with the same prefix goes unnoticed.
  std::string HeaderStartingWith(std::string_view prefix) const {
    const TWebList& headers = *output_->Headers();
    for (int i = 0; i < headers.Count(); ++i)
      if (headers[i].starts_with(prefix)) return headers[i];
    return {};
  }

  static std::string BodyOf(const std::string& response) {
    // The blank line between headers and body takes four characters. Without one the whole text is
    // returned, so a failed comparison still shows what was delivered.
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? response : response.substr(end + 4);
  }

  TempTree tree_;
  // Owns the components that the pointers below refer to. It is declared after tree_, so even
  // without TearDown it would be destroyed before the directory its files lie in.
  ComponentPtr<TDataModule> module_;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TWebApp* app_ = nullptr;
  IniLockSettings previousLock_;
};

// ---- Keywords and links ------------------------------------------------------------

TEST_F(WebAppTest, KeywordTableAnswersItsNamesInAnyCase) {
  Load();
  Request(3);
  // Opens a response first, so that the keywords called directly below have an output to write to.
  Render("");
  EXPECT_TRUE(app_->HandleMacroKeyword("HIDE", "HOME|x")) << "true although nothing is written";
  EXPECT_TRUE(app_->HandleMacroKeyword("prefixSub", "x"));
  EXPECT_FALSE(app_->HandleMacroKeyword("nosuch", "x"));
  EXPECT_EQ(TWebApp::KeywordCodeOf("page"), 'p');
  EXPECT_EQ(TWebApp::KeywordCodeOf("AssertProtocol"), 'P') << "codes are case-sensitive";
}

TEST_F(WebAppTest, LinkMacrosWriteTheirElements) {
  Load("Shop=www.example.org/shop\r\n");
  Request(3);
  // The quotes are part of what GetJumpURL returns. The action case below expects the same address
  // without them.
  const std::string other = "\"?Ostrel0417:OTHER:3:buy\"";
  ASSERT_EQ(app_->GetJumpURL("OTHER", "buy"), other) << "the link the cases below expect";
  // The last part of a link macro is the text shown, and a part between target and text goes into
  // the tag as attributes: jump|OTHER,buy|class=x|Buy puts class=x behind the address. Request has
  // made HOME the current page, so go, hide and nogo treat HOME as here and OTHER as elsewhere.
  // Page names and the application's identifier are compared without regard to case.
  const RenderCase cases[] = {
      {"jump with text", "%=jump|OTHER,buy|Buy=%", "<A HREF=" + other + ">Buy</A>"},
      {"jump with attributes", "%=jump|OTHER,buy|class=x|Buy=%",
       "<A HREF=" + other + " class=x>Buy</A>"},
      {"jump without text shows the page", "%=jump|OTHER,buy|=%",
       "<A HREF=" + other + ">OTHER</A>"},
      {"action is the bare URL", "%=action|OTHER,buy=%", "?Ostrel0417:OTHER:3:buy"},
      {"frame with a name", "%=frame|OTHER,buy|main=%", "<FRAME SRC=" + other + " NAME=main>"},
      {"embed with attributes", "%=embed|OTHER,buy|width=5=%", "<EMBED src=" + other + " width=5>"},
      {"go elsewhere links", "%=go|OTHER,buy|Buy=%", "<A HREF=" + other + ">Buy</A>"},
      {"go here writes the text", "%=go|HOME|Home=%", "Home"},
      {"go here with plain text", "%=go|HOME|class=x|Home|You are home=%", "You are home"},
      {"go here without texts writes the command", "%=go|HOME,cmd|=%", "cmd"},
      {"go with an empty target is the home page", "%=go||Home=%", "Home"},
      {"go naming this application is here", "%=go|ostrel0417:HOME|Home=%", "Home"},
      {"hide here writes nothing", "%=hide|HOME|Home=%", ""},
      {"hide elsewhere links", "%=hide|OTHER,buy|Buy=%", "<A HREF=" + other + ">Buy</A>"},
      {"nogo here", "%=nogo|home|elsewhere|here=%", "here"},
      {"nogo elsewhere", "%=nogo|other|elsewhere|here=%", "elsewhere"},
      {"href adds the scheme", "%=href|%=Shop=%|Shop=%",
       "<A HREF=\"http://www.example.org/shop\">Shop</A>"},
      {"href keeps a page anchor", "%=href|#top|class=up|Top=%",
       "<A HREF=\"#top\" class=up>Top</A>"},
      {"href without text shows the URL", "%=href|./a.htm=%", "<A HREF=\"./a.htm\">./a.htm</A>"},
      {"js adds the call", "%=js|show|Show=%", "<A HREF=JavaScript:show()>Show</A>"},
      {"js keeps its arguments", "%=js|show(1,2)|Show=%", "<A HREF=JavaScript:show(1,2)>Show</A>"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Render(c.text), c.expected) << c.what;
}

TEST_F(WebAppTest, GoAndGorOnAnotherApplicationAlwaysLink) {
  Load();
  Request(3);
  // The page name equals the current one, yet the target belongs to another application, so a link
  // is written where go|HOME would write only the text.
  const std::string out = Render("%=gor|SHOP:HOME|Shop=%");
  EXPECT_NE(out.find("<A HREF=\""), std::string::npos) << out;
  EXPECT_NE(out.find("?SHOP:HOME:3.42\">Shop</A>"), std::string::npos)
      << "random session field: " << out;
}

TEST_F(WebAppTest, MailtoFlagHidesTheAddress) {
  Load();
  Request(3);
  // A last part of no is read as the flag and not as link text, so the address itself is shown.
  EXPECT_EQ(Render("%=mailto|ann@example.org|no=%"),
            "<a href=\"mailto:ann@example.org\">ann@example.org</a>");
  EXPECT_EQ(Render("%=mailto|ann@example.org|Write|=%"),
            "<a href=\"mailto:ann@example.org\">ann@example.org</a>")
      << "three parts without a flag: the text is Last, empty, so the address";
  EXPECT_EQ(Render("%=mailto|ann@example.org|Write to Ann=%"),
            "<a href=\"mailto:ann@example.org\">Write to Ann</a>");
  const std::string hidden = Render("%=mailto|ann@example.org|Write to Ann|yes=%");
  // Neither the address nor the text may appear as plain characters. The codes 97, 110 and 110
  // looked for below spell ann.
  EXPECT_EQ(hidden.find("ann@example.org"), std::string::npos) << hidden;
  EXPECT_EQ(hidden.find("Write to Ann"), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("&#97;&#110;&#110;"), std::string::npos) << "character references";
}

TEST_F(WebAppTest, PrefixMacrosChangeTheNextLinkOnly) {
  Load("Word=sort\r\n");
  Request(3);
  // The argument names a macro: Word is replaced by sort, which goes in front of the next link's
  // command, so buy becomes sort,buy. The second link no longer carries it, which shows that the
  // prefix is used up.
  EXPECT_EQ(Render("%=prefixcmd|Word=%%=action|OTHER,buy=%|%=action|OTHER=%"),
            "?Ostrel0417:OTHER:3:sort,buy|?Ostrel0417:OTHER:3");
  // The prefix is a comma-separated list. Taking a out of a,b leaves b, and adding c puts it at
  // the end; no link is written in between, so nothing uses the prefix up.
  app_->SetPrefixCmd("a,b");
  Render("%=prefixsub|a=%");
  EXPECT_EQ(app_->PrefixCmd(), "b");
  Render("%=prefixadd|c=%");
  EXPECT_EQ(app_->PrefixCmd(), "b,c");
}

// ---- Page jumps and redirects ------------------------------------------------------

TEST_F(WebAppTest, PageJumpsFromOtherPagesOnly) {
  // On HOME the jump names the page being produced and writes nothing, which leaves the two spaces
  // in the expected text. On OTHER it abandons the page, so the word never must not be delivered.
  Load({}, "[HOME]\r\n1=\"home %=page|HOME=% stays\r\n[OTHER]\r\n1=\"%=page|HOME,hi=%never\r\n");
  Request(3);
  EXPECT_EQ(BodyOf(Execute("HOME")), "home  stays\r\n");
  const std::string body = BodyOf(Execute("OTHER"));
  EXPECT_EQ(body, "home  stays\r\n") << "the jump produced HOME instead";
  // The part after the comma in the jump target becomes the command of the page jumped to.
  EXPECT_EQ(app_->RequestCommand(), "hi");
}

TEST_F(WebAppTest, JumpsBeyondTheLimitEndWithTheRequestCycleReport) {
  // The two pages jump to each other, because a page that named itself would simply carry on. Only
  // the limit on jumps ends this chain.
  Load({}, "[LOOP]\r\n1=\"%=page|OOPS=%\r\n[OOPS]\r\n1=\"%=page|LOOP=%\r\n");
  Request(3);
  const std::string body = BodyOf(Execute("LOOP"));
  EXPECT_NE(body.find("No more than 40 PageJumps!"), std::string::npos) << body;
}

TEST_F(WebAppTest, BounceRedirectsAndDropsTheAnchors) {
  Load();
  Request(3);
  output_->Open();
  // The comma belongs to the address and must arrive unchanged in the LOCATION line; it does not
  // separate a command as it does in a page link.
  app_->SendText("%=anchor|x|=%text%=bounce|http://example.org/a,b=%more");
  EXPECT_TRUE(app_->Anchors()->Empty());
  // Nothing has closed the output here, so the file shows that the redirect itself delivers the
  // response.
  const std::string response = TempTree::read(tree_.path("out/response.htm"));
  EXPECT_NE(response.find(" 302 Found"), std::string::npos) << response;
  EXPECT_NE(response.find("LOCATION: http://example.org/a,b\r\n"), std::string::npos) << response;
  EXPECT_EQ(response.find("more"), std::string::npos) << "the page stops: " << response;
}

TEST_F(WebAppTest, AssertProtocolRepeatsTheRequestOverTheOtherProtocol) {
  Load();
  // The protocol and the server name come from these request lines. The second part of the test
  // builds its address from the server name and from the page and session already set.
  Request(3, {}, "Request Protocol=HTTP/1.1\r\nServer Name=example.test\r\n");
  EXPECT_EQ(Render("a%=assertprotocol|http=%b"), "ab") << "already over http";
  output_->Open();
  // The protocol may be given in capitals, but the address is written with https in small letters.
  // It repeats the current page and session.
  app_->SendText("%=assertprotocol|HTTPS=%");
  const std::string response = TempTree::read(tree_.path("out/response.htm"));
  EXPECT_NE(response.find("LOCATION: https://example.test/?Ostrel0417:HOME:3\r\n"),
            std::string::npos)
      << response;
}

TEST_F(WebAppTest, FileLinkWithoutFilterFailsThePage) {
  Load({}, "[HOME]\r\n1=\"before %=filelink|OTHER|x=% after\r\n");
  Request(3);
  // A failure while a page is produced ends up as a report in the body, so the test looks for the
  // message there and does not expect an exception.
  const std::string body = BodyOf(Execute("HOME"));
  EXPECT_NE(body.find("FileLink requires CgiUseFilter=True"), std::string::npos) << body;
}

// ---- Headers -----------------------------------------------------------------------

TEST_F(WebAppTest, CookieLines) {
  Load();
  Request(3);
  // A negative number of days deletes the cookie: the value 7 is dropped and the expiry date lies
  // far in the past. Names are written in capitals.
  Render("%=cookie|id=7|-1=%");
  EXPECT_EQ(HeaderStartingWith("Set-Cookie:"),
            "Set-Cookie: ID=; Expires=Sunday, 01-Jan-1899 00:00:00 GMT; path=/");

  // The clock may move on to the next second while the macro runs, so the expected line is built
  // from the moments before and after it, and either one is accepted. Thirty days are 30 * 86400 =
  // 2592000 seconds.
  const std::time_t before = std::time(nullptr) + 30 * 86400;
  Render("%=cookie|color=blue|30=%");
  const std::time_t after = std::time(nullptr) + 30 * 86400;
  const std::string line = HeaderStartingWith("Set-Cookie:");
  auto expected = [](std::time_t moment) {
    return "Set-Cookie:  COLOR=blue; Expires=" +
           FormatDateTime("dddd, dd-mmm-yyyy hh:mm:ss", UtcTime(moment)) + " GMT; path=/";
  };
  EXPECT_TRUE(line == expected(before) || line == expected(after)) << line;

  // The first part holds the name, the value and an optional path, the second the days, the domain
  // and secure. Zero or no days leave out the expiry, and a missing path becomes /. The spaces
  // after the colon matter: two with a value, one without, as in the deleted cookie above.
  const RenderCase cases[] = {
      {"path, domain and secure", "%=cookie|s=\"a b\",/shop|0,example.test,secure=%",
       "Set-Cookie:  S=a b; path=/shop; domain=example.test; secure"},
      {"secure in the domain's place", "%=cookie|s=1|,secure=%",
       "Set-Cookie:  S=1; path=/; secure"},
      {"without a value", "%=cookie|gone=%", "Set-Cookie: GONE=; path=/"},
  };
  for (const RenderCase& c : cases) {
    Render(c.text);
    EXPECT_EQ(HeaderStartingWith("Set-Cookie:"), c.expected) << c.what;
  }
}

TEST_F(WebAppTest, HeaderLinesWithLineBreaksAreRefused) {
  Load();
  Request(3);
  // Expanded into a header, this value would end the line and start a second Set-Cookie line of
  // its own.
  SetLiteral("evil", "1\r\nSet-Cookie: SESSION=1");
  // The value is placed in turn in a plain header, in a cookie's value, in its path and in its
  // domain, since each of these is put together from expanded text.
  const char* texts[] = {"%=header|X-Test: %=evil=%=%", "%=cookie|c=%=evil=%|0=%",
                         "%=cookie|c=1,%=evil=%|0=%", "%=cookie|c=1|0,%=evil=%=%"};
  for (const char* text : texts) {
    const std::string out = Render(text);
    const TWebList& headers = *output_->Headers();
    for (int i = 0; i < headers.Count(); ++i) {
      EXPECT_EQ(headers[i].find("X-Test"), std::string::npos) << text;
      EXPECT_EQ(headers[i].find("c="), std::string::npos) << text;
    }
    // The refusal is also reported in the body, so it does not pass silently.
    EXPECT_NE(out.find("header line refused"), std::string::npos) << text << ": " << out;
  }
  // An expanded macro is accepted as long as its value holds no line break; it is the content that
  // decides, not the use of a macro.
  Render("%=header|X-Fine: %=Session=%=%");
  EXPECT_EQ(HeaderStartingWith("X-Fine:"), "X-Fine: 3");
}

TEST_F(WebAppTest, ExpiresReplacesItsLineAndFollowsTheBrowser) {
  Load();
  Request(3);
  Render("%=expires|-1=%%=expires|=%");
  EXPECT_EQ(HeaderStartingWith("Expires:"), "Expires: -1 GMT");
  // HeaderStartingWith stops at the first match, so a duplicate line would go unnoticed without
  // this count.
  int count = 0;
  for (int i = 0; i < output_->Headers()->Count(); ++i)
    count += (*output_->Headers())[i].starts_with("Expires:") ? 1 : 0;
  EXPECT_EQ(count, 1) << "the second replaced the first";

  // This browser gets a real date in place of the bare -1. Only the day, month and year are
  // compared, because the time of day moves on.
  Request(3, {}, "User Agent=Mozilla/4.0 (compatible; MSIE 6.0)\r\n");
  const std::string now = FormatDateTime("ddd dd mmm yyyy", UtcTime(std::time(nullptr)));
  Render("%=expires|-1=%");
  EXPECT_TRUE(HeaderStartingWith("Expires: ").starts_with("Expires: " + now))
      << HeaderStartingWith("Expires:");
}

TEST_F(WebAppTest, PrologueChangesTheStandardLinesAndKeepsTheOthers) {
  Load();
  Request(3);
  // The cookie is set before the prologue changes, so the test shows that only the standard lines
  // are replaced.
  Render("%=cookie|a=1=%%=prologue|text=%");
  EXPECT_EQ(HeaderStartingWith("Content-type:"), "Content-type: text/plain");
  EXPECT_FALSE(HeaderStartingWith("Set-Cookie:").empty());
  // The short name text above stands for text/plain, while a full content type is taken as it is
  // and turns the prologue into the custom one.
  Render("%=prologue|application/json=%");
  EXPECT_EQ(HeaderStartingWith("Content-type:"), "Content-type: application/json");
  EXPECT_EQ(output_->Prologue(), TWebPrologue::proCustom);
}

// ---- Output ------------------------------------------------------------------------

TEST_F(WebAppTest, FlushDropsWhatItNames) {
  Load();
  Request(3);
  // Without a name the body written so far is dropped, and so it is with BODY in any case. A name
  // that is not known drops nothing.
  EXPECT_EQ(Render("before%=flush|=%after"), "after");
  EXPECT_EQ(Render("before%=flush|BODY=%after"), "after");
  EXPECT_EQ(Render("before%=flush|other=%after"), "beforeafter");
  Render("%=header|X-A: 1=%%=flush|header=%");
  EXPECT_TRUE(output_->Headers()->Empty());
  // Flushing the summary must leave the anchors alone; they need their own flush below.
  Render("%=summary|note=%%=anchor|a|=%%=flush|summary=%");
  EXPECT_TRUE(app_->Summary()->Empty());
  EXPECT_FALSE(app_->Anchors()->Empty());
  Render("%=flush|anchors=%");
  EXPECT_TRUE(app_->Anchors()->Empty());
}

TEST_F(WebAppTest, SummaryLinesFollowThePage) {
  Load();
  Request(3);
  // Summary lines are added when the output is closed, so this needs Produce; Render would not
  // show them.
  const std::string body = Produce("page%=summary|one=%%=summary|=%end");
  EXPECT_TRUE(body.starts_with("pageend")) << body;
  // The search starts at 7, the length of pageend, so the summary is found only behind the page's
  // own text.
  EXPECT_NE(body.find("one", 7), std::string::npos) << body;
}

TEST_F(WebAppTest, AbortMacroEndsTheTextAndExceptFails) {
  Load({}, "[HOME]\r\n1=\"before %=except|broken here=% after\r\n");
  Request(3);
  // This macro ends the text without any message, whereas except, used in the page above, puts its
  // text into the body as a failure. In both cases nothing that follows is written.
  EXPECT_EQ(Render("a%=abortmacro|=%b"), "a");
  const std::string body = BodyOf(Execute("HOME"));
  EXPECT_NE(body.find("broken here"), std::string::npos) << body;
  EXPECT_EQ(body.find("after"), std::string::npos) << body;
}

TEST_F(WebAppTest, ParamsSetsNumberedLiteralsForTheCallOnly) {
  Load();
  Request(3);
  // The first part names the chunk, then optionally the prefix of the literals and the separator;
  // the default gives dyn1, dyn2 and so on, split at commas. An unset name prints as nothing,
  // hence the empty brackets. In the nested case nogo yields a,b because x is not the current
  // page, and that comma does not split the value again: dyn1 is a,b and dyn2 is d.
  const RenderCase cases[] = {
      {"comma pieces", "%=params|chShow|x,%=Session=%=%", "[x][3]\r\n"},
      {"own prefix and a two-character separator", "%=params|chShow,dyn,;;|a;;b,c=%",
       "[a][b,c]\r\n"},
      {"an empty separator keeps the whole", "%=params|chShow,dyn,|a,b=%", "[a,b][]\r\n"},
      {"nested pieces stay whole", "%=params|chShow|%=nogo|x|a,b|c=%,d=%", "[a,b][d]\r\n"},
      {"a nested call gives the names back", "%=params|chNested|outer=%",
       "[inner][]\r\n(outer)\r\n"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Render(c.text), c.expected) << c.what;
  // A literal that did not exist before the call must be gone afterwards, not left empty, and one
  // that did exist gets its old value back, as checked below.
  EXPECT_EQ(app_->GetWebSession()->Literals()->IndexOfName("dyn1"), -1);
  SetLiteral("dyn1", "kept");
  Render("%=params|chShow|x=%");
  EXPECT_EQ(app_->GetWebSession()->Literals()->ValueOf("dyn1"), "kept");
}

// ---- Anchors -----------------------------------------------------------------------

TEST_F(WebAppTest, AnchorsFillEarlierPlacesAtThePageEnd) {
  Load();
  Request(3);
  // An anchor with empty text marks a place, and later calls with the same name add text for it,
  // which is inserted when the output closes. In the second case the pieces 3, a comma and 4
  // collect into 3,4. Once text has been added, another empty call closes the anchor, so the later
  // b is lost. The remove option ignores case: taking A out of xay leaves xy. An empty flush drops
  // the body along with the anchors, so only y remains.
  const RenderCase cases[] = {
      {"text goes to the place", "<head>%=anchor|css|=%</head><body>%=anchor|css|<b>=%</body>",
       "<head><b></head><body></body>"},
      {"additions are appended and expanded",
       "[%=anchor|n|=%]%=anchor|n|%=Session=%=%%=anchor|n|,=%%=anchor|n|4=%.", "[3,4]."},
      {"an anchor at the very end is not inserted", "text%=anchor|late|=%%=anchor|late|more=%",
       "text"},
      {"a closed anchor takes no more text",
       "[%=anchor|c|=%%=anchor|c|a=%%=anchor|c|=%"
       "%=anchor|c|b=%].",
       "[a]."},
      {"text without a place is written on the closing call",
       "%=anchor|t|hello=%<p>%=anchor|t|=%</p>", "<p>hello</p>"},
      {"unique keeps one copy", "<%=anchor|u|=%>%=anchor|u,unique|a=%%=anchor|u,unique|a=%.",
       "<a>."},
      {"replace keeps the last", "<%=anchor|r|=%>%=anchor|r|a=%%=anchor|r,replace|b=%.", "<b>."},
      {"remove deletes the text", "<%=anchor|m|=%>%=anchor|m|xay=%%=anchor|m,remove|A=%.", "<xy>."},
      {"flush drops the anchors", "%=anchor|f|=%x%=anchor|f|a=%%=flush|=%y", "y"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Produce(c.text), c.expected) << c.what;
  EXPECT_TRUE(app_->Anchors()->Empty()) << "emptied at the page end";
}

TEST_F(WebAppTest, AnchorEventsMayChangeTheInsertion) {
  Load();
  Request(3);
  // Called when an anchor is about to be inserted. Clearing use leaves the place empty, whatever
  // the text has become.
  app_->OnAnchor.Bind([](TComponent*, const std::string& name, const std::string&,
                         std::string& text, int64_t&, bool& use, bool&) {
    if (name == "skip") use = false;
    text += "!";
  });
  // Called when text is added, so it works before the other handler: x becomes [x] on adding and
  // [x]! on insertion.
  app_->OnAnchorText.Bind([](TComponent*, const std::string&, const std::string&, std::string&,
                             std::string&, std::string& added) { added = "[" + added + "]"; });
  EXPECT_EQ(Produce("<%=anchor|a|=%>%=anchor|a|x=%<%=anchor|skip|=%>%=anchor|skip|y=%."),
            "<[x]!><>.");
  // Only the insertion handler is removed. The one for added text stays bound, which is why the
  // brackets still appear below but the exclamation mark does not.
  app_->OnAnchor.Clear();
  // With expansion off both on adding and on sending, the macro must reach the page as plain text.
  app_->SetAnchorsExpandOnSend(false);
  app_->SetAnchorsExpandOnAdd(false);
  EXPECT_EQ(Produce("<%=anchor|a|=%>%=anchor|a|%=.Session=%=%."), "<[%=.Session=%]>.");
}

TEST(HeaderText, LineBreaksAndNulAreFound) {
  EXPECT_TRUE(HoldsLineBreak("a\rb"));
  EXPECT_TRUE(HoldsLineBreak("a\nb"));
  // The length is given because a view made from the literal alone would end at the NUL and hold
  // only the a.
  EXPECT_TRUE(HoldsLineBreak(std::string_view("a\0b", 3)));
  EXPECT_FALSE(HoldsLineBreak("X-Fine: 1"));
}

TEST(AnchorRules, RequiredAnchorsMergeIntoTheirDependants) {
  // The fields are name, required anchor, text and position. Positions count from 1, and a
  // required anchor's position refers to the text of its dependant: 5 in <ul></ul> lies just
  // before the closing tag.
  std::vector<TPageAnchor> anchors = {
      {"list", "items", "<ul></ul>", 5}, {"items", "", "<li>", 5}, {"lone", "none", "x", 1}};
  MergeRequiredAnchors(anchors);
  ASSERT_EQ(anchors.size(), 2u);
  EXPECT_EQ(anchors[0].text, "<ul><li></ul>") << "inserted at the required anchor's point";
  EXPECT_TRUE(anchors[0].required.empty());
  EXPECT_EQ(anchors[1].name, "lone") << "nothing to merge with";

  std::vector<TPageAnchor> empty = {{"a", "b", "x", 1}, {"b", "", "", 1}, {"c", "", "y", 1}};
  MergeRequiredAnchors(empty);
  ASSERT_EQ(empty.size(), 1u) << "a required anchor without text takes its dependant along";
  EXPECT_EQ(empty[0].name, "c");

  // The merged list goes in at position 3, before the character 2. Position 11 lies just past the
  // ten characters of the page, so the E is not inserted.
  const std::string page = InsertPageAnchors(
      "0123456789",
      {{"list", "items", "<ul></ul>", 3}, {"items", "", "<li>", 5}, {"end", "", "E", 11}}, false,
      nullptr, nullptr);
  EXPECT_EQ(page, "01<ul><li></ul>23456789");
}

// ---- Brand files -------------------------------------------------------------------

TEST_F(WebAppTest, BrandFilesAreRewrittenAndConfined) {
  Load("Colour=green\r\n");
  Request(3);
  // A relative link becomes a jump to the current page with the file name as its command. An
  // absolute address stays as it is, and so does a link marked STATIC, whose mark is removed.
  tree_.write("brand/offer.htm",
              "<p class=%=Colour=%>%=Session=%</p><A HREF=\"next.htm\">n</A>"
              "<A HREF=\"http://x.test/a.htm\">x</A><A HREF=\"keep.htm\" STATIC>k</A>");
  tree_.write("brand/fallback.htm", "fallback");
  tree_.write("secret.txt", "TOPSECRET");
  tree_.write("export/shared.htm", "shared");
  // The link lies inside the brand directory but leads to a file outside it, so checking the name
  // alone would let it through.
  std::filesystem::create_symlink(tree_.path("secret.txt"), tree_.path("brand/link.htm"));

  const std::string next = app_->GetJumpURL("HOME", "next.htm");
  EXPECT_EQ(Render("%=brandfile|offer=%"),
            "<p class=green>3</p><A HREF=" + next +
                ">n</A><A HREF=\"http://x.test/a.htm\">x</A><A HREF=\"keep.htm\">k</A>");
  // The path leaves the brand directory but ends in the configured ExportDir, which counts as one
  // of the application's own.
  EXPECT_EQ(Render("%=brandfile|../export/shared.htm=%"), "shared")
      << "another directory of the application";
  EXPECT_EQ(Render("%=brandfile|missing|fallback.htm=%"), "fallback");
  // The secret file exists, so the not found report for it comes from the check on the location.
  // The cases cover a parent path, the symbolic link, a fallback name and backslashes; the
  // fallback is held to the same rule as the first name.
  for (const char* outside :
       {"%=brandfile|../secret.txt=%", "%=brandfile|link=%", "%=brandfile|missing|../secret.txt=%",
        "%=brandfile|..\\..\\..\\etc\\passwd=%"}) {
    const std::string out = Render(outside);
    EXPECT_EQ(out.find("TOPSECRET"), std::string::npos) << outside;
    EXPECT_NE(out.find("BrandFile: file not found"), std::string::npos) << outside << ": " << out;
  }
}

// ---- Programs ----------------------------------------------------------------------

class ProgramTest : public WebAppTest {
 protected:
  // Puts the text into the PROG page. Dir and Touch are macros of the configuration, so a command
  // line made of them consists of the application's own values.
  void LoadPage(const std::string& section) {
    Load("Dir=" + tree_.path("work") + "\r\nTouch=/usr/bin/touch\r\n",
         "[PROG]\r\n1=\"" + section + "\r\n");
    Request(3);
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(tree_.path("work/" + name));
  }
};

TEST_F(ProgramTest, ShellRunsTheApplicationsCommandWithoutAShell) {
  if (::access("/usr/bin/touch", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/touch";
  // The comma separates the program from its arguments and the space separates the two file names.
  // A shell would replace $(id) with the output of a command; here the file must bear that name
  // literally.
  LoadPage("%=shell|%=Touch=%,%=Dir=%/made %=Dir=%/a$(id)=%");
  const std::string body = BodyOf(Execute("PROG"));
  EXPECT_TRUE(Exists("made")) << body;
  EXPECT_TRUE(Exists("a$(id)")) << "the argument is not read by a shell";
}

TEST_F(ProgramTest, SurferValuesAnywhereInTheCommandLineRefuseIt) {
  if (::access("/usr/bin/touch", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/touch";
  // Literals of the session count as the surfer's values. One of them anywhere is enough to refuse
  // the whole command line, even when everything else in it comes from the configuration.
  const char* sections[] = {
      "%=shell|%=Touch=%,%=arg=%=%",           // the last value is the surfer's
      "%=shell|%=prog=%,%=Dir=%/made=%",       // the surfer's value comes first
      "%=start|%=Touch=%,%=Dir=%/%=name=%=%",  // start as well
  };
  for (const char* section : sections) {
    LoadPage(section);
    // LoadPage builds a new module on each round, so the literals have to be set after it. The
    // values themselves would work: prog names the same program as Touch, so the refusal depends
    // on where a value comes from and not on what it says.
    SetLiteral("arg", tree_.path("work/made"));
    SetLiteral("prog", "/usr/bin/touch");
    SetLiteral("name", "made");
    const std::string body = BodyOf(Execute("PROG"));
    EXPECT_NE(body.find("<!-- refused -->"), std::string::npos) << section << ": " << body;
    EXPECT_FALSE(Exists("made")) << section;
  }
}

TEST_F(ProgramTest, StartDoesNotWaitAndFailuresAreReported) {
  if (::access("/usr/bin/touch", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/touch";
  // The failing shell call follows the start on the same page. Its report shows the command line
  // with a space where the macro has the comma.
  LoadPage("%=start|%=Touch=%,%=Dir=%/started=%%=shell|/no/such/program,x=%");
  const std::string body = BodyOf(Execute("PROG"));
  EXPECT_NE(body.find("Unable to shell [/no/such/program x]"), std::string::npos) << body;
  // The page may be complete before the started program has made its file, so the test looks for
  // it up to 200 times, 10 milliseconds apart, about two seconds in all.
  for (int i = 0; i < 200 && !Exists("started"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(Exists("started"));
}

TEST_F(WebAppTest, ProgramsRunOnlyWhileALiveRequestIsProduced) {
  Load("Dir=" + tree_.path("work") + "\r\n");
  Request(3);
  // Render sends the text without executing a page, so the macro writes nothing and runs nothing.
  // The test therefore does not depend on the program being installed.
  EXPECT_EQ(Render("%=shell|/usr/bin/touch,%=Dir=%/made=%"), "");
  EXPECT_FALSE(std::filesystem::exists(tree_.path("work/made")));
}

// ---- Session merge -----------------------------------------------------------------

TEST_F(WebAppTest, ProcessCheckBoxesDecidesTheMerge) {
  Load();
  int calls = 0;
  // The handler is bound before the first request, so it may already be asked there; the count
  // below is therefore only checked to be at least one.
  app_->OnProcessCheckBoxes.Bind([&](TComponent*, bool& process, bool&) {
    ++calls;
    process = false;
  });
  Request(3);
  // A box that was shown and awaits its answer; the request below sends it back ticked.
  app_->GetWebSession()->Pending()->SetValue("agree", "x");
  server_->ReadRequestText(
      "[CGI]\r\nRequest Method=GET\r\nQuery String=A:HOME:3:CKB\r\n"
      "[Form Literal]\r\nagree=Yes\r\n");
  server_->Execute();
  // Selecting the session merges the request into it. With process cleared by the handler, the
  // ticked box must not be moved to the checked ones.
  app_->SetSession(3);
  EXPECT_GE(calls, 1);
  EXPECT_TRUE(app_->GetWebSession()->Checked()->Empty()) << "the handler kept the boxes unsettled";
}

}  // namespace
}  // namespace tralvo::test
