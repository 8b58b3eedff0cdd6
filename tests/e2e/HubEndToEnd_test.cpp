// The hub with its HTTP runner, the CGI runner and a fake application
// process in a private tree: one hub for the suite, on a free loopback port.
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <netinet/in.h>
#include <regex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "platform/Registry.h"
#include "support/TempTree.h"

// POSIX leaves it to the program to declare this; the hub is spawned with it and so gets the
// test's own environment.
extern char** environ;

namespace tralvo {
namespace {

// One hub, port and directory tree serve all the tests of the suite, so they live in static
// members. A test that suspends or ends the application must leave it able to answer again,
// because the next test meets the same hub.
class HubEndToEnd : public ::testing::Test {
 protected:
  // The files, the ini and the registry values have to be in place before the hub is spawned at
  // the end. The symbolic link gives the document root a name whose target lies outside it, which
  // a path check on the name alone would accept.
  static void SetUpTestSuite() {
    tree_ = std::make_unique<test::TempTree>().release();
    const std::string hubFile = tree_->path("hub/hub.ini");
    std::filesystem::create_directories(tree_->path("sessions"));
    tree_->write("hub/htdocs/static.htm", "<p>static page</p>");
    tree_->write("hub/htdocs/znsysmsg/HubTime.htm", "<p>the hub is slow today</p>");
    tree_->write("secret.txt", "secret");
    std::filesystem::create_symlink(tree_->path("secret.txt"), tree_->path("hub/htdocs/leak.txt"));
    tree_->write("hub.ini.tmp", "");
    // The AppID here has to match the one the fake application reports when FAKE_APP_ID is not
    // set. It is also the default, so that "/" leads to it. HttpMaxBody is what the 2,000,000 byte
    // post runs into later.
    tree_->write("hub/hub.ini",
                 "[TRALVO]\r\nSessionsDir=" + tree_->path("sessions") +
                     "\r\nDocumentRoot=htdocs\r\nDefaultAppID=Ostrel0417\r\nHttpMaxBody=1000000\r\n"
                     "IniFileName=" +
                     hubFile +
                     "\r\n[WebSetups]\r\nOstrel0417=.,ostrel.ini,1,"
                     "TOstrelApp,1," +
                     std::string(TRALVO_FAKE_APP) + "\r\n");
    RegistryWriteString("Software\\Vorn Tools\\Tralvo", "hub.ini", hubFile);
    // Two seconds is less than the three the fake application sleeps for the page SLOW, so that
    // page ends in a time-out.
    RegistryWriteString("Software\\Vorn Tools\\Tralvo\\Runner", "Timeout", "2");
    port_ = test::FreeLoopbackPort();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    const std::string log = tree_->path("hub.log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 of the hub goes to a file in the tree, which SetUp prints when no application
    // answers.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0600);
    const char* argv[] = {TRALVO_HUB_PROGRAM, "--http", listen.c_str(), nullptr};
    // posix_spawn returns the error number itself instead of setting errno, so the comparison with
    // 0 shows the cause of a failure. The argument array has to end with a null pointer.
    ASSERT_EQ(::posix_spawn(&hubPid_, TRALVO_HUB_PROGRAM, &actions, nullptr,
                            const_cast<char**>(argv), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The order matters: the hub is asked to stop and waited for first, since only then must its
  // application processes be gone. Signal 0 delivers nothing and only tells whether a process id
  // still exists. The tree goes last, after its user.
  static void TearDownTestSuite() {
    ::kill(hubPid_, SIGTERM);
    int status = 0;
    ::waitpid(hubPid_, &status, 0);
    // SIGTERM has to lead to an orderly exit with code 0; a hub that simply dies of the signal
    // fails WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The hub ended the application processes it started.
    for (const int pid : appPids_) EXPECT_NE(::kill(pid, 0), 0) << "left behind: " << pid;
    delete tree_;
  }

  // Each call makes a new client, so no connection carries over between requests. Its 15 seconds
  // are well above the hub's two, so a slow page comes back as the hub's own 504 and not as an
  // empty result.
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(15, 0);
    return client;
  }

  // GET until the fake application answers; its process id.
  static int WaitForApplication() {
    httplib::Client client("127.0.0.1", port_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // The result is empty while nothing listens on the port yet, so it is tested before its
      // status is read. Other statuses also just lead to another try, until the 20 seconds are
      // over and 0 is returned.
      if (auto response = client.Get("/"); response && response->status == 200)
        return PidOf(response->body);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }

  // Besides returning the id, this notes it in appPids_, and TearDownTestSuite checks that each
  // noted process is gone. A body without an id gives 0 and notes nothing.
  static int PidOf(const std::string& body) {
    std::smatch match;
    if (!std::regex_search(body, match, std::regex("pid=([0-9]+)"))) return 0;
    const int pid = std::stoi(match[1]);
    appPids_.insert(pid);
    return pid;
  }

  // Runs before each test, so a process ended by an earlier test has been replaced by the time the
  // next one starts.
  void SetUp() override {
    ASSERT_NE(WaitForApplication(), 0) << test::TempTree::read(tree_->path("hub.log"));
  }

  static test::TempTree* tree_;
  static pid_t hubPid_;
  static int port_;
  static std::set<int> appPids_;
};

test::TempTree* HubEndToEnd::tree_ = nullptr;
pid_t HubEndToEnd::hubPid_ = 0;
int HubEndToEnd::port_ = 0;
std::set<int> HubEndToEnd::appPids_;

TEST_F(HubEndToEnd, RootLeadsToTheDefaultAppWithAFreshSessionAndACookieSessionIsKept) {
  auto response = Client().Get("/");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  std::smatch match;
  // The fake application returns a request without a session to the hub, which sends it again with
  // a number. The page stays empty, and the "!" marks a number the hub has given.
  ASSERT_TRUE(std::regex_search(response->body, match, std::regex("query=Ostrel0417::!([0-9]+)\n")))
      << response->body;
  EXPECT_GE(std::stoll(match[1]), 100000000);
  EXPECT_NE(response->body.find("Executable Path=/tralvo\r\n"), std::string::npos);

  // The 0 in the query counts as no session, so the cookie's number takes its place: ORDERS:0:buy
  // arrives as ORDERS:4242:buy, without a "!". The other cookie is passed over.
  response = Client().Get("/tralvo?Ostrel0417:ORDERS:0:buy", {{"Cookie", "x=1; Session=4242"}});
  ASSERT_TRUE(response);
  EXPECT_NE(response->body.find("query=Ostrel0417:ORDERS:4242:buy\n"), std::string::npos)
      << response->body;
  EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain");

  // A request with its own session number goes through unchanged.
  response = Client().Get("/tralvo?Ostrel0417:HOME:31337");
  ASSERT_TRUE(response);
  EXPECT_NE(response->body.find("query=Ostrel0417:HOME:31337\n"), std::string::npos);
}

TEST_F(HubEndToEnd, PostedFormsAndUploadsReachTheApplicationSafely) {
  const std::string longValue(20000, 'L');
  auto response = Client().Post("/tralvo?Ostrel0417:FORM:7",
                                "a%0D%0A%5BCGI%5D=1&txtNote=l1%0D%0Al2&long=" + longValue,
                                "application/x-www-form-urlencoded");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  // The field name decodes to a line break and "[CGI]". The brackets arrive decoded but the line
  // break stays encoded, otherwise a form could start a section of its own in the description.
  EXPECT_NE(response->body.find("a%0D%0A[CGI]=1\r\n"), std::string::npos) << response->body;
  EXPECT_NE(response->body.find("txtNote=l1%0D%0Al2\r\n"), std::string::npos);
  // The value of 20000 characters is not written into the line; a spool file holds it, and the
  // line gives the path and the length.
  EXPECT_TRUE(std::regex_search(response->body, std::regex("long=[^\r]*/wx[0-9]+\\.tmp 20000")));

  httplib::MultipartFormDataItems items = {{"title", "Hello", "", ""},
                                           {"doc", "file body", "notes.txt", "text/plain"}};
  response = Client().Post("/tralvo?Ostrel0417:UPLOAD:7", items);
  ASSERT_TRUE(response);
  EXPECT_NE(response->body.find("title=Hello\r\n"), std::string::npos) << response->body;
  // An uploaded file arrives as its spool path, its size, its type and the name the client gave;
  // "file body" makes the 9.
  EXPECT_TRUE(std::regex_search(
      response->body, std::regex("doc=\\[[^\\]]*/ws[0-9]+\\.tmp\\] 9 text/plain \\[notes.txt\\]")))
      << response->body;
  // The runner's spool files go with the request.
  for (const auto& entry : std::filesystem::directory_iterator(tree_->path("tmp")))
    EXPECT_EQ(
        entry.path().extension() == ".tmp" && entry.path().filename().string().rfind("w", 0) == 0,
        false)
        << entry.path();
}

TEST_F(HubEndToEnd, HostileRequestsAreRefusedAndFilesStayInTheirDirectory) {
  httplib::Headers many;
  for (int i = 0; i < 150; ++i) many.emplace("X-H" + std::to_string(i), "v");
  auto response = Client().Get("/", many);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 431);

  response = Client().Post("/tralvo", std::string(2000000, 'x'), "text/plain");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 413);

  // The multipart body stops without its closing "--b--" line, so it is refused as malformed.
  response = Client().Post("/tralvo", "--b\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx",
                           "multipart/form-data; boundary=b");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 400);

  struct Case {
    const char* path;
    int status;
  };
  // The paths climb out of the document root plainly, percent-encoded and through the link. The
  // last two take the other way to a file, where the application names it in a SENDFILE answer and
  // the same limits must hold.
  const Case files[] = {
      {"/static.htm", 200},
      {"/../secret.txt", 404},
      {"/%2E%2E/secret.txt", 404},
      {"/leak.txt", 404},
      {"/tralvo?Ostrel0417:SENDFILE:7:static.htm", 200},
      {"/tralvo?Ostrel0417:SENDFILE:7:../secret.txt", 404},
  };
  for (const Case& c : files) {
    response = Client().Get(c.path);
    ASSERT_TRUE(response) << c.path;
    EXPECT_EQ(response->status, c.status) << c.path;
    // This also fails when an error page repeats the requested name, since that contains the word
    // too.
    EXPECT_EQ(response->body.find("secret"), std::string::npos) << c.path;
  }
  EXPECT_EQ(Client().Get("/static.htm")->body, "<p>static page</p>");
  EXPECT_EQ(Client().Get("/")->status, 200);
}

TEST_F(HubEndToEnd, AClientThatHangsUpDoesNotStallTheHub) {
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The first client sends a whole request and leaves before the answer; the other two leave in
    // the middle of a header.
    const std::string request = i == 0 ? "GET /tralvo?Ostrel0417:HOME:9 HTTP/1.1\r\nHost: x\r\n\r\n"
                                       : "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";  // never ends
    ASSERT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
    ::close(fd);
  }
  auto response = Client().Get("/tralvo?Ostrel0417:HOME:10");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST_F(HubEndToEnd, OperatorListsProcessesAndSendsThemCommands) {
  const std::string hub = TRALVO_HUB_PROGRAM;
  // The hub program is run a second time as a command line tool, and its output shows what the
  // running hub knows.
  const std::string list = test::RunCommand(hub + " --list");
  EXPECT_NE(list.find("|Ostrel0417|"), std::string::npos) << list;
  EXPECT_NE(test::RunCommand(hub + " --send Ostrel0417 SUSPEND").find("OK SUSPEND"),
            std::string::npos);
  auto response = Client().Get("/tralvo?Ostrel0417:HOME:11");
  ASSERT_TRUE(response);
  // A request with its own session still reaches the suspended process, which then puts
  // "suspended" at the start of its body.
  EXPECT_EQ(response->body.rfind("suspended", 0), 0u) << response->body;
  // Needed for the tests that follow, which share this process.
  EXPECT_NE(test::RunCommand(hub + " --send Ostrel0417 RESUME").find("OK"), std::string::npos);
  EXPECT_NE(test::RunCommand(hub + " --send Ostrel0417 NONSENSE").find("ERR"), std::string::npos);
  EXPECT_NE(test::RunCommand(hub + " --send Nobody REFRESH").find("ERR"), std::string::npos);
}

TEST_F(HubEndToEnd, CgiRunnerMapsTheEnvironmentAndTheResponse) {
  const std::string body = tree_->write("body.txt", "f=v&g=%0D%0A");
  // The shell sets the variables for the runner alone and feeds it the body file. CONTENT_LENGTH
  // has to match that body: "f=v&g=%0D%0A" is 12 bytes.
  const std::string command =
      "REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=12 "
      "QUERY_STRING='Ostrel0417:CGI:21' SCRIPT_NAME=/cgi-bin/tralvo-runner "
      "HTTP_USER_AGENT=Tester HTTP_COOKIE='Session=5' " +
      std::string(TRALVO_RUNNER_PROGRAM) + " < " + body;
  const std::string output = test::RunCommand(command);
  // The application answered with an "HTTP/1.0 200 OK" line; under CGI the runner has to turn it
  // into a Status header.
  EXPECT_EQ(output.rfind("Status: 200 OK\r\n", 0), 0u) << output;
  EXPECT_NE(output.find("Content-Type: text/plain\r\n"), std::string::npos);
  EXPECT_NE(output.find("Executable Path=/cgi-bin/tralvo-runner\r\n"), std::string::npos);
  EXPECT_NE(output.find("User Agent=Tester\r\n"), std::string::npos);
  EXPECT_NE(output.find("\r\nf=v\r\ng=%0D%0A\r\n"), std::string::npos) << output;
}

TEST_F(HubEndToEnd, MissingAppsSlowPagesAndDyingProcessesCostOnlyTheirRequest) {
  auto response = Client().Get("/tralvo?Nobody:HOME");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 503);
  EXPECT_NE(response->body.find("The WebApp NOBODY is not running."), std::string::npos);

  response = Client().Get("/tralvo?Ostrel0417:SLOW:12");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 504);
  EXPECT_EQ(response->body, "<p>the hub is slow today</p>");

  // The 504 comes after about two seconds, while the fake application, which serves one request at
  // a time, sleeps for one more.
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the slow page ends
  const int before = WaitForApplication();
  const auto start = std::chrono::steady_clock::now();
  response = Client().Get("/tralvo?Ostrel0417:DIE:13");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 502);
  // The process exits without a goodbye message. An answer within two seconds shows that the hub
  // noticed the end itself and did not wait for the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  const int after = WaitForApplication();
  EXPECT_NE(after, 0);
  // A different id proves that a new process was started in place of the dead one.
  EXPECT_NE(after, before);
}

}  // namespace
}  // namespace tralvo
