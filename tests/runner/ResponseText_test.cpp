/*
 * Feeds literal answer texts to the response parser and checks the status, body, headers and
 * special lines it takes from them, then checks which request paths count as dynamic. The tests
 * share no state, and both tables print the failing input beside a mismatch. The connect line is
 * built with TaggedWithConnectId and read back by ConnectIdOf and ParseResponseText, so writer and
 * readers are held to one form.
 */
#include "runner/ResponseText.h"

#include <gtest/gtest.h>

#include "runner/HttpRunner.h"

namespace tralvo {
namespace {

TEST(ResponseText, StatusLinesInEveryFormTheApplicationWrites) {
  struct Case {
    const char* text;
    int status;
    const char* body;
  };
  // Without a status line the status is 200. A status number of 999 is not accepted as one: the
  // text then stays whole as the body, its first line included.
  const Case cases[] = {
      {"HTTP/1.0 200 OK\r\nContent-type: text/html\r\n\r\n<p>x", 200, "<p>x"},
      {"HTTP/1.0: 404 Not Found\r\n\r\ngone", 404, "gone"},
      {"http/1.1 503 Busy\r\n\r\n", 503, ""},
      {"Status: 401 Unauthorized\r\nWWW-Authenticate: basic realm=\"r\"\r\n\r\n", 401, ""},
      {"Content-type: text/plain\r\n\r\nplain", 200, "plain"},
      {"<HTML>no header block</HTML>", 200, "<HTML>no header block</HTML>"},
      {"HTTP/1.0 999 Nonsense\r\n\r\nbody", 200, "HTTP/1.0 999 Nonsense\r\n\r\nbody"},
      {"", 200, ""},
  };
  for (const Case& c : cases) {
    const RunnerResponse response = ParseResponseText(c.text);
    EXPECT_EQ(response.status, c.status) << c.text;
    EXPECT_EQ(response.body, c.body) << c.text;
  }
}

TEST(ResponseText, HandleSendfileAndLocationLines) {
  RunnerResponse response = ParseResponseText("HANDLE: 123=4711\r\nHTTP/1.0 200 OK\r\n\r\nhi");
  EXPECT_EQ(response.handleTag, "123=4711");
  EXPECT_EQ(response.body, "hi");

  response = ParseResponseText("SENDFILE: \"\\files\\a b.zip\"");
  EXPECT_EQ(response.sendFile, "\\files\\a b.zip");

  response = ParseResponseText(
      "HTTP/1.0 302 Found\r\nSet-Cookie: a=1\r\nLOCATION: /x.htm\r\nContent-length: 4\r\n\r\nbody");
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.location, "/x.htm");
  // LOCATION has moved to its own field and Content-length is dropped, so one header is left. The
  // count is asserted because the next line indexes the list.
  ASSERT_EQ(response.headers.size(), 1u);
  EXPECT_EQ(response.headers[0].first, "Set-Cookie");

  // A LOCATION line on a page status turns it into a redirect.
  EXPECT_EQ(ParseResponseText("HTTP/1.0 200 OK\r\nLOCATION: /y\r\n\r\n").status, 302);
}

// The hub's own pages carry the connect id of their request in front.
TEST(ResponseText, TheHubsConnectLineIsReadAndLeftOutOfTheAnswer) {
  const std::string page = "HTTP/1.0 502 Bad Gateway\r\nContent-type: text/html\r\n\r\nended";
  const std::string tagged = TaggedWithConnectId("77.12", page);
  EXPECT_EQ(ConnectIdOf(tagged), "77.12");
  EXPECT_EQ(ConnectIdOf(page), std::nullopt);
  EXPECT_EQ(ConnectIdOf("CONNECT: 5"), "5") << "a line without its end";
  const RunnerResponse response = ParseResponseText(tagged);
  EXPECT_EQ(response.status, 502);
  EXPECT_EQ(response.body, "ended");
  EXPECT_TRUE(response.headers.empty());
  EXPECT_EQ(ParseResponseText(TaggedWithConnectId("1", "HANDLE: 9=8\r\n" + page)).handleTag, "9=8");
}

TEST(ResponseText, HeaderLinesThatCannotStandInAnAnswerAreDropped) {
  // The literal is split after \x01 because a hex escape takes in each hex digit that follows:
  // joined, it would read \x01b, a single character.
  const RunnerResponse response = ParseResponseText(
      "HTTP/1.0 200 OK\r\n#pragma: nocache\r\nBad Name: x\r\nConnection: keep-alive\r\n"
      "Transfer-Encoding: chunked\r\nX-Ok: a\x01"
      "b\r\nExpires: 0\r\n\r\n");
  // Six lines go in and three stay. The control character costs X-Ok just that character, not the
  // line.
  ASSERT_EQ(response.headers.size(), 3u);
  EXPECT_EQ(response.headers[0].first, "#pragma");  // a token, though odd
  EXPECT_EQ(response.headers[1].second, "ab");
  EXPECT_EQ(response.headers[2].first, "Expires");
}

TEST(PathMapping, RootAndScriptPathAreDynamicEverythingElseStatic) {
  struct Case {
    const char* path;
    bool dynamic;
    const char* pathInfo;
  };
  // The script path has to end at a slash or at the end of the path, so /tralvox stays static.
  const Case cases[] = {
      {"/", true, ""},         {"/tralvo", true, ""},          {"/tralvo/x/y", true, "/x/y"},
      {"/tralvox", false, ""}, {"/znsysmsg/a.htm", false, ""}, {"/images/tralvo", false, ""},
  };
  for (const Case& c : cases) {
    const PathMapping mapping = MapRequestPath(c.path, "/tralvo");
    EXPECT_EQ(mapping.dynamic, c.dynamic) << c.path;
    EXPECT_EQ(mapping.pathInfo, c.pathInfo) << c.path;
  }
}

}  // namespace
}  // namespace tralvo
