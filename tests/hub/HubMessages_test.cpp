/*
 * Checks the texts that the hub, its runners and the applications exchange: telling message kinds
 * apart, splitting a request line and composing it again, reading the route out of a command line,
 * and finding the session in a cookie or drawing a fresh one. Most tests walk a table and name the
 * failing case by its input. The parsers are also paired with their composers, so a change to one
 * side of a format shows up here. The tests share no state and need no running hub.
 */
#include "hub/HubMessages.h"

#include <gtest/gtest.h>

#include "hub/RouteQuery.h"
#include "hub/SessionNumbers.h"

namespace tralvo {
namespace {

TEST(HubMessages, EachKindIsToldApartByItsFirstLine) {
  struct Case {
    const char* message;
    HubMessageKind kind;
    const char* handle;
  };
  // The number of fields on the first line counts as well as the words. Seven make a request, but
  // RUN|AFFINITY, ADM and CMD lines of that length are not taken for one. The TRALVORUN case with
  // a line break has only six before it, so the bars on its second line do not help. A CMD without
  // a handle is unknown.
  const Case cases[] = {
      {"", HubMessageKind::kWakeUp, ""},
      {"CMD|MAILx|4711|HELO", HubMessageKind::kHello, "4711"},
      {"CMD||4711|EXIT", HubMessageKind::kGoodbye, "4711"},
      {"API|MAILx|\\\\.\\mailslot\\WebApp.4711|EXIT", HubMessageKind::kGoodbye, "4711"},
      {"CMD|TRALVO-APP|4711|Ostrel0417|12|30|-1|0|2|9000\r\nextra", HubMessageKind::kStatus,
       "4711"},
      {"TRALVORUN|1||/tralvo|in|out|A:B:C", HubMessageKind::kRequest, ""},
      {"TRALVORUN|1||/tralvo|in|out|A|B|C\r\n[CGI]", HubMessageKind::kRequest, ""},
      {"ADM|reply|LIST", HubMessageKind::kOperator, ""},
      {"RUN|AFFINITY|5=4711", HubMessageKind::kAffinity, ""},
      {"RUN|AFFINITY|5=4711|a|b|c|d", HubMessageKind::kAffinity, ""},
      {"RUN|1||/tralvo|in|out|A:B:C", HubMessageKind::kRequest, ""},
      {"ADM|reply|SEND|4711|SUSPEND|x|y", HubMessageKind::kOperator, ""},
      {"CMD|a|4711|b|c|d|e", HubMessageKind::kUnknown, ""},
      {"TRALVORUN|1||/tralvo|in|out\r\nA|B|C|D", HubMessageKind::kUnknown, ""},
      {"CMD|x|HELO", HubMessageKind::kUnknown, ""},
      {"CMD|||HELO", HubMessageKind::kUnknown, ""},
      {"junk", HubMessageKind::kUnknown, ""},
  };
  for (const Case& c : cases) {
    const HubMessage message = ClassifyHubMessage(c.message);
    EXPECT_EQ(message.kind, c.kind) << c.message;
    EXPECT_EQ(message.handle, c.handle) << c.message;
  }
  const HubMessage status =
      ClassifyHubMessage("CMD|TRALVO-APP|4711|Ostrel0417|12|30|-1|0|2|9000\r\n");
  // The fields after the AppID are figures told apart by position alone: in 12|30|-1|0|2|9000 the
  // second is calls, the third running and the fifth exceptions.
  EXPECT_EQ(status.appId, "Ostrel0417");
  EXPECT_EQ(status.figures.calls, 30);
  EXPECT_EQ(status.figures.running, -1);
  EXPECT_EQ(status.figures.exceptions, 2);
}

TEST(HubMessages, RequestLinesComposeBackByteForByte) {
  const std::string text = "S|7|u|/tralvo|\\\\.\\mailslot\\in|out|A:B:C|x\r\n[CGI]\r\nk=v";
  const std::optional<RequestLine> line = ParseRequestLine(text);
  ASSERT_TRUE(line);
  // Only the first six bars separate fields; later ones belong to the command line, which runs to
  // the end of the line.
  EXPECT_EQ(line->commandLine, "A:B:C|x");
  EXPECT_EQ(line->description, "[CGI]\r\nk=v");
  EXPECT_EQ(ComposeRequest(*line), text);
  EXPECT_FALSE(ParseRequestLine("a|b|c"));

  // The split without copies: only the command line changes.
  const std::optional<RequestLineView> view = SplitRequestLine(text);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->inputName, "\\\\.\\mailslot\\in");
  EXPECT_EQ(ComposeRequest(*view, view->commandLine), text);
  EXPECT_EQ(ComposeRequest(*view, "N:P:!5"),
            "S|7|u|/tralvo|\\\\.\\mailslot\\in|out|N:P:!5\r\n[CGI]\r\nk=v");
  const std::optional<RequestLineView> bare = SplitRequestLine("S|7||/t|in|out|A:B");
  ASSERT_TRUE(bare);
  // Without a line end the whole text is the first line. Composing adds the missing "\r\n", and
  // both forms of ComposeRequest must agree on that.
  EXPECT_FALSE(bare->hasLineEnd);
  EXPECT_EQ(ComposeRequest(*bare, "A:B:3"), "S|7||/t|in|out|A:B:3\r\n");
  EXPECT_EQ(ComposeRequest(*bare, bare->commandLine),
            ComposeRequest(*ParseRequestLine("S|7||/t|in|out|A:B")));
  EXPECT_FALSE(SplitRequestLine("a|b|c|d|e"));
}

TEST(RouteQuery, FieldsAsTheApplicationSplitsThem) {
  struct Case {
    const char* line;
    const char* appId;
    const char* handle;
    bool hidden;
    const char* page;
    int64_t session;
    const char* command;
  };
  // In "-APP.4711:PAGE:55.812:a:b" the dash hides the handle 4711, the part after 55 is dropped,
  // and the command keeps its own colon. When the second field is a number, as in "PAGE:55:x", the
  // AppID was left out and the default steps in. A session that is no positive number becomes 0.
  const Case cases[] = {
      {"APP:PAGE:55:x", "APP", "", false, "PAGE", 55, "x"},
      {"APP/PAGE/55/x", "APP", "", false, "PAGE", 55, "x"},
      {"-APP.4711:PAGE:55.812:a:b", "APP", "4711", true, "PAGE", 55, "a:b"},
      {"APP:PAGE:!55", "APP", "", false, "PAGE", 55, ""},
      {"APP:PAGE:abc", "APP", "", false, "PAGE", 0, ""},
      {"PAGE:55:x", "DEF", "", false, "PAGE", 55, "x"},
      {"", "DEF", "", false, "", 0, ""},
      {"::0", "DEF", "", false, "", 0, ""},
      {"APP:PAGE:-3", "APP", "", false, "PAGE", 0, ""},
  };
  for (const Case& c : cases) {
    const RouteQuery query = ParseRouteQuery(c.line, "DEF");
    EXPECT_EQ(query.appId, c.appId) << c.line;
    EXPECT_EQ(query.handle, c.handle) << c.line;
    EXPECT_EQ(query.hiddenHandle, c.hidden) << c.line;
    EXPECT_EQ(query.pageId, c.page) << c.line;
    EXPECT_EQ(query.session, c.session) << c.line;
    EXPECT_EQ(query.command, c.command) << c.line;
  }
  // The last argument decides on the "!" before the number. The hidden handle survives, and an
  // empty command leaves no colon at the end.
  EXPECT_EQ(ComposeCommandLine(ParseRouteQuery("-APP.9:HOME::go", ""), 123, true),
            "-APP.9:HOME:!123:go");
  EXPECT_EQ(ComposeCommandLine(ParseRouteQuery("", "DEF"), 77, false), "DEF::77");
}

TEST(RouteQuery, OnlyAValidSessionCookieCounts) {
  struct Case {
    const char* headers;
    int64_t number;  // 0: none
  };
  // Cookie names match in any case, and the first usable number wins: session=0 is skipped and 12
  // taken. "5.5" is refused as a whole and not cut to 5.
  const Case cases[] = {
      {"Cookie=a=1; Session=77; b=2", 77},
      {"Cookie=session=0; SESSION=12", 12},
      {"Cookie=Session=abc; Session=-4; Session=5.5", 0},
      {"cookie: Session=9", 9},
      {"X-Cookie=Session=9", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    const std::string description =
        "[CGI]\r\n[Extra Headers]\r\n" + std::string(c.headers) + "\r\n";
    EXPECT_EQ(SessionCookieNumber(description).value_or(0), c.number) << c.headers;
  }
}

TEST(SessionNumbers, FreshNumbersAreWideAndNeverTaken) {
  int asked = 0;
  // The callback tells whether a number is taken. With all even ones taken, Fresh has to ask again
  // until it meets an odd one.
  SessionNumbers numbers([&asked](int64_t number) {
    ++asked;
    return number % 2 == 0;  // every even number has a session file
  });
  int64_t previous = 0;
  for (int i = 0; i < 200; ++i) {
    const int64_t number = numbers.Fresh();
    EXPECT_GE(number, kLowestSessionNumber);
    EXPECT_LE(number, kHighestSessionNumber);
    EXPECT_EQ(number % 2, 1);
    EXPECT_NE(number, previous);
    previous = number;
  }
  // Each returned number must have been asked about at least once.
  EXPECT_GE(asked, 200);
  SessionNumbers full([](int64_t) { return true; });
  // With every number taken, Fresh gives up with an exception instead of searching forever.
  EXPECT_THROW(full.Fresh(), std::runtime_error);
}

}  // namespace
}  // namespace tralvo
