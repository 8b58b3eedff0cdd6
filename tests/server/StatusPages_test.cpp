/*
 * Checks the notices sent in place of an application page, and how properties become text. A
 * notice starts from a hub value: an empty one gives the built-in page, a URL a redirect, and the
 * name of an existing file its content, and an OnOpsPage handler may change the text before it
 * goes out. Hub lines are written before Make, and handlers are bound before the page is sent. The
 * last tests call the HTML text functions directly.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/webilist.h"
#include "platform/TApplication.h"
#include "server/HtmlText.h"
#include "server/OutputFixture.h"
#include "server/RunnerSettings.h"

namespace tralvo::test {
namespace {

std::string BodyOf(const std::string& response) {
  const size_t end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

class StatusPageTest : public OutputTest {
 protected:
  // Adds the lines to the same section behind SessionsDir; each has to bring its own CRLF.
  void WriteHubWith(const std::string& lines) {
    WriteHub("[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") + "/\r\n" + lines);
  }
  // SendOpsPage completes the response itself, so the file is read without a Close.
  std::string SendOps(TWebOpsPageId kind, const std::string& where = "/cgi/run?app:home") {
    output_->SetOutputFile(OutFile());
    output_->SendOpsPage(kind, where, "ostrel0417");
    return TempTree::read(OutFile());
  }
};

TEST_F(StatusPageTest, EmptyHubValueGivesTheBuiltInPageWithItsMacrosResolved) {
  Make();
  // The & in the address has to come out as &amp; inside the link. The application name is passed
  // in small letters, and the built-in page shows it in capitals.
  const std::string response = SendOps(TWebOpsPageId::waSuspended, "/run?a:b&c");
  EXPECT_NE(response.find("Expires: 0\r\n#pragma: nocache\r\nContent-length: "), std::string::npos)
      << response;
  EXPECT_EQ(BodyOf(response),
            "<HTML>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n"
            "<H2>The WebApp OSTREL0417 has been suspended.</H2>"
            "<p><b><A HREF=/run?a:b&amp;c>Ctrl-Click here</A> to request this page again.</b>"
            "<br><br><i>Please send mail to <A HREF=\"mailto:Administrator\">Administrator</A>"
            " if there appears to be a problem.</i>\r\n</BODY>\r\n</HTML>");
}

TEST_F(StatusPageTest, HubValueThatIsAUrlBecomesARedirect) {
  // The value with a leading slash gets the host in front, and the one with its own scheme is sent
  // as it is.
  WriteHubWith("AppLoading=/busy.htm\r\nAppNoneSuch=https://elsewhere.example/none.htm\r\n");
  Make();
  std::string response = SendOps(TWebOpsPageId::waLoading);
  EXPECT_TRUE(response.starts_with("HTTP/1.0 302 Found\r\n")) << response;
  EXPECT_NE(response.find("LOCATION: HTTP://www.example.com/busy.htm\r\n"), std::string::npos);
  response = SendOps(TWebOpsPageId::waNoneSuch);
  EXPECT_NE(response.find("LOCATION: https://elsewhere.example/none.htm\r\n"), std::string::npos);
}

TEST_F(StatusPageTest, HubValueThatNamesAFileSendsItsContent) {
  // The name is relative to the hub directory, and its backslash works as a separator: the file
  // written below is hub/pages/held.htm.
  WriteHubWith("AppSuspended=pages\\held.htm\r\nAppShutDown=missing.htm\r\n");
  tree_.write("hub/pages/held.htm", "<p>%=appid=% held, ask %=ADMIN=%</p>");
  ASSERT_TRUE(FillRunnerSettings());
  // Written after the fill, because filling sets the slots anew from the registry.
  ASSERT_TRUE(WriteRunnerSetting(kRunnerAdministrator, "ops@example.com"));
  Make();
  EXPECT_EQ(BodyOf(SendOps(TWebOpsPageId::waSuspended)),
            "<p>ostrel0417 held, ask <A HREF=\"mailto:ops@example.com\">ops@example.com</A></p>");

  // A file that does not exist leaves the name as the page text; the
  // shut-down page then tells the application to end.
  TApplication::Instance().ResetTerminated();
  EXPECT_EQ(BodyOf(SendOps(TWebOpsPageId::waShutDown)), "missing.htm");
  EXPECT_TRUE(TApplication::Instance().Terminated());
  // The flag sits in the one application instance and would stay set for later tests. It is also
  // cleared before the page is sent, so the check above shows that this page set it.
  TApplication::Instance().ResetTerminated();
}

TEST_F(StatusPageTest, OnOpsPageMayReplaceTheText) {
  Make();
  // The handler receives the text by reference. A text that begins with LOCATION: is sent as a
  // redirect.
  output_->OnOpsPage.Bind([](TComponent*, TWebOpsPageId kind, std::string& text) {
    if (kind == TWebOpsPageId::waLoading) text = "LOCATION: /wait.htm";
  });
  EXPECT_NE(SendOps(TWebOpsPageId::waLoading).find("LOCATION: HTTP://www.example.com/wait.htm"),
            std::string::npos);
}

TEST_F(StatusPageTest, UnknownAndUnreadyPagesNameThePageEncoded) {
  Make();
  output_->SetOutputFile(OutFile());
  output_->SendNoSuchPage("<b>x");
  EXPECT_NE(BodyOf(TempTree::read(OutFile()))
                .find("The Page [&lt;b&gt;x] is not defined in this application, please check "
                      "the URL."),
            std::string::npos);
  output_->SetOutputFile(OutFile());
  output_->SendPageNotReady("home");
  EXPECT_EQ(BodyOf(TempTree::read(OutFile())),
            "<HTML>\r\n<HEAD>\r\n<TITLE>home</TITLE>\r\n</HEAD>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n"
            "The Page [home] is not ready to run!\r\n</BODY>\r\n</HTML>");
}

TEST_F(StatusPageTest, PropertyTextsByKind) {
  Make();
  output_->Update();
  output_->SetPrologue(TWebPrologue::proSkip);
  output_->SetOutputFile(OutFile());
  output_->SetCrLfMode(TWebCrLfMode::HtmlBr);
  // The expected text depends on the kind of property: a Boolean or enumeration gives its value
  // name, a set its members joined by commas, and an event without a handler nothing.
  struct Case {
    const char* property;
    const char* text;
  } cases[] = {
      {"HTTPmaj", "1"},
      {"HTTPUpper", "True"},
      {"CrLfMode", "HtmlBr"},
      {"Prologue", "proSkip"},
      {"ContentType", ""},
      {"qkOptions", "qkUpdateOnLoad,qkUpdateOnGet"},
      {"OnOpsPage", ""},
      {"WebServer", "TWebServer"},
      {"NoSuchProperty", "<Get.Undefined>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(output_->PropertyText(output_, c.property), c.text) << c.property;
  // The second argument is the name that appears behind "Code:"; the handler itself has none.
  output_->OnOpsPage.Bind([](TComponent*, TWebOpsPageId, std::string&) {}, "PagesHandler");
  EXPECT_EQ(output_->PropertyText(output_, "OnOpsPage"), "Code:PagesHandler");
  EXPECT_EQ(output_->PropertyText(nullptr, "Name"), "<Get.Undefined>");

  // A list property writes itself (lines ended by <br>) and gives nothing.
  output_->Headers()->SetText("a=1\r\nb=2\r\n");
  EXPECT_EQ(output_->PropertyText(output_, "Headers"), "");
  std::string text;
  // The last argument picks from the list. A number is a line index from 0, so "1" is b=2, and a
  // name gives the value behind its equals sign. With ^ added, that value is used as the next
  // index.
  ASSERT_TRUE(output_->GetPropertyTextOf(output_, "Headers", text, "1"));
  EXPECT_EQ(text, "b=2");
  ASSERT_TRUE(output_->GetPropertyTextOf(output_, "Headers", text, "a"));
  EXPECT_EQ(text, "1");
  ASSERT_TRUE(output_->GetPropertyTextOf(output_, "Headers", text, "a^"));
  EXPECT_EQ(text, "b=2");  // "a" gives 1, line 1
  EXPECT_FALSE(output_->GetPropertyTextOf(output_, "Nope", text));
  output_->Close();
  // The file holds what PropertyText wrote for the list; the GetPropertyTextOf calls left nothing
  // in it.
  EXPECT_EQ(TempTree::read(OutFile()), "a=1<br>\r\nb=2");
}

TEST_F(StatusPageTest, SendPropertyOfWritesValuesErrorsAndTruthValues) {
  Make();
  output_->SetPrologue(TWebPrologue::proSkip);
  output_->SetOutputFile(OutFile());
  std::string errors;
  output_->OnSendError.Bind([&](TComponent*, const std::string& text) { errors += text; });
  bool flag = true;
  // The result tells whether the property was found, and flag receives its truth value. HTTPmin is
  // 0, so "0" is written and flag turns false. It starts as true to make that change visible.
  EXPECT_TRUE(output_->SendPropertyOf(output_, "HTTPmin", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(output_->SendPropertyOf(output_, "HTTPUpper", flag));
  EXPECT_TRUE(flag);  // a Boolean writes nothing and is the truth value
  // A missing property is reported twice: to the handler, and in the response as an HTML comment.
  EXPECT_FALSE(output_->SendPropertyOf(output_, "Missing", flag));
  EXPECT_EQ(errors, "TWebAppOutput.Missing does not exist!");
  EXPECT_TRUE(output_->SendPropertyText(server_, "CGIServerSoftware"));
  // Goes from output_ through its WebServer to a property of that object, which gives GET.
  EXPECT_TRUE(output_->SendPropertyText(output_, "WebServer", "CGIRequestMethod"));

  // Setting proceed to false ends the usual lookup. Answered does not exist, yet SendPropertyOf
  // succeeds with the handler's value, and no error is written. SendPropertyText has no text to
  // send for it and returns false.
  output_->OnSendProperty.Bind(
      [](TComponent*, TPersistent*&, const std::string& name, bool& value, bool& proceed) {
        if (name == "Answered") {
          value = true;
          proceed = false;
        }
      });
  EXPECT_TRUE(output_->SendPropertyOf(output_, "Answered", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(output_->SendPropertyText(output_, "Answered"));
  output_->Close();
  EXPECT_EQ(TempTree::read(OutFile()),
            "0<!-- TWebAppOutput.Missing does not exist! -->TestServer/1.0GET");
}

// The quote, & and the angle brackets are encoded in each mode. The modes differ from byte 0x80
// on: 0 leaves these bytes alone, 1 writes decimal codes such as 233 for 0xE9, and 2 uses names
// from 0xA0 on and numbers below.
TEST(HtmlEncodeTest, ThreeModes) {
  const std::string text = "a\"&<>\x80\x9F\xA0\xE9\xFF";
  EXPECT_EQ(HtmlEncode(text, 0), "a&quot;&amp;&lt;&gt;\x80\x9F\xA0\xE9\xFF");
  EXPECT_EQ(HtmlEncode(text, 1), "a&quot;&amp;&lt;&gt;&#128;&#159;&#160;&#233;&#255;");
  EXPECT_EQ(HtmlEncode(text, 2), "a&quot;&amp;&lt;&gt;&#128;&#159;&nbsp;&eacute;&yuml;");
}

TEST(HtmlTextTest, PageFrames) {
  EXPECT_EQ(HtmlOpenText(""), "<HTML>\r\n<BODY>\r\n");
  EXPECT_EQ(HtmlOpenText("T| x=1"),
            "<HTML>\r\n<HEAD>\r\n<TITLE>T</TITLE>\r\n</HEAD>\r\n<BODY x=1>\r\n");
  // A single blank is not treated as empty: the tag ends up with two blanks.
  EXPECT_EQ(HtmlOpenText("| "), "<HTML>\r\n<BODY  >\r\n");
  // The page ends without a CRLF after its last tag, unlike the closing tags that Close adds to an
  // open frame.
  EXPECT_EQ(HtmlPage("|a", "b"), "<HTML>\r\n<BODY a>\r\nb\r\n</BODY>\r\n</HTML>");
}

}  // namespace
}  // namespace tralvo::test
