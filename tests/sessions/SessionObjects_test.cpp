// The session object on its own: its file written and read back, files
// that load as a new session, check box records, the prior page.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sessions/CloneComponent.h"
#include "sessions/ExtendedFloat.h"
#include "sessions/SessionFile.h"
#include "sessions/SessionTestFixture.h"
#include "sessions/TReader.h"
#include "sessions/TWriter.h"
#include "sessions/webvars.h"

namespace tralvo::test {
namespace {

// Binary mode keeps every byte as given, zero bytes and line ends included, and truncation drops
// what the file held before. The stream is a temporary, so it is flushed and closed at the end of
// the statement and the file can be read straight after.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Puts one length byte before the text, so Short("Tag") gives 03 54 61 67. The length is cast to a
// char, so a text may have at most 255 bytes; a longer one would get a length that wraps.
std::string Short(std::string_view text) {
  return std::string(1, static_cast<char>(text.size())) + std::string(text);
}

// Takes the value apart from its lowest byte up: 631 is 0x0277, so two bytes give 77 02. A
// byteCount below the width of the value drops the high bytes, and above 8 the shift would be
// undefined.
std::string LittleEndian(uint64_t value, int byteCount) {
  std::string out;
  for (int i = 0; i < byteCount; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// A date is the tag 0x11 followed by the bit pattern of the double. memcpy takes the bits as they
// are, where a cast would round the days to a whole number.
std::string DateBytes(double days) {
  uint64_t bits = 0;
  std::memcpy(&bits, &days, sizeof bits);
  return "\x11" + LittleEndian(bits, 8);
}

// A list opens with 01 and ends with a zero byte, so {"name=Ada"} becomes 01 06 08, the eight
// characters and 00. A line of up to 255 bytes takes the tag 06 and one length byte, a longer one
// the tag 0C and four.
std::string StringsBytes(const std::vector<std::string>& lines) {
  std::string out = "\x01";
  for (const std::string& line : lines)
    out += line.size() <= 255 ? "\x06" + Short(line) : "\x0C" + LittleEndian(line.size(), 4) + line;
  // The zero is added as a char on purpose: as the literal "\0" it would count as an empty C
  // string and add nothing.
  return out + '\0';
}

// Files of other processes and of older versions are read as they are: the
// record of a session as the pages leave it is fixed to the byte, and reads
// back into a session that writes the same bytes again.
TEST(SessionRecordTest, RecordOfAPageSessionIsFixedToTheByteAndReadsBackAsItself) {
  std::vector<std::string> states = {"Browser=", "waTester="};
  for (int i = 1; i <= 40; ++i) {
    states.push_back("waType2x" + std::to_string(i) + "=");
    states.push_back("waType3x" + std::to_string(i) + "=" + std::to_string(i % 10));
  }
  states.push_back("WebDataSource1=||||");
  // With its name this line has 306 bytes, so StringsBytes takes the branch with the four-byte
  // length.
  states.push_back("Notes=" + std::string(300, 'n'));  // beyond a short string
  auto session = MakeComponent<TKwSession>();
  session->SetName("x1013119390");
  session->SetTag(1013119390);
  for (const std::string& line : states) session->SavedStates()->Add(line);
  session->Literals()->Add("name=Ada");
  session->TextAreas()->Add("txtComments").List().Add("first line");
  session->SetPriorAppPage("Ostrel0417:PAGE");
  session->SetBrowserID("ADCFE9C9");
  session->SetPageCount(631);
  session->SetSessionRemoteAddress("127.0.0.1");
  session->SetSessionCreated(DateTime{46000.25});
  session->SetSessionLastActivated(DateTime{46000.5});
  session->SetSessionAverageInterval(3.5);

  // The expected bytes come from DoubleToExtended, so this test fixes where the interval stands
  // and its tag 05, not the conversion itself.
  const ExtendedBytes interval = DoubleToExtended(3.5);
  // Integers take the smallest form that holds them: the tag needs four bytes (04), 631 fits in
  // two (03). In TextAreas, 0E opens the collection and 01 its item; the two zeros after the lines
  // close the item and the collection, and the last two zeros end the component. Properties that
  // were not set, such as Checked or PageCost, must not appear. The order of the pieces is part of
  // the format under test.
  const std::string stream =
      "TPF0" + Short("TKwSession") + Short("x1013119390") + Short("Tag") + "\x04" +
      LittleEndian(1013119390, 4) + Short("Literals.Strings") + StringsBytes({"name=Ada"}) +
      Short("TextAreas") + "\x0E\x01" + Short("Name") + "\x06" + Short("txtComments") +
      Short("List.Strings") + StringsBytes({"first line"}) + std::string(2, '\0') +
      Short("SavedStates.Strings") + StringsBytes(states) + Short("PriorAppPage") + "\x06" +
      Short("Ostrel0417:PAGE") + Short("BrowserID") + "\x06" + Short("ADCFE9C9") +
      Short("PageCount") + "\x03" + LittleEndian(631, 2) + Short("SessionRemoteAddress") + "\x06" +
      Short("127.0.0.1") + Short("SessionCreated") + DateBytes(46000.25) +
      Short("SessionLastActivated") + DateBytes(46000.5) + Short("SessionAverageInterval") +
      "\x05" + std::string(interval.begin(), interval.end()) + std::string(2, '\0');
  // The length 16 is passed because the literal holds zero bytes; without it the string would end
  // after FF 0A. The size of the stream follows as four bytes.
  const std::string header =
      std::string("\xFF\x0A\x00TKWSESSION\x00\x30\x10", 16) + LittleEndian(stream.size(), 4);
  const std::string record = BuildSessionRecord(*session);
  ASSERT_EQ(record, header + stream);

  auto back = MakeComponent<TKwSession>();
  back->SetName("x1013119390");
  const ReadResult read = ReadSessionRecord(record, *back);
  ASSERT_TRUE(read.ok) << read.error;
  // An empty list means that the reader passed over no property of the record.
  EXPECT_TRUE(read.skipped.empty());
  // Writing the copy again compares all streamed properties at once, so a property added later is
  // covered without a new line here.
  EXPECT_EQ(BuildSessionRecord(*back), record);
}

// New sessions are cloned from the template on every request; the direct
// copy must give what the stream gives, prior page and module referer too.
TEST_F(SessionTest, ClonedSessionEqualsTheStreamsClone) {
  Install();
  // The session of number 0 plays the template here; it gets a value in each kind of property, so
  // that a kind the direct copy leaves out shows up in the comparison.
  TShopSession& templ = install_->Request(0);
  templ.Literals()->Add("name=Ada");
  templ.Checked()->Add("news=Yes");
  templ.TextAreas()->Add("txtComments").List().Add("first line");
  templ.ImageMaps()->Add("map1=10,20");
  templ.SavedStates()->Add("Notes=alpha|beta");
  templ.Shop().SetBasket("apple,pear");
  templ.Shop().SetLastOrder(DateTime{kTestDay - 2.5});
  templ.SetSessionAverageInterval(1234.5);
  templ.SetPageCount(7);
  templ.SetPriorAppPage("OTHERAPP:SHOP");  // a new AppID sets the module referer first
  templ.SetModuleReferer("http://example.test/in.htm");
  templ.SetBrowserID("ua-5f3e");
  // Both clones are called x90, so the streamed one gets an owner of its own and two components of
  // one name do not meet under the application.
  auto elsewhere = MakeComponent<TComponent>();
  TComponent& direct = CloneComponent(&App(), templ, "x90");
  TComponent& streamed = CloneComponentByStream(elsewhere.get(), templ, "x90");
  EXPECT_EQ(WriteComponentStream(direct), WriteComponentStream(streamed));
  // Equal streams alone would not show a referer that both ways lost. It is the value at risk,
  // because setting a prior page with a new AppID changes it.
  EXPECT_EQ(static_cast<TShopSession&>(direct).ModuleReferer(), "http://example.test/in.htm");
}

TEST_F(SessionTest, WrittenSessionReadsBackFieldByField) {
  Install();
  TShopSession& session = install_->Request(42);
  const std::string essay(300, 'x');  // beyond a short string
  session.Literals()->Add("name=Ada");
  session.Literals()->Add("essay=" + essay);
  session.Checked()->Add("news=Yes");
  session.Pending()->Add("promo=No");
  TWebListCollectionItem& area = session.TextAreas()->Add("txtComments");
  area.List().Add("first line");
  area.List().Add("");
  // The empty line in the middle shows that an empty string neither ends the list nor gets lost.
  area.List().Add("third line");
  session.ImageMaps()->Add("map1=10,20");
  session.SavedStates()->Add("Notes=alpha|beta");
  session.Shop().SetBasket("apple,pear");
  session.Shop().SetVisits(3);
  session.Shop().SetLastOrder(DateTime{kTestDay - 2.5});
  session.SetSessionCreated(DateTime{kTestDay - 0.25});
  session.SetSessionLastActivated(DateTime{kTestDay - 1.0 / 1440});
  session.SetSessionAverageInterval(1234.5);
  session.SetPageCount(7);
  session.SetPageCost(120);
  session.SetMacroCost(30);
  session.SetSessionReferer("http://example.test/start.htm");
  session.SetSessionRemoteAddress("192.0.2.7");
  session.SetPriorAppPage("OSTREL0417:SHOP");
  session.SetModuleReferer("http://example.test/in.htm");
  session.SetBrowserID("ua-5f3e");
  ASSERT_TRUE(session.SaveToFile()) << session.LastFileResult().message;

  const std::string bytes = TempTree::read(FileOf(42));
  // The name starts after the three bytes FF 0A 00. Its twelve letters and the closing zero make
  // 13, and the length is given so that the zero is compared too.
  EXPECT_EQ(bytes.substr(3, 13), std::string("TSHOPSESSION\0", 13)) << "class name in upper case";
  EXPECT_NE(bytes.find("Vars.Basket"), std::string::npos) << "typed variables stream as Vars.name";
  EXPECT_EQ(bytes.find("SessionCost"), std::string::npos) << "read-only figures are not written";

  auto copy = MakeComponent<TShopSession>();
  // LoadFromFile takes no path, so the bare session first gets its number and its module; 42 is
  // the session whose file was written above.
  copy->SetTag(42);
  copy->SetWebApp(&App());
  ASSERT_TRUE(copy->LoadFromFile()) << copy->LastFileResult().message;
  EXPECT_EQ(LinesOf(*copy->Literals()), (Lines{"name=Ada", "essay=" + essay}));
  EXPECT_EQ(LinesOf(*copy->Checked()), (Lines{"news=Yes"}));
  EXPECT_EQ(LinesOf(*copy->Pending()), (Lines{"promo=No"}));
  ASSERT_EQ(copy->TextAreas()->Count(), 1);
  EXPECT_EQ(copy->TextAreas()->Items(0).Name(), "txtComments");
  EXPECT_EQ(LinesOf(copy->TextAreas()->Items(0).List()), (Lines{"first line", "", "third line"}));
  EXPECT_EQ(LinesOf(*copy->ImageMaps()), (Lines{"map1=10,20"}));
  EXPECT_EQ(LinesOf(*copy->SavedStates()), (Lines{"Notes=alpha|beta"}));
  EXPECT_EQ(copy->Shop().Basket(), "apple,pear");
  EXPECT_EQ(copy->Shop().Visits(), 3);
  EXPECT_EQ(copy->Shop().LastOrder(), DateTime{kTestDay - 2.5});
  EXPECT_EQ(copy->SessionCreated(), DateTime{kTestDay - 0.25});
  EXPECT_EQ(copy->SessionLastActivated(), DateTime{kTestDay - 1.0 / 1440});
  EXPECT_DOUBLE_EQ(copy->SessionAverageInterval(), 1234.5);
  // The quarter of a day since creation is 6 hours, 21600 seconds, measured up to the test clock,
  // which stands at kTestDay. Measured up to the last activation it would be a minute less, 21540.
  EXPECT_EQ(copy->SessionElapsed(), 6 * 3600);
  EXPECT_EQ(copy->PageCount(), 7);
  EXPECT_EQ(copy->PageCost(), 120);
  EXPECT_EQ(copy->MacroCost(), 30);
  // This is 120 + 30, worked out from the two costs, as the file holds no such figure.
  EXPECT_EQ(copy->SessionCost(), 150);
  EXPECT_EQ(copy->SessionReferer(), "http://example.test/start.htm");
  EXPECT_EQ(copy->SessionRemoteAddress(), "192.0.2.7");
  EXPECT_EQ(copy->PriorAppPage(), "OSTREL0417:SHOP");
  EXPECT_EQ(copy->PriorAppId(), "OSTREL0417");
  EXPECT_EQ(copy->PriorPageId(), "SHOP");
  EXPECT_EQ(copy->ModuleReferer(), "http://example.test/in.htm");
  EXPECT_EQ(copy->BrowserID(), "ua-5f3e");
  EXPECT_EQ(copy->Tag(), 42);
  EXPECT_FALSE(copy->IsStreaming()) << "the streaming mark ends with the load";
}

// Files that are no session: every one loads as a new session with
// nothing of it, and the good file next to them is read.
TEST_F(SessionTest, PlaceholderEmptyCorruptAndMissingFilesLoadAsNewSessions) {
  Install();
  TShopSession& good = install_->Request(1);
  good.Literals()->Add("kept=yes");
  App().EndSession();
  const std::string record = TempTree::read(FileOf(1));
  // Half of more than 40 bytes is at least 20, which still covers the three leading bytes and the
  // class name, so the short case is cut inside a record and not before it.
  ASSERT_GT(record.size(), 40u);

  struct Case {
    const char* what;
    int64_t number;
    std::optional<std::string> bytes;  // nullopt: no file
    bool isNew;
  };
  // The good file comes last, so it also shows that the failed loads before it leave nothing
  // behind in the module.
  const Case cases[] = {
      {"missing file", 2, std::nullopt, true},
      {"placeholder", 3, std::string(), true},
      {"not a record", 4, std::string("plain text, no session"), true},
      {"record cut short", 5, record.substr(0, record.size() / 2), true},
      {"good file", 1, record, false},
  };
  int newSessions = 0;
  int afterLoads = 0;
  // The hooks are bound after the good session was made, so its own start is not counted. The loop
  // compares differences, which keeps the cases independent of each other.
  App().OnNewSession.Bind([&](TComponent*, int64_t, const std::string&) { ++newSessions; });
  App().OnAfterLoadSession.Bind([&](TComponent*, int64_t, const std::string&) { ++afterLoads; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes) WriteBytes(FileOf(c.number), *c.bytes);
    const int newBefore = newSessions;
    const int loadsBefore = afterLoads;
    TShopSession& session = install_->Request(c.number);
    EXPECT_EQ(App().NewSession(), c.isNew);
    EXPECT_EQ(newSessions - newBefore, c.isNew ? 1 : 0) << "the new-session hook runs";
    EXPECT_EQ(afterLoads - loadsBefore, c.isNew ? 0 : 1);
    EXPECT_EQ(session.Literals()->ValueOf("kept"), c.isNew ? "" : "yes");
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
  }
}

TEST_F(SessionTest, RecordCheckBoxAnswersTheCheckedStateAndRecordsThePendingLine) {
  Install();
  TShopSession& session = install_->Request(8);
  session.Checked()->Add("news=Yes");
  session.Checked()->Add("promo=No");
  session.Checked()->Add("terms=yes");
  struct Case {
    const char* text;
    bool checked;
    const char* pendingLine;
  };
  // A bare name is looked up in Checked and recorded as Yes or No; a text with a value is recorded
  // as given. The answer comes from Checked in both forms: "news=maybe" is true because of
  // "news=Yes", and "colour_2=red" is false because Checked has no such name. "Checked.news" finds
  // news but is recorded under its full name.
  const Case cases[] = {
      {"news", true, "news=Yes"},
      {"promo", false, "promo=No"},
      {"terms", true, "terms=Yes"},  // "y" counts as well
      {"unknown", false, "unknown=No"},
      {"Checked.news", true, "Checked.news=Yes"},
      {"colour_2=red", false, "colour_2=red"},
      {"news=maybe", true, "news=maybe"},  // a given value replaces the earlier line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(App().RecordCheckBox(c.text), c.checked);
    const std::string name(NameOfLine(c.text));
    EXPECT_EQ(name + "=" + session.Pending()->ValueOf(name), c.pendingLine);
  }
  // Seven calls leave six lines, because "news=maybe" takes the place of "news=Yes".
  EXPECT_EQ(session.Pending()->Count(), 6);
}

TEST_F(SessionTest, EnteringFromAnotherApplicationRecordsTheModuleReferer) {
  Install();
  struct Case {
    const char* what;
    const char* before;
    const char* referer;
    const char* after;
    const char* moduleReferer;  // nullptr: unchanged
  };
  // A filter's address gets the prior page and the session number added, so "filter.dll" with
  // OTHER:LIST in session 42 ends in "?OTHER:LIST:42". The welcome page is recorded as it stands.
  const Case cases[] = {
      {"first page", "", "http://site/welcome.htm", "OSTREL0417:HOME", "http://site/welcome.htm"},
      {"same application, other case", "ostrel0417:HOME", "http://site/x.htm", "OSTREL0417:SHOP",
       nullptr},
      {"from a runner program", "OTHER:LIST", "http://host/cgi-bin/runner.EXE?OTHER:LIST:42",
       "OSTREL0417:HOME", "http://host/cgi-bin/runner.EXE?OTHER:LIST:42?OTHER:LIST:42"},
      {"from a filter", "OTHER:LIST", "http://host/scripts/filter.dll", "OSTREL0417:HOME",
       "http://host/scripts/filter.dll?OTHER:LIST:42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TShopSession& session =
        install_->Request(42, "", "", std::string("Referer=") + c.referer + "\r\n");
    // The marker makes a referer that was left alone visible; the case with nullptr expects to
    // find it again.
    session.SetModuleReferer("unchanged");
    session.BeginLoading();  // as a file read: the text only
    session.SetPriorAppPage(c.before);
    session.Loaded();
    // This is the assignment under test: outside loading, the part before the colon is compared
    // with the earlier one regardless of case, and the referer is recorded when they differ.
    session.SetPriorAppPage(c.after);
    EXPECT_EQ(session.PriorAppPage(), c.after);
    EXPECT_EQ(session.ModuleReferer(), c.moduleReferer ? c.moduleReferer : "unchanged");
    App().SetSessionEndWith(TSessionEndWith::seIgnore);
    App().EndSession();
  }
  TShopSession& session = install_->Request(43);
  session.SetPriorAppPage("OSTREL0417:HOME");
  // Each setter replaces its own side of the colon and keeps the other: HOME becomes CART first,
  // then OSTREL0417 becomes OTHER.
  session.SetPriorPageId("CART");
  EXPECT_EQ(session.PriorAppPage(), "OSTREL0417:CART");
  session.SetPriorAppId("OTHER");
  EXPECT_EQ(session.PriorAppPage(), "OTHER:CART");
}

}  // namespace
}  // namespace tralvo::test
