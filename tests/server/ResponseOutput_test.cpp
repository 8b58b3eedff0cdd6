/*
 * Drives the response writer and compares the bytes that reach a file or a mailslot with what the
 * settings, hooks and redirects call for. A typical case calls Make, adjusts output_, then either
 * calls Deliver or sets an output file, sends text, closes and reads the file back. Send opens a
 * response by itself when none is open, and Close or a redirect completes it, so reading comes
 * after that. Settings on output_ stay in force for later responses of the same test, which makes
 * the order of setting and sending matter.
 */
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/TWebException.h"
#include "platform/Directories.h"
#include "server/OutputFileName.h"
#include "server/OutputFixture.h"
#include "server/TWebOutputStream.h"

namespace tralvo::test {
namespace {

// Splits what stands before the first empty line at its CRLF pairs and leaves those out. Without
// an empty line, find gives npos and substr takes the whole response. An empty response gives one
// empty string and not an empty vector, so index 0 can be read without a check, while higher
// indexes need the size checked first.
std::vector<std::string> HeaderLines(const std::string& response) {
  std::vector<std::string> lines;
  const size_t end = response.find("\r\n\r\n");
  const std::string head = response.substr(0, end);
  size_t start = 0;
  // The comparison includes the size so that a text ending in CRLF yields a last empty line: for
  // "A\r\n" start becomes 3, equal to the size, and that pass adds "" before it leaves the loop.
  while (start <= head.size()) {
    const size_t cut = head.find("\r\n", start);
    lines.push_back(head.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) break;
    start = cut + 2;
  }
  return lines;
}

// Gives what follows the first empty line, skipping its four bytes. The result is empty both for
// an empty body and for a response without an empty line, so a test that must tell the two apart
// has to check the line end as well.
std::string BodyOf(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

TEST(MailslotTarget, IsNamedByTheMailslotPartInAnyCase) {
  const struct {
    const char* name;
    bool mailslot, target;
  } cases[] = {
      {"\\\\.\\mailslot\\TralvoRun.1.7", true, true},
      {"\\\\.\\MAILSLOT\\x", true, true},
      {"host\\MailSlot\\", true, true},
      {"", false, true},
      {"/tmp/out.htm", false, false},
      {"c:\\mailslot", false, false},
      {"c:\\mail\\slot\\x", false, false},
      {"\\mailslo\\t\\", false, false},
      {"\\\\pipe\\mailslots\\x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasMailslotPart(c.name), c.mailslot) << c.name;
    EXPECT_EQ(IsMailslotTarget(c.name), c.target) << c.name;
  }
}

// Claiming room writes over it and leaves the text as it was: nothing of
// the sweep shows, writing goes on at the end of the text, and a claim of
// more than the room leaves the room as it was.
TEST(OutputStream, ClaimedRoomKeepsTheTextAndTheRoom) {
  TWebOutputStream buffer;
  buffer.Write("abc");
  buffer.Reserve(3 * TWebOutputStream::kGrowthStep);
  // The capacity is read back after Reserve because a string may round the request up; the claims
  // below are measured against the real figure.
  const size_t room = buffer.Text().capacity();
  // With three bytes of text, room - 3 is exactly the free space, room goes three bytes beyond it,
  // and 2 * room is more than the whole capacity.
  for (const size_t claim : {size_t{0}, size_t{100}, room - 3, room, 2 * room}) {
    buffer.ClaimRoom(claim);
    EXPECT_EQ(buffer.Text(), "abc") << claim;
    EXPECT_EQ(buffer.Text().capacity(), room) << claim;
  }
  buffer.Write("def");
  EXPECT_EQ(buffer.Text(), "abcdef");
}

// While a response is open, std::cout writes into it (in pieces when
// long); once it is closed, std::cout writes where it wrote before. The
// same for every response, and not at all with ConsoleOutput off.
TEST_F(OutputTest, ConsoleWritesGoIntoTheOpenResponseOnly) {
  Make();
  std::ostringstream outside;
  // Points std::cout at a local buffer, so that the place it returns to after a response can be
  // read by the test. The original has to be put back before outside is destroyed, or std::cout
  // would keep a dangling buffer.
  std::streambuf* const original = std::cout.rdbuf(outside.rdbuf());
  const std::string longText(300, 'L');
  const struct {
    bool console;
    std::string written, body;
  } cases[] = {
      {true, "one", "<one>"},
      {true, longText, "<" + longText + ">"},
      {false, "three", "<>"},
      {true, "four", "<four>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written.substr(0, 10));
    output_->SetConsoleOutput(c.console);
    output_->SetOutputFile(OutFile());
    output_->Send("<");
    // The flush hands over text that may still sit in a stream buffer. Without it the closing
    // bracket could reach the response first.
    std::cout << c.written << std::flush;
    output_->Send(">");
    output_->Close();
    std::cout << "after " << c.written.size() << ";" << std::flush;
    EXPECT_EQ(BodyOf(TempTree::read(OutFile())), c.body);
  }
  std::cout.rdbuf(original);
  // The numbers are the lengths of the written texts: 3, 300, 5 and 4. The word three stands in
  // front of "after 5" because that response was open with the console switched off, so the text
  // went to the outer stream instead.
  EXPECT_EQ(outside.str(), "after 3;after 300;threeafter 5;after 4;");
}

TEST_F(OutputTest, PlainPageHasTheStandardHeaderBlockAndTheExactContentLength) {
  Make();
  const std::string response = Deliver("<p>hello</p>");
  const std::vector<std::string> lines = HeaderLines(response);
  // Ends the test when the count is off, since the indexes below would otherwise read past the
  // vector. The order of the lines is part of what is tested.
  ASSERT_EQ(lines.size(), 6u) << response;
  EXPECT_EQ(lines[0], "HTTP/1.0 200 OK");
  EXPECT_EQ(lines[1], "Server: TestServer/1.0");
  // The clock differs from run to run, so the shape alone is compared. regex_match has to cover
  // the whole line, which makes trailing text fail too.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("Date: \\w{3} \\d\\d \\w{3} \\d{4} "
                                                    "\\d\\d:\\d\\d:\\d\\d GMT")))
      << lines[2];
  EXPECT_EQ(lines[3], "Connection: keep-alive");
  EXPECT_EQ(lines[4], "Content-type: text/html");
  // 3 bytes for the opening tag, 5 for hello and 4 for the closing tag make 12.
  EXPECT_EQ(lines[5], "Content-length: 12");
  EXPECT_EQ(BodyOf(response), "<p>hello</p>");
  EXPECT_TRUE(output_->Closed());
  EXPECT_TRUE(output_->Sent());
  EXPECT_FALSE(output_->Active());
}

// A new response starts with as much room as the last one took: a short
// response after a long one, and a long one after that, are whole.
TEST_F(OutputTest, ResponsesAfterALongerOrShorterOneAreWhole) {
  Make();
  const std::string longBody(20000, 'x');
  EXPECT_EQ(BodyOf(Deliver(longBody)), longBody);
  const std::string response = Deliver("short");
  EXPECT_EQ(BodyOf(response), "short");
  // The length is checked besides the body, since a count left over from the 20000 bytes before
  // would not show in the text itself.
  EXPECT_NE(response.find("Content-length: 5\r\n"), std::string::npos) << response;
  const std::string longer(30000, 'y');
  EXPECT_EQ(BodyOf(Deliver(longer)), longer);
}

// Swaps the zero offset for the given seconds in a copy of the plain request. The request must
// contain "GMT Offset=0": otherwise find gives npos and replace throws std::out_of_range.
std::string RequestWithGmtOffset(int seconds) {
  std::string request = kPlainRequest;
  const std::string zero = "GMT Offset=0";
  request.replace(request.find(zero), zero.size(), "GMT Offset=" + std::to_string(seconds));
  return request;
}

// Seconds of the day of a "Date: hh:mm:ss" line; -1 when it reads otherwise.
int SecondsOfDay(const std::string& line) {
  std::smatch m;
  if (!std::regex_match(line, m, std::regex("Date: (\\d\\d):(\\d\\d):(\\d\\d)"))) return -1;
  // "Date: 01:02:03" gives 3600 + 120 + 3 = 3723.
  return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

// The date line is made again when the format or the request's offset
// changed, even within one second.
TEST_F(OutputTest, DateLineFollowsTheFormatAndTheOffsetOfEachRequest) {
  Make();
  // This first delivery makes a date line in the default format, so the ones below have an earlier
  // line that must not be used again.
  EXPECT_TRUE(std::regex_match(HeaderLines(Deliver("a"))[2],
                               std::regex("Date: \\w{3} \\d\\d \\w{3} \\d{4} .* GMT")));
  server_->SetWebDateFormat("hh:mm:ss");
  SetRequest(RequestWithGmtOffset(0));
  const int atZero = SecondsOfDay(HeaderLines(Deliver("b"))[2]);
  // Stops here on -1, which would otherwise enter the subtraction below as if it were a time.
  ASSERT_GE(atZero, 0);
  SetRequest(RequestWithGmtOffset(-7200));
  const int twoHoursBehind = SecondsOfDay(HeaderLines(Deliver("c"))[2]);
  ASSERT_GE(twoHoursBehind, 0);
  // The runner two hours behind GMT: its clock reads two hours more (a
  // second may pass between the two responses).
  const int ahead = (twoHoursBehind - atZero + 86400) % 86400;
  // Adding a day before the remainder keeps the difference positive across midnight: from 23:30:00
  // (84600) to 01:30:00 (5400) it is 5400 - 84600 + 86400 = 7200.
  EXPECT_TRUE(ahead == 7200 || ahead == 7201) << atZero << " " << twoHoursBehind;
}

// One row of protocol settings with the first response line they must give; name identifies the
// row when a check fails.
struct StatusLineCase {
  const char* name;
  bool useHttpHeader, httpColon, httpUpper;
  // One byte for each part, so 255.255 is the longest version that a row can ask for.
  uint8_t major, minor;
  const char* firstLine;
};

TEST_F(OutputTest, StatusLineFollowsTheProtocolSettings) {
  const StatusLineCase cases[] = {
      {"defaults", true, false, true, 1, 0, "HTTP/1.0 200 OK"},
      {"no HTTP header", false, false, true, 1, 0, "Status: 200 OK"},
      {"colon", true, true, true, 1, 0, "HTTP/1.0: 200 OK"},
      {"lower case", true, false, false, 1, 0, "http/1.0 200 OK"},
      {"longest version, colon", true, true, true, 255, 255, "HTTP/255.255: 200 OK"},
      {"version 1.1", true, false, true, 1, 1, "HTTP/1.1 200 OK"},
  };
  Make();
  // All five settings are written in each round, because output_ is made once and would otherwise
  // carry over the values of the row before.
  for (const StatusLineCase& c : cases) {
    output_->SetUseHTTPHeader(c.useHttpHeader);
    output_->SetHTTPColon(c.httpColon);
    output_->SetHTTPUpper(c.httpUpper);
    output_->SetHTTPmaj(c.major);
    output_->SetHTTPmin(c.minor);
    const std::string response = Deliver("x");
    EXPECT_EQ(HeaderLines(response)[0], c.firstLine) << c.name;
    // The x directly behind the empty line shows that the length is the last header and that the
    // body starts in the right place, whatever form the first line has.
    EXPECT_NE(response.find("Content-length: 1\r\n\r\nx"), std::string::npos) << c.name;
  }
}

TEST_F(OutputTest, HeadRequestGetsTheHeadersWithTheFullLengthAndNoBody) {
  // Turns the request into a HEAD request. The position is searched in a second temporary string,
  // which works because both are made from the same text.
  Make(std::string(kPlainRequest).replace(std::string(kPlainRequest).find("GET"), 3, "HEAD"));
  output_->SetOutputFile(OutFile());
  output_->SendHtmlOpen("Title|");
  output_->Send("0123456789");
  output_->Close();
  const std::string response = TempTree::read(OutFile());
  EXPECT_EQ(BodyOf(response), "");
  // An empty result of BodyOf could also mean that the empty line is missing, so the end of the
  // headers is checked on its own.
  EXPECT_TRUE(response.ends_with("\r\n\r\n")) << response;
  // The length counts the frame, the text and the closing tags.
  const size_t full = (std::string("<HTML>\r\n<HEAD>\r\n<TITLE>Title</TITLE>\r\n</HEAD>\r\n"
                                   "<BODY>\r\n\r\n") +
                       "0123456789" + "</BODY></HTML>\r\n")
                          .size();
  EXPECT_NE(response.find("Content-length: " + std::to_string(full) + "\r\n"), std::string::npos)
      << response;
  EXPECT_EQ(output_->ContentLength(), full);
}

TEST_F(OutputTest, SkipPrologueDeliversTheBufferWithoutAnyHeaderLine) {
  Make();
  // With proSkip the buffer is the whole response. Other tests rely on this to compare a file
  // directly with the text they sent.
  output_->SetPrologue(TWebPrologue::proSkip);
  EXPECT_EQ(Deliver("just text"), "just text");
}

TEST_F(OutputTest, HtmlFrameLeftOpenIsClosedInsideTheCountedBody) {
  Make();
  output_->SetOutputFile(OutFile());
  // The empty title before the bar leaves out the whole HEAD part, and the text behind the bar
  // goes into the BODY tag.
  output_->SendHtmlOpen("|bgcolor=white");
  output_->Send("body");
  // No closing tags were sent, so Close has to add them before it takes the length; added later,
  // they would make the body longer than its header says.
  output_->Close();
  const std::string response = TempTree::read(OutFile());
  const std::string body = BodyOf(response);
  EXPECT_EQ(body, "<HTML>\r\n<BODY bgcolor=white>\r\n\r\nbody</BODY></HTML>\r\n");
  EXPECT_NE(response.find("Content-length: " + std::to_string(body.size())), std::string::npos);
}

TEST_F(OutputTest, ExtraBodyPartAfterAnEmptyHeaderLineIsCountedAndPlacedFirst) {
  Make();
  output_->SetOutputFile(OutFile());
  // Opened by hand because the header list is to be filled before the first Send, which would
  // otherwise do the opening.
  output_->Open();
  output_->Headers()->Add("Set-Cookie: a=1");
  // The empty entry divides the list: the line before it stays a header and the one after it moves
  // to the front of the body. EXTRA with its CRLF is 7 bytes and body is 4, which gives the length
  // 11.
  output_->Headers()->Add("");
  output_->Headers()->Add("EXTRA");
  output_->Send("body");
  output_->Close();
  const std::string response = TempTree::read(OutFile());
  EXPECT_NE(response.find("Set-Cookie: a=1\r\nContent-length: 11\r\n\r\nEXTRA\r\nbody"),
            std::string::npos)
      << response;
}

TEST_F(OutputTest, CustomContentTypeNeverCarriesLineBreaksIntoTheHeader) {
  Make();
  // CR and LF are taken out and the text behind them stays, so both parts end up in one header
  // value. Setting a content type also switches the prologue to proCustom, and an empty one below
  // switches it back to proHTML.
  output_->SetContentType("text/plain\r\nSet-Cookie: evil=1");
  EXPECT_EQ(output_->Prologue(), TWebPrologue::proCustom);
  const std::string response = Deliver("x");
  EXPECT_EQ(response.find("\r\nSet-Cookie"), std::string::npos) << response;
  EXPECT_NE(response.find("Content-type: text/plainSet-Cookie: evil=1\r\n"), std::string::npos);
  output_->SetContentType("");
  EXPECT_EQ(output_->Prologue(), TWebPrologue::proHTML);
}

TEST_F(OutputTest, RedirectReplacesThePageAndKeepsOrDropsTheCookies) {
  for (const bool keepCookies : {true, false}) {
    Make();
    output_->SetKeepCookiesOnBounce(keepCookies);
    output_->SetOutputFile(OutFile());
    output_->Send("page text that must not survive");
    // Added while the page is open, after its text. The redirect drops the text in both rounds,
    // but this line goes or stays with the setting.
    output_->Headers()->Add("Set-Cookie: s=42");
    // The redirect also completes the response, which is why the file can be read without a Close
    // and Closed is true below.
    output_->RedirectTo("/x.htm");
    const std::string response = TempTree::read(OutFile());
    // The address appears here as it was passed in, while the LOCATION header carries it with the
    // host in front. The link is 27 bytes long, and its tags differ in case, which the comparison
    // respects.
    const std::string body = "<a href=\"/x.htm\">/x.htm</A>";
    const std::vector<std::string> lines = HeaderLines(response);
    EXPECT_EQ(lines[0], "HTTP/1.0 302 Found") << response;
    EXPECT_EQ(response.find("page text"), std::string::npos);
    EXPECT_EQ(response.find("Set-Cookie: s=42") != std::string::npos, keepCookies) << response;
    EXPECT_NE(response.find("Content-length: " + std::to_string(body.size()) +
                            "\r\nLOCATION: HTTP://www.example.com/x.htm\r\n\r\n" + body),
              std::string::npos)
        << response;
    EXPECT_TRUE(response.ends_with(body));
    EXPECT_EQ(response.find(" 200 OK"), std::string::npos);
    EXPECT_TRUE(output_->Closed());
  }
}

TEST_F(OutputTest, RedirectToAbsoluteUrlKeepsItAndStripsLineBreaks) {
  Make();
  output_->SetOutputFile(OutFile());
  // An address with its own scheme gets no host in front. The line break is removed and the rest
  // remains part of the address.
  output_->RedirectTo("https://host/x\r\nSet-Cookie: evil=1");
  const std::string response = TempTree::read(OutFile());
  EXPECT_NE(response.find("\r\nLOCATION: https://host/xSet-Cookie: evil=1\r\n"), std::string::npos)
      << response;
  // Searching for LF alone also finds a break that has lost its CR.
  EXPECT_EQ(response.find("\nSet-Cookie"), std::string::npos) << response;
}

TEST_F(OutputTest, RedirectBeforeAnythingWasWrittenUsesTheStatusPrefixOfTheSettings) {
  Make();
  output_->SetUseHTTPHeader(false);
  output_->SetOutputFile(OutFile());
  // The part between the quotes is used and the text after them ignored. Nothing has been sent
  // yet, so the redirect has to work without an open page.
  output_->RedirectLocation("\"LOCATION: /y.htm\" trailing");
  const std::string response = TempTree::read(OutFile());
  // With the HTTP line switched off, a redirect writes STATUS in capitals, while a normal page
  // writes Status. Whoever compares the first line has to respect this.
  EXPECT_TRUE(response.starts_with("STATUS: 302 Found\r\n")) << response;
  EXPECT_NE(response.find("LOCATION: HTTP://www.example.com/y.htm\r\n"), std::string::npos);
}

TEST_F(OutputTest, UnauthorizedAndSendFileAreSingleLineResponses) {
  Make();
  output_->SetOutputFile(OutFile());
  // This text must not show up in the file, because the 401 response replaces what was written
  // before.
  output_->Send("dropped");
  // A quote would end the realm value early and a CRLF would begin a new header. These characters
  // are dropped, so the value becomes "MembersX: y".
  output_->SetRealmHook([] { return std::string("Members\"\r\nX: y"); });
  output_->SendUnauthorized();
  EXPECT_EQ(TempTree::read(OutFile()),
            "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: basic realm=\"MembersX: y\"\r\n\r\n");

  output_->SetOutputFile(OutFile());
  // The quotes around the name are removed. The file holds this single line without headers, empty
  // line or line end, so an exact comparison is possible.
  output_->SendFile("\"/files/a.pdf\"");
  EXPECT_EQ(TempTree::read(OutFile()), "SENDFILE: /files/a.pdf");
}

TEST_F(OutputTest, FileTargetIsFollowedByTheCompletionNoticeOnTheNotifyMailslot) {
  Make();
  // The reading end has to exist before the delivery, since a message to a mailslot nobody has
  // created cannot arrive.
  TestMailslot notify("\\\\.\\mailslot\\WebRun.In1");
  output_->SetNotifyName(notify.Name());
  const std::string response = Deliver("done");
  EXPECT_TRUE(response.ends_with("\r\n\r\ndone"));
  // The notice is a single dot; the response itself stays in the file.
  EXPECT_EQ(notify.Receive(), ".");

  // A notify name that is no mailslot hears nothing.
  output_->SetNotifyName(tree_.path("in/request1.ini"));
  Deliver("again");
  EXPECT_FALSE(notify.Waiting());
}

TEST_F(OutputTest, MailslotTargetGetsTheHandleLineOnlyInFrontOfAnHttpResponse) {
  Make();
  TestMailslot runner("\\\\.\\mailslot\\WebRun.Out1");
  output_->SetOutputFile(runner.Name());
  output_->Open();
  // The tag belongs to the buffer of the open response, so it is set after Open and again for the
  // second response.
  output_->Buffer()->SetHandleTag("17=4242");
  output_->Send("hi");
  output_->Close();
  const std::string message = runner.Receive();
  EXPECT_TRUE(message.starts_with("HANDLE: 17=4242\r\nHTTP/1.0 200 OK\r\n")) << message;
  EXPECT_TRUE(message.ends_with("\r\n\r\nhi"));

  // The same tag is set once more, but without the HTTP line the message begins directly with
  // Status: and the HANDLE line is left out.
  output_->SetUseHTTPHeader(false);
  output_->SetOutputFile(runner.Name());
  output_->Open();
  output_->Buffer()->SetHandleTag("17=4242");
  output_->Send("hi");
  output_->Close();
  EXPECT_TRUE(runner.Receive().starts_with("Status: 200 OK\r\n"));
}

TEST_F(OutputTest, MailslotWithoutReaderReportsAFailedDeliveryAndReturns) {
  Make();
  output_->SetOutputFile("\\\\.\\mailslot\\NobodyListens");
  // The time covers Send and Close together, in milliseconds. A target without a reader has to end
  // in the DeliveryFailed flag within five seconds, not in an exception or an endless wait.
  const uint64_t start = GetTickCount64();
  output_->Send("lost");
  output_->Close();
  EXPECT_TRUE(output_->DeliveryFailed());
  EXPECT_TRUE(output_->Closed());
  EXPECT_LT(GetTickCount64() - start, 5000u);
}

TEST_F(OutputTest, OutputFileNamesAreFreshWhenTheSampleIsTakenAndNeverTheSameTwice) {
  Make();
  // The hub information names the sample test.htm in the temporary directory.
  const std::string sample = output_->OutputFile();
  EXPECT_EQ(sample, info_->ReadHubValue("OutputSample"));
  // No output file is set in this test: a Send after a Close begins a new response, and its name
  // is chosen at that point.
  output_->Send("one");
  output_->Close();
  EXPECT_TRUE(TempTree::read(sample).ends_with("one"));
  // The sample exists now: the next responses get fresh numbered names.
  std::vector<std::string> names;
  for (const char* text : {"two", "three"}) {
    output_->Send(text);
    output_->Close();
    // The name is kept before the next Send, which gives OutputFile a new value.
    names.push_back(output_->OutputFile());
    EXPECT_TRUE(IsOwnTemporaryFileName(names.back())) << names.back();
    EXPECT_TRUE(names.back().starts_with(TemporaryDirectory() + "/tmp")) << names.back();
    EXPECT_TRUE(TempTree::read(names.back()).ends_with(text));
  }
  EXPECT_NE(names[0], names[1]);
  EXPECT_TRUE(TempTree::read(sample).ends_with("one"));

  // Removes the sample as well as the two numbered files, so the cleanup goes by more than the
  // pattern of the numbered names.
  output_->DeleteTempFiles();
  for (const std::string& name : names) EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_FALSE(std::filesystem::exists(sample));
}

TEST_F(OutputTest, OutputSampleIsTheDefaultNameAndIsNotOverwrittenOnceItExists) {
  // Written before Make, so that the default name checked below already comes from this hub
  // information.
  WriteHub("[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") +
           "/\r\nOutputSample=" + tree_.path("out/test.htm") + "\r\n");
  Make();
  EXPECT_EQ(output_->OutputFile(), tree_.path("out/test.htm"));
  // The file appears after the name was read but before the first Send. The new name therefore
  // shows that existence is checked when the response is opened.
  tree_.write("out/test.htm", "old sample");
  output_->Send("new");
  output_->Close();
  EXPECT_EQ(TempTree::read(tree_.path("out/test.htm")), "old sample");
  EXPECT_TRUE(IsOwnTemporaryFileName(output_->OutputFile()));
  EXPECT_TRUE(TempTree::read(output_->OutputFile()).ends_with("new"));
}

TEST_F(OutputTest, UnusableOutputFilesFailTheOpenWithTheirMessage) {
  Make();
  // A drive without a file name. It fails with a different message from a name that cannot be
  // created, so the text of the exception is checked and not just its type.
  output_->SetOutputFile("c:");
  try {
    output_->Open();
    ADD_FAILURE() << "c: was opened";
  } catch (const TWebException& e) {
    EXPECT_NE(std::string(e.what()).find("No OutputFile"), std::string::npos) << e.what();
  }
  // The path climbs one level above the temporary tree and has to be refused. This second attempt
  // also shows that a failed Open leaves the output usable for another name.
  output_->SetOutputFile(tree_.path("out/../../escape.htm"));
  try {
    output_->Open();
    ADD_FAILURE() << "a name with .. was opened";
  } catch (const TWebException& e) {
    EXPECT_NE(std::string(e.what()).find("Could not create"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(output_->Active());
}

TEST_F(OutputTest, ExistingOutputFileIsReplacedWholeAndNothingIsLeftBeside) {
  Make();
  tree_.write("out/resp.htm", "an old and much longer response that must vanish entirely");
  const std::string response = Deliver("short");
  EXPECT_TRUE(response.ends_with("\r\n\r\nshort"));
  EXPECT_EQ(response.find("vanish"), std::string::npos);
  // One entry means that the response is there and that no helper file of the replacement is left
  // next to it.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree_.path("out"))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

// All calls write into one response that is compared as a whole, so a call that must write
// nothing, such as the link without an address, is checked by its absence.
TEST_F(OutputTest, WritingVocabulary) {
  Make();
  output_->SetPrologue(TWebPrologue::proSkip);
  output_->SetOutputFile(OutFile());
  // A level outside 1..6 is reported in an HTML comment and moved to the nearest bound, 7 to H6.
  // The character '0' in the next call counts as the digit 0 and gives H1; taken as its code 48 it
  // would give H6.
  output_->SendHeading(7, "Deep");
  output_->SendHeading('0', "Low");
  // The part from the underscore on becomes the TARGET, and the hyphen before it is dropped. An
  // address that is a macro stays without quotes, as the third link shows.
  output_->SendLink("Go", "next.htm-_top");
  output_->SendLink("Nowhere", "-_top");
  output_->SendLink("Macro", "%=Url=%");
  // An empty image name and NONE both give a plain text link.
  output_->SendImageLink("", "", "a.htm", "Text");
  output_->SendImageLink("NONE", "", "a.htm", "Text");
  output_->SendImageLink("i.gif", "BORDER=0", "a.htm", "T");
  // An empty text shows the address itself. With true, as in the next call, the address and the
  // text are written as decimal character codes, such as 109 for m and 120 for x.
  output_->SendMailto("a@b.c", "", false);
  output_->SendMailto("a@b", "x", true);
  output_->SendRefresh(5, "/again");
  output_->SendUnquoted("say \"this\" only");
  output_->SendComment("<a & \xA0>");
  output_->Log(output_, "note");
  output_->Close();
  EXPECT_EQ(TempTree::read(OutFile()),
            "<!-- hdrLevel(7) not 1..6! Ref: Deep --><H6>Deep</H6>\r\n"
            "<!-- hdrLevel(0) not 1..6! Ref: Low --><H1>Low</H1>\r\n"
            "<A HREF=\"next.htm\" TARGET=_top>Go</A>\r\n"
            "<A HREF=%=Url=%>Macro</A>\r\n"
            "<A HREF=\"a.htm\">Text</A>\r\n"
            "<A HREF=\"a.htm\"><IMG BORDER=0 SRC=\"i.gif\">T</A>\r\n"
            "<a href=\"mailto:a@b.c\">a@b.c</a>"
            "<a href=\"&#109;&#97;&#105;&#108;&#116;&#111;&#58;&#97;&#64;&#98;\">&#120;</a>"
            "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"5;URL=/again\">\r\n"
            "this"
            "<!-- &lt;a &amp; &nbsp;&gt; -->"
            "<H2>LOGGED: note@WebAppOutput:TWebAppOutput</H2>\r\n");
}

TEST_F(OutputTest, ListsAsTextAsLinesAndAsParagraphs) {
  Make();
  output_->SetPrologue(TWebPrologue::proSkip);
  TWebList list;
  // The empty line and the blank before more are what the modes treat differently. HtmlBr puts a
  // break between lines and none after the last. Paragraphs join neighbouring lines with a blank,
  // drop the blank before more, and end the last one with a break.
  list.SetText("one\r\ntwo\r\n\r\n more\r\nthree\r\n");
  struct Case {
    const char* name;
    TWebCrLfMode mode;
    bool paragraphs;
    const char* expected;
  } cases[] = {
      {"whole text", TWebCrLfMode::HtmlCrLf, false, "one\r\ntwo\r\n\r\n more\r\nthree\r\n"},
      {"br lines", TWebCrLfMode::HtmlBr, false, "one<br>two<br><br> more<br>three"},
      {"paragraphs", TWebCrLfMode::HtmlBr, true, "one two<br><br><br>more three<br>"},
  };
  for (const Case& c : cases) {
    output_->SetCrLfMode(c.mode);
    output_->SetOutputFile(OutFile());
    output_->SendList(list, c.paragraphs);
    output_->Close();
    EXPECT_EQ(TempTree::read(OutFile()), c.expected) << c.name;
  }
}

TEST_F(OutputTest, FileContentsFromOffsetAndCountOrMissing) {
  Make();
  output_->SetPrologue(TWebPrologue::proSkip);
  tree_.write("pages/page.htm", "0123456789abcdefghij");
  const std::string page = tree_.path("pages/page");
  output_->SetOutputFile(OutFile());
  // SendFileName ignores the ",12" and sends the whole file. SendFileSpec below takes it as an
  // offset: bytes 0 to 9 are the digits, 10 and 11 are a and b, so the text starts at c.
  output_->SendFileName(page + ".htm,12");
  output_->Send("|");
  output_->SendFileSpec(page + ".htm,12");
  output_->Send("|");
  // Offset 3 and count 4 give 3456. The name has no extension, and page.htm is found all the same.
  output_->SendFileSpec(page + ",3,4");
  output_->Send("|");
  // A missing file is reported inside the page, with the completed name, and the response goes on.
  output_->SendFileContents(tree_.path("pages/none"), 0, -1);
  output_->Close();
  EXPECT_EQ(TempTree::read(OutFile()), "0123456789abcdefghij|cdefghij|3456|***MISSING FILE [" +
                                           tree_.path("pages/none") + ".HTM]***<br>");
}

TEST_F(OutputTest, WriteHookOfTheApplicationReceivesEveryRawWrite) {
  // Counts the hook calls and puts brackets around each raw write, so the file shows where one
  // write ends and the next begins, while seen keeps the bare text.
  struct Application : TWebAppOutputHooks {
    TWebAppOutput* output = nullptr;
    std::string seen;
    int opened = 0, epilogues = 0, summaries = 0;
    void SendText(std::string_view text) override {
      seen += text;
      // Goes straight to the buffer. Send would lead back into this hook and recurse without end.
      output->WriteToBuffer("[" + std::string(text) + "]");
    }
    std::string ExpandString(std::string_view text) override {
      std::string s(text);
      // The 8 is the length of the macro. A text without it makes find return npos, and replace
      // then throws, so what is passed in has to contain the macro.
      return s.replace(s.find("%=Page=%"), 8, "home.htm");
    }
    void ClearSummary() override { ++summaries; }
    void OutputOpenHook() override { ++opened; }
    void PageEpilogue() override { ++epilogues; }
    std::string RestartURL() override { return "/restart"; }
    std::optional<uint32_t> PageElapsedMs() override { return 3; }
    void TerminateApplication() override {}
  } app;
  Make();
  app.output = output_;
  output_->SetApplication(&app);
  output_->SetPrologue(TWebPrologue::proSkip);
  output_->SetOutputFile(OutFile());
  output_->Send("a");
  output_->SendLine("b");
  EXPECT_TRUE(output_->ElapsedText().ends_with("ms(3ms)")) << output_->ElapsedText();
  output_->Close();
  // SendLine arrives as one write with its CRLF inside the brackets, not as text and line end
  // apart.
  EXPECT_EQ(TempTree::read(OutFile()), "[a][b\r\n]");
  EXPECT_EQ(app.seen, "ab\r\n");
  // The counts are checked before the redirect below, which handles another response and could
  // change them.
  EXPECT_EQ(app.opened, 1);
  EXPECT_EQ(app.epilogues, 1);
  EXPECT_EQ(app.summaries, 1);

  output_->SetPrologue(TWebPrologue::proHTML);
  output_->SetOutputFile(OutFile());
  output_->RedirectTo("/%=Page=%");
  EXPECT_NE(TempTree::read(OutFile()).find("LOCATION: HTTP://www.example.com/home.htm\r\n"),
            std::string::npos);
  // app is local to this test, while output_ belongs to the fixture and lives longer. The link is
  // cut so that no later call reaches a destroyed object.
  output_->SetApplication(nullptr);
}

}  // namespace
}  // namespace tralvo::test
