/*
 * Sends command messages to a link and checks which ones it takes as its own and what they change.
 * A message has fields divided by bars, with the command word in the second, and may carry a body
 * after a line break; RunnerCommand reads it, sets a flag, replaces a list, resets the statistics
 * or sends a reply. The fixture's clock stands still unless a test moves now_, so the figures in
 * replies and the send intervals are exact. Replies are read back from real mailslot readers,
 * which must exist before the command is sent.
 */
#include "hublink/apibuilt.h"

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

#include "hublink/HubLinkTestSupport.h"
#include "hublink/apicall.h"

namespace tralvo {
namespace {

// A link that names an AppID in its status message, as the application
// link does.
class AppLink : public TWebRunnerBuiltIns {
 public:
  using TWebRunnerBuiltIns::TWebRunnerBuiltIns;
  // This value comes back as the fourth field of StatusHead.
  std::string StatusAppId() const override { return "Ostrel0417"; }
};

// A link with a listener (never started: the commands only need it to
// exist) on a clock of the test's own, reset at tick 1000.
class RunnerBuiltInsTest : public test::HubLinkTest {
 protected:
  void SetUp() override {
    HubLinkTest::SetUp();
    link_ = MakeComponent<AppLink>();
    link_->SetListener(std::make_unique<TMailBoxListenerThread>("WebApp.Test"));
    // The tick source has to be in place before the reset, which takes its time from it. The reset
    // at 1000 is recorded as 997, and the elapsed times in the replies below count from there.
    link_->SetTickSource([this] { return now_; });
    now_ = 1000;
    link_->ResetStatistics();
  }

  std::vector<std::string> Lines(const TWebList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
  }
  // The whole messages waiting in a mailslot (each fits one piece here).
  static std::vector<std::string> Messages(Mailslot& reader) {
    std::vector<std::string> messages;
    for (const MailslotMessage& message : ReadAll(reader)) messages.push_back(message.data);
    return messages;
  }
  std::string StatusHead() const {
    return "CMD|TRALVO_RUNNERLINK_TESTS|" + std::to_string(getpid()) + "|Ostrel0417|";
  }

  uint32_t now_ = 0;
  ComponentPtr<AppLink> link_;
};

// Names the one flag a table row is about, so that the other two can be checked for staying as
// they were.
enum class Flag { kDebug, kBounce, kPrefix };

TEST_F(RunnerBuiltInsTest, SwitchWordsAreReadUpperCasedAndASlashSwitchesOff) {
  struct Case {
    const char* message;
    bool handled;
    Flag flag;
    bool before;
    bool after;
  };
  // The word must match whole and in any case, and its closing bar may be missing, as in
  // "x|/BOUNCE". A first field of MAIL1 keeps the message from being a command whatever its word,
  // and a word with no bar before it is not one either.
  const Case cases[] = {
      {"x|DEBUG|", true, Flag::kDebug, false, true},
      {"x|debug|", true, Flag::kDebug, false, true},
      {"x|/DEBUG|", true, Flag::kDebug, true, false},
      {"hub|Bounce|anything", true, Flag::kBounce, false, true},
      {"x|/BOUNCE", true, Flag::kBounce, true, false},
      {"x|PREFIX|", true, Flag::kPrefix, false, true},
      {"x|/prefix|\r\nbody", true, Flag::kPrefix, true, false},
      {"MAIL1|DEBUG|", false, Flag::kDebug, false, false},
      {"mail1|debug|", false, Flag::kDebug, false, false},
      {"x|DEBUGGING|", false, Flag::kDebug, false, false},
      {"x|SUSPEND|", false, Flag::kDebug, false, false},
      {"DEBUG", false, Flag::kDebug, false, false},
      {"", false, Flag::kDebug, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // All three flags start from the same value, so a command that touched a neighbouring flag
    // would show. In the refused rows before and after are both false, so those must change
    // nothing.
    link_->SetDebug(c.before);
    link_->SetBounceFlag(c.before);
    link_->SetPrefixFlag(c.before);
    EXPECT_EQ(link_->RunnerCommand(c.message), c.handled);
    EXPECT_EQ(link_->Debug(), c.flag == Flag::kDebug ? c.after : c.before);
    EXPECT_EQ(link_->BounceFlag(), c.flag == Flag::kBounce ? c.after : c.before);
    EXPECT_EQ(link_->PrefixFlag(), c.flag == Flag::kPrefix ? c.after : c.before);
  }
}

TEST_F(RunnerBuiltInsTest, WithoutAListenerNoMessageIsARunnerCommand) {
  // With the listener taken away even well-formed commands are refused, and refused before they
  // have any effect.
  link_->TakeListener();
  EXPECT_FALSE(link_->RunnerCommand("x|DEBUG|"));
  EXPECT_FALSE(link_->RunnerCommand("x|BOUNCERLIST|\r\na"));
  EXPECT_FALSE(link_->Debug());
  EXPECT_EQ(link_->BounceCount(), 0);
}

TEST_F(RunnerBuiltInsTest, ListWordsTakeTheLinesOfTheBodyAsTheyAre) {
  // Set to something other than -1 first, so that the reset of the index by the new list can be
  // seen.
  link_->SetBounceIndex(2);
  EXPECT_TRUE(link_->RunnerCommand("x|BOUNCERLIST|\r\nhostA\r\nhostB\r\nhostC"));
  EXPECT_EQ(Lines(*link_->BouncerList()), (std::vector<std::string>{"hostA", "hostB", "hostC"}));
  EXPECT_EQ(link_->BounceCount(), 3);
  EXPECT_EQ(link_->BounceIndex(), -1);

  EXPECT_TRUE(link_->RunnerCommand("x|expanderlist|\r\nCamel=Case\r\nx=Y"));
  EXPECT_EQ(Lines(*link_->ExpanderList()), (std::vector<std::string>{"Camel=Case", "x=Y"}));
  // The line break at the end of the body adds no empty second entry.
  EXPECT_TRUE(link_->RunnerCommand("x|REDIRECTORLIST|\r\n/old=/new\r\n"));
  EXPECT_EQ(Lines(*link_->RedirectorList()), std::vector<std::string>{"/old=/new"});
  EXPECT_TRUE(link_->RunnerCommand("x|REDIRECTORLIST|"));
  EXPECT_EQ(link_->RedirectorList()->Count(), 0) << "no body empties the list";

  // The body replaces the default names instead of merging with them: it has no Expand line, so
  // "expand" is no longer the word for isaExpand.
  EXPECT_TRUE(link_->RunnerCommand("x|DEFAULTSLIST|\r\nBrand=mark\r\nStatus=stat"));
  EXPECT_EQ(link_->BuiltInWordName(tWebRunnerCommands::isaBrand), "mark");
  EXPECT_EQ(link_->BuiltInWordName(tWebRunnerCommands::isaStatus), "stat");
  EXPECT_NE(link_->BuiltInWordName(tWebRunnerCommands::isaExpand), "expand");

  // The published list takes a copy and keeps the count in step.
  TWebList other;
  other.SetText("one\r\ntwo");
  // Index 1 would still fit the two new lines, so the -1 below shows that the replacement itself
  // resets it.
  link_->SetBounceIndex(1);
  ASSERT_TRUE(WriteProperty(*link_, "BouncerList", Value(static_cast<TPersistent*>(&other))));
  EXPECT_EQ(Lines(*link_->BouncerList()), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(link_->BounceCount(), 2);
  EXPECT_EQ(link_->BounceIndex(), -1);
}

TEST_F(RunnerBuiltInsTest, ANewLinkHasTheDefaultWordNames) {
  auto fresh = MakeComponent<TWebRunnerBuiltIns>();
  EXPECT_EQ(fresh->DefaultsList()->Text(), "Brand=brand\r\nExpand=expand\r\nBounce=bounce\r\n");
  EXPECT_EQ(fresh->BouncerList()->Count(), 0);
  EXPECT_EQ(fresh->ExpanderList()->Count(), 0);
  EXPECT_EQ(fresh->RedirectorList()->Count(), 0);
  EXPECT_FALSE(fresh->BounceFlag());
  EXPECT_FALSE(fresh->PrefixFlag());
  EXPECT_EQ(fresh->BounceIndex(), -1);
  // The stamp is the reset time in decimal, so it tells one start of the statistics from another.
  EXPECT_EQ(fresh->StartStamp(), std::to_string(fresh->Statistics().resetTime));

  EXPECT_EQ(fresh->BuiltInWordName(tWebRunnerCommands::isaBrand), "brand");
  EXPECT_EQ(fresh->BuiltInWordName(tWebRunnerCommands::isaExpand), "expand");
  EXPECT_EQ(fresh->BuiltInWordName(tWebRunnerCommands::isaBounce), "bounce");
  EXPECT_EQ(fresh->BuiltInWordName(tWebRunnerCommands::isaBrandDir), "");
  // This word has no line in the defaults list. It is made up of 2 to 10 digits and then stays the
  // same for the life of the link, so a second request must return it unchanged.
  const std::string reset = fresh->BuiltInWordName(tWebRunnerCommands::isaReset);
  EXPECT_GE(reset.size(), 2u);
  EXPECT_LE(reset.size(), 10u);
  EXPECT_TRUE(std::all_of(reset.begin(), reset.end(), [](char c) { return c >= '0' && c <= '9'; }))
      << reset;
  EXPECT_EQ(fresh->BuiltInWordName(tWebRunnerCommands::isaReset), reset) << "made once";
}

TEST_F(RunnerBuiltInsTest, ResetWordStartsTheStatisticsOver) {
  // One finished call gives the reset something to clear; the reset at 1500 then becomes the new
  // last start.
  now_ = 1200;
  link_->StartCall();
  link_->EndCall();
  now_ = 1500;
  EXPECT_TRUE(link_->RunnerCommand("x|RESET|"));
  EXPECT_EQ(link_->Statistics().calls, 0u);
  EXPECT_EQ(link_->Statistics().lastStart, 1500u);
}

TEST_F(RunnerBuiltInsTest, QueryRepliesToTheAdminMailslotOrTheNamedOneOncePerInterval) {
  auto admin = CreateReader(kAdminMailslot);
  auto admin1 = CreateReader("\\\\.\\mailslot\\Admin1");
  EXPECT_TRUE(link_->RunnerCommand("x|QUERY|"));
  // The summary ends in 3 because 1000 - 997 is 3. The query's own text follows on the next line:
  // its marker, the full report and the bounce flag.
  EXPECT_EQ(Messages(*admin),
            std::vector<std::string>{StatusHead() + "86400000|0|0|0|0|3\r\n" + "QUERYINFO\r\n" +
                                     link_->StatisticsReport() + "\r\nBounce=FALSE"});

  link_->SetBounceFlag(true);
  // The last reply went out at 1000 and the interval is 1500, so 2499 is one tick early and 2500
  // is due. The query refused at 2499 does not push the next one back.
  now_ = 1000 + 1499;
  EXPECT_TRUE(link_->RunnerCommand("x|QUERY|")) << "handled, though nothing is sent";
  EXPECT_TRUE(Messages(*admin).empty());

  now_ = 1000 + 1500;
  // The third field names the mailslot for the reply, found although its case differs. The elapsed
  // time is now 2500 - 997 = 1503, and the default admin mailslot gets nothing.
  EXPECT_TRUE(link_->RunnerCommand("x|query|admin1"));
  const std::vector<std::string> reply = Messages(*admin1);
  ASSERT_EQ(reply.size(), 1u);
  EXPECT_TRUE(reply[0].starts_with(StatusHead() + "86400000|0|0|0|0|1503\r\nQUERYINFO\r\nCalls=0"))
      << reply[0];
  EXPECT_TRUE(reply[0].ends_with("\r\nDebug=FALSE\r\nBounce=TRUE")) << reply[0];
  EXPECT_TRUE(Messages(*admin).empty());
}

TEST_F(RunnerBuiltInsTest, TheStatusMessageGoesOutOncePerIdleIntervalAlsoAcrossTheWrap) {
  auto hub = CreateReader(kHubMailslot);
  now_ = 0xFFFFFFF0u;
  EXPECT_EQ(link_->NextStatusTime(), now_) << "due before the first";
  EXPECT_TRUE(link_->SendStatus("", ""));
  // The sum wraps to 1484 in 32 bits: at 0x500, which is 1280, the next status is not due yet,
  // while 0x5DC, which is 1500, lies past it.
  EXPECT_EQ(link_->NextStatusTime(), 0xFFFFFFF0u + 1500);
  now_ = 0x500;  // 1296 ms later
  EXPECT_FALSE(link_->SendStatus("", ""));
  now_ = 0x5DC;  // 1500 ms later
  EXPECT_TRUE(link_->SendStatus("", "extra"));
  // Two messages for three attempts: the early one was dropped, not held back for later.
  const std::vector<std::string> messages = Messages(*hub);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            StatusHead() + "86400000|0|0|0|0|" + std::to_string(0xFFFFFFF0u - 997) + "\r\n");
  EXPECT_TRUE(messages[1].ends_with("\r\nextra")) << messages[1];
}

TEST_F(RunnerBuiltInsTest, AStatusThatFindsNoReaderReportsFalse) {
  // Without this the retries for the missing reader would really wait.
  InstantPauses();
  EXPECT_FALSE(link_->SendStatus("\\\\.\\mailslot\\Nobody", ""));
}

}  // namespace
}  // namespace tralvo
