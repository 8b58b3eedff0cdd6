// tralvo-app --render: the whole request cycle of one request description,
// in a separate process on a small site.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/AppSite.h"

namespace tralvo::test {
namespace {

class RenderTest : public ::testing::Test {
 protected:
  std::string WriteRequest(const std::string& name, const std::string& description) {
    return tree_.write(name, description);
  }
  std::vector<std::string> SessionFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree_.path("sessions")))
      names.push_back(entry.path().filename().string());
    return names;
  }

  TempTree tree_;
};

TEST_F(RenderTest, HomePageThroughTheWholeCycleAndItsSessionSurvives) {
  WriteSite(tree_);
  // A new session, numbered as the hub would number it.
  const std::string first = WriteRequest(
      "first.req", RequestDescription("Ostrel0417:HOME", "[Form Literal]\r\nName=Ada\r\n"));
  const ProgramRun served = RunApp(tree_, {"--render", first, "--session", "777"});
  ASSERT_EQ(served.exitCode, 0) << served.err;
  EXPECT_TRUE(served.out.starts_with("HTTP/1.0 200 OK\r\n")) << served.out;
  EXPECT_EQ(BodyOf(served.out), "<h1>Welcome</h1>\r\n<p>Hello Ada</p>\r\n");
  EXPECT_EQ(served.err, "");

  // A second process, the session number now in the URL, sees what the
  // first stored.
  const std::string second = WriteRequest("second.req", RequestDescription("Ostrel0417:HOME:777"));
  const ProgramRun again = RunApp(tree_, {"--render", second});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(BodyOf(again.out), "<h1>Welcome</h1>\r\n<p>Hello Ada</p>\r\n");
  EXPECT_EQ(SessionFiles().size(), 1u);
}

TEST_F(RenderTest, RequestWithoutSessionGetsOneAsTheHubWouldGiveIt) {
  WriteSite(tree_);
  const std::string request = WriteRequest("new.req", RequestDescription("Ostrel0417:INFO"));
  const ProgramRun fresh = RunApp(tree_, {"--render", request});
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_EQ(BodyOf(fresh.out), "info page\r\n");
  ASSERT_EQ(SessionFiles().size(), 1u);

  const ProgramRun chosen = RunApp(tree_, {"--render", request, "--session", "4242"});
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
  ASSERT_EQ(SessionFiles().size(), 2u);
  bool found = false;
  for (const std::string& name : SessionFiles()) found |= name.find("4242") != std::string::npos;
  EXPECT_TRUE(found);

  // A session cookie names the session, as the hub takes it.
  const std::string cookie = WriteRequest(
      "cookie.req",
      RequestDescription("Ostrel0417:INFO", "[Extra Headers]\r\nCookie=a=b; Session=4242\r\n"));
  ASSERT_EQ(RunApp(tree_, {"--render", cookie}).exitCode, 0);
  EXPECT_EQ(SessionFiles().size(), 2u);
}

// The page is produced from the request that was rendered: its CGI values,
// and links that start with its executable path.
TEST_F(RenderTest, ThePageSeesTheRequestsCgiValues) {
  WriteSite(tree_);
  tree_.write("app/app.ini",
              "[TWebApp.Defaults]\r\nHomePage=HOME\r\n"
              "[TWebApp.Pages]\r\nCGI=,,,CGI page\r\n"
              "[CGI]\r\n1=\"method=%=CGIRequestMethod=% address=%=CGIRemoteAddress=%"
              " link=%=CgiCaller=%\r\n");
  const ProgramRun run =
      RunApp(tree_, {"--render", WriteRequest("cgi.req", RequestDescription("Ostrel0417:CGI")),
                     "--session", "55"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string body = BodyOf(run.out);
  EXPECT_NE(body.find("method=GET address=127.0.0.1 link=/cgi-bin/tralvo\r\n"), std::string::npos)
      << body;
}

// "!" before the number in the query string marks a new session under that
// number, as --session does.
TEST_F(RenderTest, NewSessionMarkInTheQueryStringSavesThatSession) {
  WriteSite(tree_);
  const std::string first = WriteRequest(
      "mark.req", RequestDescription("Ostrel0417:HOME:!7001", "[Form Literal]\r\nName=Ada\r\n"));
  const ProgramRun served = RunApp(tree_, {"--render", first});
  ASSERT_EQ(served.exitCode, 0) << served.err;
  EXPECT_TRUE(served.out.starts_with("HTTP/1.0 200 OK\r\n")) << served.out;
  ASSERT_EQ(SessionFiles(), std::vector<std::string>{"7001.var"});
  // The rendered copy of the request goes with the request.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_.root()))
    EXPECT_EQ(entry.path().filename().string().find("tralvo-render-"), std::string::npos)
        << entry.path();

  const ProgramRun again = RunApp(
      tree_, {"--render", WriteRequest("again.req", RequestDescription("Ostrel0417:HOME:7001"))});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(BodyOf(again.out), "<h1>Welcome</h1>\r\n<p>Hello Ada</p>\r\n");
}

// A session number the surfer brings along with no stored session behind
// it leads to a fresh session.
TEST_F(RenderTest, StaleSessionNumberIsBouncedToAFreshSession) {
  WriteSite(tree_);
  const ProgramRun run = RunApp(
      tree_, {"--render", WriteRequest("stale.req", RequestDescription("Ostrel0417:INFO:31"))});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("HTTP/1.0 302")) << run.out;
  EXPECT_TRUE(SessionFiles().empty());
}

// The macro's text is written, then the surfer is sent back to the page
// seen before (the home page for a new surfer).
TEST_F(RenderTest, UndefinedPageNamedInMacrosIsAnsweredByTheMacro) {
  WriteSite(tree_, "InvalidPage=*\r\n");
  const ProgramRun run = RunApp(
      tree_, {"--render", WriteRequest("legacy.req", RequestDescription("Ostrel0417:LEGACY"))});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("HTTP/1.0 302")) << run.out;
  EXPECT_EQ(run.out.find("not defined"), std::string::npos) << run.out;

  const ProgramRun unknown =
      RunApp(tree_, {"--render", WriteRequest("none.req", RequestDescription("Ostrel0417:NOPE"))});
  ASSERT_EQ(unknown.exitCode, 0) << unknown.err;
  EXPECT_NE(unknown.out.find("The Page [NOPE] is not defined"), std::string::npos) << unknown.out;
}

// The hub file through the registry store or as vorn.ini in the Windows
// directory; the application configuration through the setups line or
// the /APPINI= switch.
TEST_F(RenderTest, FindsHubFileAndConfigurationWhereTheyAreNamed) {
  const struct {
    const char* name;
    bool hubAsVornIni;
    bool appIniSwitch;
    const char* body;
  } cases[] = {
      {"registry store and setups line", false, false, "info page\r\n"},
      {"vorn.ini in the Windows directory", true, false, "info page\r\n"},
      {"/APPINI= names another configuration", false, true, "other info\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    WriteSite(tree);
    if (c.hubAsVornIni) {
      // vorn.ini holds the hub values and names the setups file.
      const std::string hub = TempTree::read(tree.path("hub/hub.ini"));
      tree.write("vorn.ini", "[TRALVO]\r\nIniFileName=" + tree.path("hub/hub.ini") + "\r\n" +
                                 hub.substr(hub.find("\r\n") + 2));
      tree.setEnv("TRALVO_WINDIR", tree.root());
      tree.setEnv("TRALVO_REGISTRY", tree.path("empty-registry.ini"));
    }
    tree.write("alt/alt.ini", "[TWebApp.Pages]\r\nINFO=,,,Info\r\n[INFO]\r\n1=\"other info\r\n");
    std::vector<std::string> arguments{"--render",
                                       tree.write("a.req", RequestDescription("Ostrel0417:INFO"))};
    if (c.appIniSwitch) arguments.push_back("/APPINI=" + tree.path("alt/alt.ini"));
    const ProgramRun run = RunApp(tree, arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(BodyOf(run.out), c.body);
  }
}

struct FailureCase {
  const char* name;
  bool writeSite;
  bool writeAppConfig;
  std::vector<std::string> arguments;  // "REQ" stands for a readable request file
  int exitCode;
  const char* message;  // a piece of the one line on standard error
};

TEST_F(RenderTest, FailuresEndWithACodeAndOneLine) {
  const FailureCase cases[] = {
      {"unreadable request file", true, true, {"--render", "missing.req"}, 3, "missing.req"},
      {"no hub file", false, false, {"--render", "REQ"}, 4, "hub configuration"},
      {"no application configuration", true, false, {"--render", "REQ"}, 4, "does not exist"},
      {"--render without a file", true, true, {"--render"}, 2, "request file"},
      {"bad session number", true, true, {"--render", "REQ", "--session", "x1"}, 2, "x1"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    if (c.writeSite) WriteSite(tree);
    if (!c.writeAppConfig) std::filesystem::remove(tree.path("app/app.ini"));
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments)
      if (argument == "REQ")
        argument = tree.write("ok.req", RequestDescription("Ostrel0417:HOME:3"));
    const ProgramRun run = RunApp(tree, arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace tralvo::test
