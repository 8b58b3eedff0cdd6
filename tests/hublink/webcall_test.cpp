// The command line: request messages, page choice, hub commands through a
// real mailslot, the status message, the returned request and stopping the
// link during a counted call.
#include "hublink/webcall.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "base/InRequest.h"
#include "base/TDataModule.h"
#include "base/TWebException.h"
#include "base/webinifl.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/HubLinkTestSupport.h"
#include "hublink/TWebRunnerApiMailThread.h"
#include "hublink/apicall.h"
#include "platform/Registry.h"
#include "server/RunnerSettings.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "sessions/websess.h"
#include "sessions/webvars.h"

namespace tralvo::test {
namespace {

// The same id stands in hub.ini's [WebSetups] and at the start of most test queries, so a request
// finds the application that MakeModule loads.
constexpr const char* kAppId = "Ostrel0417";

// An application object whose request cycle writes the page it was given.
class TLinkTestApp : public TWebSessionApp {
 public:
  using TWebSessionApp::TWebSessionApp;
  // Built once on first use and linked to the parent's class information. Create<TLinkTestApp>
  // works with this class rather than TWebSessionApp because ClassType is overridden to return it.
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TLinkTestApp>("TLinkTestApp", &TWebSessionApp::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Replaces the inherited cycle without calling it. The response then holds just the page id that
  // the link settled on, which is how the page choice tests see their result.
  void DoExecute() override {
    ++executions;
    // The count goes up even when no output is connected, so executions tells whether the request
    // was dispatched, apart from whether something was written.
    if (CurrentOutput() != nullptr) CurrentOutput()->Send("page=" + ThePageID());
  }
  int executions = 0;
};

// Aborts the test program when a step hangs: a deadlock must fail, not
// wait for the ctest time-out.
class Watchdog {
 public:
  // Polls instead of sleeping for the whole limit, so a test that finishes early waits about 20 ms
  // for the thread to notice done_, not the full 30 seconds.
  explicit Watchdog(std::chrono::seconds limit) {
    thread_ = std::thread([this, limit] {
      const auto end = std::chrono::steady_clock::now() + limit;
      while (!done_) {
        if (std::chrono::steady_clock::now() > end) {
          fprintf(stderr, "watchdog: the link did not stop (deadlock)\n");
          // _Exit ends the process without running destructors or exit handlers. A normal exit
          // could block on the very threads that hang.
          std::_Exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~Watchdog() {
    // The flag must be set before the join. The other way round, the destructor would wait until
    // the limit ran out and the thread ended the process.
    done_ = true;
    thread_.join();
  }

 private:
  // Written by the test's thread and read by the watchdog's, hence atomic.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Builds a complete small site in a temporary tree: hub.ini and the registry value in SetUp, the
// application's files and components in MakeModule. MakeModule is left to each test because the
// defaults are read when the application updates.
class CommandLineTest : public HubLinkTest {
 protected:
  void SetUp() override {
    HubLinkTest::SetUp();
    RegisterPageClasses();
    RegisterSessionClasses();
    std::filesystem::create_directories(tree_.path("sessions"));
    // Each [WebSetups] line gives the application's directory and its ini file. Both ids share one
    // directory but name different files, so switching from one AppID to the other loads another
    // configuration.
    tree_.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") +
                                   "/\r\nCgiHttp=http://example.test/\r\nCgiPath=/cgi-bin\r\n"
                                   "[WebSetups]\r\n" +
                                   kAppId + "=" + tree_.path("app") + ",app.ini,,TWebApp\r\n" +
                                   "Other=" + tree_.path("app") + ",other.ini,,TWebApp\r\n");
    // The link between the code under test and this tree: the registry value holds the path of the
    // hub.ini just written.
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("hub/hub.ini"));
  }

  void TearDown() override {
    // The components go first, while what the base fixture set up is still there for their
    // destructors.
    module_.reset();
    HubLinkTest::TearDown();
  }

  // The text in defaults is pasted between two section headers, so each of its lines must end in
  // CR LF; otherwise the [TWebApp.Pages] header would join the last line. An empty string leaves
  // the section empty. Both ini files are written before the application updates.
  void MakeModule(const std::string& defaults) {
    tree_.write("app/app.ini", "[TWebApp.Defaults]\r\n" + defaults +
                                   "[TWebApp.Pages]\r\nHOME=,,,Home\r\nDOOR=,,,Front door\r\n"
                                   "ORDERS=,,,Orders\r\n");
    tree_.write("app/other.ini", "[TWebApp.Pages]\r\nHOME=,,,Home\r\n");
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTest");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    module_->Create<TKwSession>("kwSession0");
    app_ = &module_->Create<TLinkTestApp>("WebApp");
    link_ = &module_->Create<TWebCommandLine>("WebCommandLine");
    // The AppID has to be known before Update, which uses it to find the configuration to load.
    app_->SetTheAppID(kAppId);
    // A failed ASSERT leaves only this helper. The calling test goes on, so the first failure
    // reported here is the one to look at.
    ASSERT_TRUE(app_->Update());
    ASSERT_TRUE(link_->Update());
    // Nothing above hands the application or the output to the link; these checks show that it
    // found both among the module's components.
    ASSERT_EQ(link_->WebApp(), app_);
    ASSERT_EQ(link_->WebOutput(), output_);
  }

  // Field order is tag, connect id, an empty field, script URL, input name (empty here), output
  // name and query. The body follows the first CR LF. Text in cgi lands at the end of the [CGI]
  // section, or opens a section of its own if it starts with a header.
  std::string RequestMessage(const std::string& query, const std::string& output,
                             const std::string& cgi = "") {
    return "T7|42||/cgi-bin/tralvo||" + output + "|" + query +
           "\r\n[CGI]\r\nRequest Method=GET\r\n" + cgi;
  }

  // Serves a request without the mailslot and returns the response.
  std::string Serve(const std::string& query) {
    // Each request gets its own file number, so a response that was not written cannot be mistaken
    // for the one before it.
    const std::string output = tree_.path("out/" + std::to_string(++requests_) + ".htm");
    std::filesystem::create_directories(tree_.path("out"));
    // ServeRequest works on the fields that the parse leaves in the link, so the two calls belong
    // together in this order.
    link_->ParseRequestMessage(RequestMessage(query, output));
    link_->ServeRequest();
    return TempTree::read(output);
  }

  std::string OwnMailslot() const { return link_->OwnMailslotName(); }

  // Owns the components. The raw pointers below point into it and dangle after module_.reset()
  // until the next MakeModule sets them again.
  ComponentPtr<TDataModule> module_;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TLinkTestApp* app_ = nullptr;
  TWebCommandLine* link_ = nullptr;
  int requests_ = 0;
};

TEST_F(CommandLineTest, RequestMessageFieldsAndQuery) {
  MakeModule("");
  // The query "Ostrel0417.77:Orders:!12.345:go:on" is cut at its first three colons. The dot
  // splits the first field into AppID and handle 77, "!" marks a new session, ".345" is dropped
  // from the session text, and the command keeps its own colon as "go:on".
  link_->ParseRequestMessage(
      "RUN1|c-9||/cgi-bin/tralvo.exe|\\\\.\\mailslot\\in1|out1.htm|Ostrel0417.77:Orders:!12.345:"
      "go:on\r\n[CGI]\r\nA=1");
  EXPECT_EQ(link_->MailTag(), "MAILRUN1");
  EXPECT_EQ(link_->ConnectId(), "c-9");
  EXPECT_EQ(link_->ScriptUrl(), "/cgi-bin/tralvo.exe");
  EXPECT_EQ(link_->InputName(), "\\\\.\\mailslot\\in1");
  EXPECT_EQ(link_->OutputName(), "out1.htm");
  EXPECT_EQ(link_->AppId(), "Ostrel0417");
  EXPECT_EQ(link_->AppHandle(), "77");
  EXPECT_EQ(link_->PageId(), "Orders");
  EXPECT_EQ(link_->SessionText(), "12");
  EXPECT_TRUE(link_->NewSession());
  EXPECT_EQ(link_->RequestCommand(), "go:on");
  EXPECT_EQ(link_->RequestBody(), "[CGI]\r\nA=1");

  // A later sender keeps the tag in step; a body-less message has no body.
  link_->ParseRequestMessage("RUN2|1||||o|a:b:3");
  EXPECT_EQ(link_->MailTag(), "MAILRUN2");
  EXPECT_EQ(link_->RequestBody(), "");
  EXPECT_EQ(link_->PageId(), "b");
}

TEST_F(CommandLineTest, AnEmptyAppIdFieldTakesTheRunnersDefault) {
  MakeModule("");
  // With a default stored, ":Orders:12" still has three fields: the empty first one takes the
  // default, and page and session keep their places.
  ASSERT_TRUE(WriteRunnerSetting(kRunnerDefaultAppId, "Ostrel0417"));
  link_->ParseRequestMessage("RUN1|1||||o|:Orders:12");
  EXPECT_EQ(link_->AppId(), "Ostrel0417");
  EXPECT_EQ(link_->PageId(), "Orders");
  EXPECT_EQ(link_->SessionText(), "12");

  link_->ParseRequestMessage("RUN1|1||||o|Other:Orders:12");
  EXPECT_EQ(link_->AppId(), "Other");
  // Without an AppID the first field is the page and the second the session.
  link_->ParseRequestMessage("RUN1|1||||o|Orders:12");
  // The default fills an AppID field that is present but empty. Two fields alone leave the AppID
  // empty, even though the default is still stored.
  EXPECT_EQ(link_->AppId(), "");
  EXPECT_EQ(link_->PageId(), "Orders");
  EXPECT_EQ(link_->SessionText(), "12");
}

TEST_F(CommandLineTest, ClearStatsVerbAndWebPageNeedsTheApplication) {
  MakeModule("HomePage=HOME\r\n");
  // One served request makes the counter 1, so the zero after the verb shows a real reset.
  Serve("Ostrel0417:HOME:3");
  EXPECT_EQ(link_->Statistics().calls, 1u);
  EXPECT_EQ(link_->VerbText(0), "Clear Stats||_CLEAR");
  // The verb is found by the part of its text before the bars.
  EXPECT_EQ(link_->RunVerbByName("Clear Stats"), 0);
  EXPECT_EQ(link_->Statistics().calls, 0u);

  // Created outside a module, so there is no application object beside it to connect to.
  ComponentPtr<TWebCommandLine> alone = MakeComponent<TWebCommandLine>();
  try {
    alone->SetWebPage(nullptr);
    FAIL() << "no application object";
  } catch (const TWebException& error) {
    EXPECT_NE(std::string(error.what()).find("Requires a WebApp Component!"), std::string::npos);
  }
}

TEST_F(CommandLineTest, InRequestMarkAndDeliveryAlsoWhenTheRequestFails) {
  MakeModule("HomePage=HOME\r\n");
  bool markDuringCall = false;
  // OnExecute runs within the request, so the handler sees the mark that has to be gone again once
  // Serve returns.
  link_->OnExecute.Bind([&](TComponent*) { markDuringCall = InRequest(); });
  EXPECT_NE(Serve("Ostrel0417:HOME:3").find("page=HOME"), std::string::npos);
  EXPECT_TRUE(markDuringCall);
  EXPECT_FALSE(InRequest());

  // Sends some output and then throws. The exception must stay inside ServeRequest, or Serve would
  // not get as far as reading the file.
  link_->OnExecute.Bind([&](TComponent*) {
    output_->Send("partial");
    throw TWebException("handler broke");
  });
  const std::string response = Serve("Ostrel0417:HOME:3");
  EXPECT_FALSE(InRequest());
  EXPECT_NE(response.find("partial"), std::string::npos) << "the output was still delivered";
  // The 1 comes from the first request. OnExecute runs before the application's cycle, so an
  // exception there leaves the count alone.
  EXPECT_EQ(app_->executions, 1) << "the failed request was not dispatched";
  EXPECT_EQ(link_->Statistics().exceptions, 1u);
}

// One row of the page choice table: the defaults to load, the query to serve and what to look for.
// A null priorPage skips the session check.
struct PageChoiceCase {
  const char* name;
  const char* defaults;
  const char* query;
  const char* servedText;  // a piece of the response
  const char* priorPage;   // of the session, for a new session
};

TEST_F(CommandLineTest, PageChoiceByDefaults) {
  // An undefined page goes to the home page, or to the front door when no home page is set;
  // InvalidPage comes before both. The rows use session numbers 5 to 12, one each, so no row picks
  // up a session saved by another.
  const PageChoiceCase cases[] = {
      {"front door for a new session", "HomePage=HOME\r\nFrontDoor=DOOR\r\n",
       "Ostrel0417:ORDERS:!5", "page=DOOR", "ORDERS"},
      {"a defined page", "HomePage=HOME\r\n", "Ostrel0417:ORDERS:6", "page=ORDERS", nullptr},
      {"undefined page falls back to the home page", "HomePage=HOME\r\n", "Ostrel0417:NOPE:7",
       "page=HOME", nullptr},
      {"then to the front door", "FrontDoor=DOOR\r\n", "Ostrel0417:NOPE:8", "page=DOOR", nullptr},
      {"InvalidPage names the page", "HomePage=HOME\r\nInvalidPage=ORDERS\r\n", "Ostrel0417:NOPE:9",
       "page=ORDERS", nullptr},
      {"empty page id is the AppID, then the home page", "HomePage=HOME\r\n", "Ostrel0417::10",
       "page=HOME", nullptr},
      {"nothing to fall back to names the page", "", "Ostrel0417:NOPE:11", "NOPE", nullptr},
      {"InvalidPage * leaves it unchosen", "HomePage=HOME\r\nInvalidPage=*\r\n",
       "Ostrel0417:NOPE:12", "NOPE", nullptr},
  };
  for (const PageChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new module for each row, since the defaults are read only when the application updates.
    MakeModule(c.defaults);
    const std::string response = Serve(c.query);
    EXPECT_NE(response.find(c.servedText), std::string::npos) << response;
    // The rows that end in an undefined page are also answered with status 200; the problem shows
    // in the text alone.
    EXPECT_NE(response.find("200 OK"), std::string::npos) << response;
    if (c.priorPage != nullptr) {
      // The prior page went with the session into its file.
      app_->SetSession(5);
      // Session 5 is the one from the query "!5". It was asked for ORDERS but got the front door,
      // and the page asked for must survive as the prior page.
      ASSERT_NE(app_->CurrentWebSession(), nullptr);
      EXPECT_EQ(app_->CurrentWebSession()->PriorPageId(), c.priorPage);
      app_->SetSession(0);
    }
    // Destroyed before the next row rewrites app.ini and builds its own components.
    module_.reset();
  }
}

TEST_F(CommandLineTest, SuspendedAndShutDownPages) {
  // STOP is not listed under [TWebApp.Pages]; the ShutDown default alone gives this page id its
  // meaning.
  MakeModule("HomePage=HOME\r\nShutDown=STOP\r\n");
  int suspends = 0;
  int resumes = 0;
  link_->OnSuspend.Bind([&](TComponent*) { ++suspends; });
  link_->OnResume.Bind([&](TComponent*) { ++resumes; });

  link_->SetActive(false);
  EXPECT_EQ(suspends, 1);
  // The suspended answer comes from the link itself, so the application's count stays at 0.
  EXPECT_NE(Serve("Ostrel0417:HOME:3").find("has been suspended"), std::string::npos);
  EXPECT_EQ(app_->executions, 0);
  link_->SetActive(true);
  EXPECT_EQ(resumes, 1);
  EXPECT_NE(Serve("Ostrel0417:HOME:3").find("page=HOME"), std::string::npos);

  // The flag belongs to the single application object of the process, so it is checked as clear
  // before the request that should set it.
  EXPECT_FALSE(TApplication::Instance().Terminated());
  EXPECT_NE(Serve("Ostrel0417:STOP:3").find("has been shutdown"), std::string::npos);
  EXPECT_TRUE(TApplication::Instance().Terminated());
}

TEST_F(CommandLineTest, BadPageHandlerAnswersInsteadOfTheNoSuchPage) {
  // Without a home page, front door or InvalidPage, nothing replaces NOPE and the handler gets its
  // turn.
  MakeModule("");
  link_->OnBadPageId.Bind([this](TComponent* sender, bool& go) {
    // The sender is the application object, although the event belongs to the link.
    EXPECT_EQ(sender, app_);
    output_->Send("handled " + link_->PageId());
    // Clearing go holds back the usual "not defined" text, leaving the handler's output as the
    // answer.
    go = false;
  });
  const std::string response = Serve("Ostrel0417:NOPE:4");
  EXPECT_NE(response.find("handled NOPE"), std::string::npos) << response;
  EXPECT_EQ(response.find("not defined"), std::string::npos) << response;
}

TEST_F(CommandLineTest, BuiltInPagesAnswerUndefinedIds) {
  MakeModule("");
  std::string asked;
  // Returning false means the id is not one of the built-in pages. The lambda records each
  // question, so the test can check the order in which ids are tried.
  link_->SetBuiltInPages([&](std::string_view pageId, int64_t session, std::string_view command) {
    asked += std::string(pageId) + "#" + std::to_string(session) + "#" + std::string(command) + ";";
    if (pageId != "Index") return false;
    output_->Send("the index");
    return true;
  });
  link_->SetNoSuchPage(TNoSuchPage::nspIndex);
  const std::string response = Serve("Ostrel0417:SPEED:4:now");
  // SPEED is asked first and refused; nspIndex then makes the link ask for Index with the same
  // session and command, which is answered.
  EXPECT_EQ(asked, "SPEED#4#now;Index#4#now;");
  EXPECT_NE(response.find("the index"), std::string::npos) << response;
  EXPECT_EQ(app_->executions, 1);  // a built-in answer runs the cycle too

  // A failing built-in page answers with the error.
  link_->SetBuiltInPages([](std::string_view, int64_t, std::string_view) -> bool {
    throw TWebException("built-in broke");
  });
  EXPECT_NE(Serve("Ostrel0417:SPEED:4").find("built-in broke"), std::string::npos);
}

// ---- The running link -------------------------------------------------------

class RunningLinkTest : public CommandLineTest {
 protected:
  // The hub's reader has to exist before the link is switched on, because the hello goes out at
  // the start and would otherwise find no mailslot. The wait at the end makes sure the link is
  // listening before a test writes to it.
  void StartLink() {
    hub_ = CreateReader(kHubMailslot, 3000);
    ASSERT_TRUE(hub_);
    link_->SetUseTralvo(true);
    ASSERT_TRUE(link_->UseTralvo());
    ASSERT_TRUE(PumpUntil([this] { return link_->Listener()->Listening(); }));
  }

  // The next message at the hub that is not a status message.
  std::string NextHubMessage() {
    MailslotMessage message;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      TApplication::Instance().WaitAndProcess(5);
      if (hub_->Read(&message, 5) != Mailslot::ReadResult::kMessage) continue;
      if (IsStatus(message.data)) {
        ++statusMessages_;
        continue;
      }
      return message.data;
    }
    return "(nothing)";
  }

  // A status message has the window handle in its third field. Hello and goodbye have the
  // mailslot's short name there, so they do not match.
  bool IsStatus(const std::string& text) const {
    return text.starts_with("CMD|" + TWebRunnerBuiltIns::ProgramTag() + "|" +
                            TWebRunnerBuiltIns::WindowHandleText() + "|");
  }

  // Goes through the link's real mailslot, so the listener, its worker and the hand-over all take
  // part, unlike with Serve.
  void SendToLink(const std::string& text) { ASSERT_TRUE(WriteSlotText(OwnMailslot(), text)); }

  // Lives longer than module_, which TearDown resets, so a link that stops there can still deliver
  // its goodbye.
  std::unique_ptr<Mailslot> hub_;
  int statusMessages_ = 0;
};

TEST_F(RunningLinkTest, HelloCommandsReturnedRequestAndGoodbye) {
  MakeModule("HomePage=HOME\r\n");
  StartLink();
  // Messages to the hub give the mailslot's name without the common prefix and the seven
  // characters after it.
  const std::string shortName = OwnMailslot().substr(std::string(kMailslotPrefix).size() + 7);
  // The tag field is empty because no request has been parsed yet; the goodbye at the end of the
  // test carries MAILT7.
  EXPECT_EQ(NextHubMessage(), "CMD||" + shortName + "|HELO");

  // In a command the second field is the verb and the third its argument, as SWITCHAPPID shows.
  SendToLink("x|SUSPEND|");
  ASSERT_TRUE(PumpUntil([this] { return !link_->Active(); }));
  SendToLink("x|RESUME|");
  ASSERT_TRUE(PumpUntil([this] { return link_->Active(); }));

  SendToLink("x|SWITCHAPPID|Other");
  ASSERT_TRUE(PumpUntil([this] { return app_->TheAppID() == "Other"; }));
  SendToLink("x|SWITCHAPPID|" + std::string(kAppId));
  // Waits for the update as well as the id, because the requests below need the configuration to
  // be loaded again.
  ASSERT_TRUE(PumpUntil([this] { return app_->TheAppID() == kAppId && app_->IsUpdated(); }));

  // No session number, or one only in a cookie: back to the hub unchanged.
  const std::string noSession = RequestMessage("Ostrel0417:HOME::", tree_.path("x.htm"));
  SendToLink(noSession);
  EXPECT_EQ(NextHubMessage(), noSession);
  // Session 0 counts as none, and the 55 in the cookie does not make up for it.
  const std::string cookieOnly = RequestMessage("Ostrel0417:HOME:0", tree_.path("y.htm"),
                                                "[Extra Headers]\r\nCookie=Session=55\r\n");
  SendToLink(cookieOnly);
  EXPECT_EQ(NextHubMessage(), cookieOnly);
  // Returned requests must not have run the application's cycle as well.
  EXPECT_EQ(app_->executions, 0);

  // A request with a session is served through the mailslot.
  std::filesystem::create_directories(tree_.path("out"));
  SendToLink(RequestMessage("Ostrel0417:HOME:21", tree_.path("out/z.htm")));
  ASSERT_TRUE(PumpUntil([this] { return app_->executions == 1; }));
  EXPECT_NE(TempTree::read(tree_.path("out/z.htm")).find("page=HOME"), std::string::npos);
  EXPECT_EQ(link_->MailTag(), "MAILT7");

  // Switching off sends the goodbye, now with the tag taken from the last request served.
  link_->SetUseTralvo(false);
  EXPECT_FALSE(link_->UseTralvo());
  EXPECT_EQ(NextHubMessage(), "CMD|MAILT7|" + shortName + "|EXIT");
}

// Responses go out on the sender thread; stopping the link sends what it
// holds before the goodbye. The sender is held in its first open attempt
// (the hub's mailslot appears only then), so the response is surely still
// queued when the stop begins; the goodbye must follow it into the same
// mailslot.
TEST_F(RunningLinkTest, AResponseStillQueuedWhenTheLinkStopsGoesOutBeforeTheGoodbye) {
  // Both ways of stopping have to flush the sender's queue, so the same steps run for each.
  const struct {
    const char* how;
    bool destroyed;
  } stops[] = {{"UseTralvo off", false}, {"the link destroyed", true}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.how);
    MakeModule("HomePage=HOME\r\n");
    // No reader may exist at this point, or the response would go out at its first attempt and
    // nothing would be queued.
    hub_.reset();
    std::atomic<bool> hubMade{false};
    // The link asks this source for the pause between attempts to open a mailslot, so the function
    // runs while the sender is held. The result 0 means trying again at once.
    SetRetryPauseSource([&](uint32_t minMs, uint32_t maxMs) {
      // Only the response is a data message; status messages fail at once.
      if (minMs == 2 && maxMs == 43 && !hubMade) {
        // The pause gives the main thread time to begin the stop while the response is still
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        hub_ = CreateReader(kHubMailslot, 3000);
        // Set after hub_ is assigned on the sender's thread. The main thread reads this flag
        // before it touches hub_, which makes the new reader visible to it.
        hubMade = true;
      }
      return 0u;
    });
    link_->SetUseTralvo(true);  // the hello finds no hub
    ASSERT_TRUE(PumpUntil([this] { return link_->Listener()->Listening(); }));
    // The output name is a mailslot here, so the response is sent as a message instead of being
    // written to a file.
    link_->ParseRequestMessage(RequestMessage("Ostrel0417:HOME:3", kHubMailslot));
    link_->ServeRequest();
    if (stop.destroyed)
      module_.reset();
    else
      link_->SetUseTralvo(false);
    // Checked directly after the stop returns: the stop must have waited for the sender to get
    // past its first attempt.
    ASSERT_TRUE(hubMade);
    const std::string response = NextHubMessage();
    EXPECT_TRUE(response.starts_with("HTTP/1.0 200 OK")) << response;
    EXPECT_NE(response.find("page=HOME"), std::string::npos) << response;
    EXPECT_TRUE(NextHubMessage().ends_with("|EXIT"));
    // The source refers to locals of this loop turn, so it is removed before they go.
    SetRetryPauseSource(nullptr);
    module_.reset();
  }
}

TEST_F(RunningLinkTest, IdleLinkSendsStatusEveryInterval) {
  MakeModule("HomePage=HOME\r\n");
  StartLink();
  std::vector<std::string> statuses;
  MailslotMessage message;
  // Three messages within 8 seconds show that they repeat; the exact interval is not measured. The
  // hello is read here too, but IsStatus drops it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (statuses.size() < 3 && std::chrono::steady_clock::now() < end) {
    TApplication::Instance().WaitAndProcess(5);
    if (hub_->Read(&message, 5) == Mailslot::ReadResult::kMessage && IsStatus(message.data))
      statuses.push_back(message.data);
  }
  ASSERT_EQ(statuses.size(), 3u);
  // "CMD|tag|handle|AppID|summary" CR LF, no extra text.
  EXPECT_NE(statuses[0].find("|" + std::string(kAppId) + "|"), std::string::npos) << statuses[0];
  EXPECT_TRUE(statuses[0].ends_with("\r\n")) << statuses[0];
}

TEST_F(RunningLinkTest, TerminateCommandEndsTheApplication) {
  MakeModule("HomePage=HOME\r\n");
  StartLink();
  // Only the command reaches the link; the application's flag changes once the main thread has
  // handled it.
  SendToLink("x|TERMINATE|");
  ASSERT_TRUE(PumpUntil([] { return TApplication::Instance().Terminated(); }));
}

TEST_F(RunningLinkTest, PostedHandOverServesRequests) {
  MakeModule("HomePage=HOME\r\n");
  // The core module's message hook, in small.
  const int hook = TApplication::Instance().AddMessageHook([this](const TApplication::Message& m) {
    if (m.msg == kWmUser && m.wParam == 0 && m.lParam == 0) link_->ProcessPendingMessage();
    return false;
  });
  for (TWebCallSyncMode mode : {TWebCallSyncMode::synMessage, TWebCallSyncMode::synSynMsg}) {
    // Chosen while the link is off, before StartLink creates its threads.
    link_->SetSyncMode(mode);
    StartLink();
    SendToLink("x|SUSPEND|");
    ASSERT_TRUE(PumpUntil([this] { return !link_->Active(); }));
    SendToLink("x|RESUME|");
    ASSERT_TRUE(PumpUntil([this] { return link_->Active(); }));
    link_->SetUseTralvo(false);
    // StartLink creates its new reader before the assignment frees the old one, so the old one
    // must be gone first or two readers would share a name.
    hub_.reset();
  }
  // The hook holds this fixture's pointer and the application object outlives the test, so it must
  // not stay behind.
  TApplication::Instance().RemoveMessageHook(hook);
}

// A request whose handler stops the link while the worker waits for the
// statistics lock that the counted call holds: the stop must not join the
// worker there, and must still happen once the call is over.
TEST_F(RunningLinkTest, StopDuringCountedCallDoesNotDeadlock) {
  MakeModule("HomePage=HOME\r\n");
  StartLink();
  link_->OnExecute.Bind([this](TComponent*) {
    // Long enough for the idle worker to ask for its status message and
    // wait for the lock this call holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    link_->SetUseTralvo(false);
    // The property reads off at once, although the threads are only joined after the call.
    EXPECT_FALSE(link_->UseTralvo());
  });
  Watchdog watchdog(std::chrono::seconds(30));
  // Serve runs the request on the test's own thread, so the handler stops the link from inside the
  // counted call.
  EXPECT_NE(Serve("Ostrel0417:HOME:3").find("page=HOME"), std::string::npos);
  // The listener becomes null once the postponed stop has been carried out, which needs the main
  // thread to pump.
  ASSERT_TRUE(PumpUntil([this] { return link_->Listener() == nullptr; }));
  std::string goodbye;
  // Skips the hello from the start. The loop ends at the first other text, including "(nothing)"
  // after the time-out.
  while ((goodbye = NextHubMessage()).ends_with("|HELO")) {
  }
  EXPECT_TRUE(goodbye.ends_with("|EXIT")) << goodbye;
}

// Requests that arrive while one is served are taken in order; other work
// for the main thread still runs between them.
TEST_F(RunningLinkTest, RequestsQueuedDuringARequestFollowInOrderAndLetOtherWorkIn) {
  MakeModule("HomePage=HOME\r\n");
  StartLink();
  Watchdog watchdog(std::chrono::seconds(30));
  std::filesystem::create_directories(tree_.path("out"));
  auto output = [this](int i) { return tree_.path("out/" + std::to_string(i) + ".htm"); };
  std::vector<std::string> order;
  link_->OnExecute.Bind([&](TComponent*) {
    // The file name's stem is the request's number: out/3.htm is recorded as "3".
    order.push_back(std::filesystem::path(link_->OutputName()).stem().string());
    // Only the first request queues the others; without this return, each of the six would send
    // five more.
    if (order.size() != 1) return;
    for (int i = 2; i <= 6; ++i) SendToLink(RequestMessage("Ostrel0417:HOME:3", output(i)));
    // The queue length is known only to the concrete listener's worker. A cast to a reference
    // throws if the listener is of another type.
    auto& worker = dynamic_cast<TWebRunnerApiMailThread&>(*link_->Listener()).Worker();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits without pumping until the worker holds all five, so none of them can be served yet and
    // their order is settled.
    while (worker.Count() < 5 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    TApplication::Instance().Queue([&] { order.push_back("other work"); });
  });
  SendToLink(RequestMessage("Ostrel0417:HOME:3", output(1)));
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 7; }));
  // The other work was queued last but comes before request 2. The worker must therefore hand over
  // one request at a time, not all five in one go.
  EXPECT_EQ(order, (std::vector<std::string>{"1", "other work", "2", "3", "4", "5", "6"}));
  for (int i = 1; i <= 6; ++i)
    EXPECT_NE(TempTree::read(output(i)).find("page=HOME"), std::string::npos) << i;
}

TEST_F(RunningLinkTest, TerminatingInsideARequestStopsTheLinkAfterIt) {
  MakeModule("HomePage=HOME\r\nShutDown=STOP\r\n");
  StartLink();
  Watchdog watchdog(std::chrono::seconds(30));
  std::filesystem::create_directories(tree_.path("out"));
  // The page sets the terminate flag from within its own request, at a point where the link cannot
  // yet wait for its worker.
  SendToLink(RequestMessage("Ostrel0417:STOP:3", tree_.path("out/stop.htm")));
  ASSERT_TRUE(PumpUntil([] { return TApplication::Instance().Terminated(); }));
  // The response must be written in full although the link stops right after it.
  EXPECT_NE(TempTree::read(tree_.path("out/stop.htm")).find("has been shutdown"),
            std::string::npos);
  EXPECT_FALSE(link_->UseTralvo());
  // The loop has ended: the threads go with the component.
  module_.reset();
}

}  // namespace
}  // namespace tralvo::test
