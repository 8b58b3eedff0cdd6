/*
 * Drives a TWebServer through request texts made of [Section] blocks and checks what its lists,
 * properties and composed text then hold. ReadRequestText fills the raw lists, Execute sorts the
 * posted fields into text areas, database fields, memos and cookies, and Update takes the text
 * from the input file or, for a mailslot name, keeps the lists as they are. Each test gets a new
 * server under an owner component, and hub and display components created under that owner take
 * part in its work. The referer source, the status display and the time zone outlive a test, so
 * the fixture or the test itself resets them.
 */
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/TComponent.h"
#include "hubinfo/WebInfoU.h"
#include "server/webserv.h"
#include "shell/StatusDisplay.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

// Encodes with the standard alphabet and "=" padding, which lets the tests state credentials in
// plain form. Three bytes at a time make a 24-bit number that is cut into four 6-bit digits, the
// highest first.
std::string Base64(std::string_view bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char keep a byte above 127 from being sign-extended over the bits of
    // its neighbours.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
  }
  // One byte left over gives two digits and "==", two bytes give three digits and "=". For
  // "ada:secret", ten bytes, three full groups give twelve digits and the last byte the remaining
  // four characters.
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    for (int s = 18; s >= 6; s -= 6) out += digits[(v >> s) & 63];
    out += "=";
  }
  return out;
}

// Owns the temporary tree and the component tree of one test. server_ is a borrowed pointer:
// module_ owns the server and frees it.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no source set, the server sees no application object, which is the state the referer
    // test begins with.
    SetHttpUpperSource(nullptr);
    module_ = MakeComponent<TComponent>();
    server_ = &module_->Create<TWebServer>("WebServer");
  }
  void TearDown() override {
    SetHttpUpperSource(nullptr);
    // The start-up display's worker writes its texts later; finish it while
    // the temporary tree still holds the logs.
    ResetStatusDisplay();
  }

  // Reads a request whose sections are given as "[Name]" + lines, then executes.
  void Serve(const std::string& text) {
    // Reading must come first, since Execute sorts what the lists hold at that moment.
    server_->ReadRequestText(text);
    server_->Execute();
  }

  // Members are destroyed in reverse order, so the components go while the temporary tree is still
  // there.
  test::TempTree tree_;
  ComponentPtr<TComponent> module_;
  TWebServer* server_ = nullptr;
};

// Section names match without regard to case: [cgi] here and [CGI] below fill the same list. A
// line that opens with "[" but has no closing bracket ends the section before it, and the lines
// after it are dropped up to the next proper header, so city=London is lost.
TEST_F(WebServerTest, SectionsReplaceEveryListAndMissingOnesEmptyIt) {
  server_->ReadRequestText(
      "[cgi]\r\nRequest Method=POST\r\n"
      "[Form Literal]\r\nname=Ada\r\n[rest is lost\r\ncity=London\r\n"
      "[Accept]\r\ntext/html=Yes\r\n"
      "[Form File]\r\nup=/tmp/u.bin 3\r\n");
  EXPECT_EQ(server_->CGIRequestMethod(), "POST");
  EXPECT_EQ(LinesOf(*server_->FormLiterals()), (Lines{"name=Ada"}));
  EXPECT_EQ(LinesOf(*server_->AcceptValues()), (Lines{"text/html=Yes"}));
  EXPECT_EQ(LinesOf(*server_->FormFiles()), (Lines{"up=/tmp/u.bin 3"}));

  server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\n");
  EXPECT_EQ(server_->CGIRequestMethod(), "GET");
  EXPECT_TRUE(server_->FormLiterals()->Empty()) << "the previous request's fields are gone";
  EXPECT_TRUE(server_->AcceptValues()->Empty());
  // Empty text counts as a request without sections, so it clears the CGI list too.
  server_->ReadRequestText("");
  EXPECT_TRUE(server_->CgiValues()->Empty());
}

// A request's lines take the place of the last one's: whatever the list
// held, and whatever was done to it in between, it ends as if filled afresh,
// and a list whose lines changed has a new version.
TEST_F(WebServerTest, SectionLinesReplaceTheLastRequestsWhateverTheyWere) {
  // One list object serves all the steps, so each step starts from what the one before it left
  // behind, and the order of the table matters.
  TWebIniList& cgi = *server_->CgiValues();
  struct Step {
    const char* what;
    std::function<void()> before;  // done to the list before the request
    std::string cgiLines;
    Lines expected;
  };
  // The texts mix CRLF, bare LF, bare CR and a last line without an ending, and all of them must
  // split into lines the same way.
  const std::vector<Step> steps = {
      {"first", [] {}, "A=1\r\nB=2\r\nC=3\r\n", {"A=1", "B=2", "C=3"}},
      {"same lines", [] {}, "A=1\r\nB=2\r\nC=3\r\n", {"A=1", "B=2", "C=3"}},
      {"middle changed", [] {}, "A=1\r\nB=22\r\nC=3", {"A=1", "B=22", "C=3"}},
      {"longer", [] {}, "A=1\nB=22\rC=3\r\nD=4\r\n", {"A=1", "B=22", "C=3", "D=4"}},
      {"shorter", [] {}, "A=1\r\n", {"A=1"}},
      {"an object set", [&cgi] { cgi.SetObject(0, 7); }, "A=1\r\nB=2\r\n", {"A=1", "B=2"}},
      {"sorted and edited",
       [&cgi] {
         // The list is now sorted and holds a line more. The request must still leave B=2 before
         // A=1, as in its text, with sorting switched off again.
         cgi.SetSorted(true);
         cgi.Add("0=x");
       },
       "B=2\r\nA=1\r\n",
       {"B=2", "A=1"}},
      {"hashed names", [&cgi] { cgi.SetStoreHashValue(true); }, "B=2\r\nC=3\r\n", {"B=2", "C=3"}},
      {"empty", [] {}, "", {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    // Lines and version are taken after the step's own edit, so the comparison below covers the
    // request alone.
    const Lines was = LinesOf(cgi);
    const uint64_t version = cgi.Version();
    server_->ReadRequestText("[System]\r\nS=1\r\n[CGI]\r\n" + step.cgiLines);
    EXPECT_EQ(LinesOf(cgi), step.expected);
    EXPECT_FALSE(cgi.Sorted());
    // A list filled line by line is the model. It needs the same StoreHashValue setting because
    // the objects beside the lines are compared as well; this also shows that the object 7 set in
    // an earlier step is gone.
    TWebIniList fresh(nullptr, "Fresh");
    fresh.SetStoreHashValue(cgi.StoreHashValue());
    for (const std::string& line : step.expected) fresh.Add(line);
    for (int i = 0; i < cgi.Count(); ++i) EXPECT_EQ(cgi.Objects(i), fresh.Objects(i)) << i;
    // A new version is required only when the lines differ. For equal lines, as in the second
    // step, either outcome is accepted.
    if (LinesOf(cgi) != was) {
      EXPECT_NE(cgi.Version(), version);
    }
    // The names have one character, so "B=22" splits into the name at position 0 and the value
    // "22" from position 2.
    for (const std::string& line : step.expected)  // lookups by name see the new lines
      EXPECT_EQ(cgi.ValueOf(line.substr(0, 1)), line.substr(2));
    // Only the "longer" step has four lines and D among them. In the steps after it, a stale
    // lookup entry for D would show here.
    EXPECT_EQ(cgi.ValueOf("D"), LinesOf(cgi).size() == 4 ? "4" : "");
  }
}

// A complete "%=...=%" pair in a posted line gets a dot after its opening, so "%=Session=%"
// becomes "%=.Session=%" and no longer reads as that macro. An opening without its closing "=%"
// stays as posted.
TEST_F(WebServerTest, PostedValuesAreAdjustedForMacrosUnlessSwitchedOff) {
  const std::string request =
      "[Form Literal]\r\nmsg=%=Session=% and %=x=%\r\nrate=50%=10=%\r\nopen=%=x\r\n"
      "[Form External]\r\nlong%=a=%=/tmp/v 3\r\n"
      "[Extra Headers]\r\nX=%=Session=%\r\n";
  server_->ReadRequestText(request);
  EXPECT_EQ(LinesOf(*server_->FormLiterals()),
            (Lines{"msg=%=.Session=% and %=.x=%", "rate=50%=.10=%", "open=%=x"}));
  // The line is adjusted as a whole, its name included: "long%=a=%" turns into "long%=.a=%".
  EXPECT_EQ(LinesOf(*server_->ExternalValues()), (Lines{"long%=.a=%=/tmp/v 3"}));
  EXPECT_EQ(server_->ExtraHeaders()->ValueOf("X"), "%=Session=%")
      << "headers are not posted values";
  // The setting takes effect while a request is read, so the same text is read again here.
  server_->SetAdjustForMacros(false);
  server_->ReadRequestText(request);
  EXPECT_EQ(server_->FormLiterals()->ValueOf("msg"), "%=Session=% and %=x=%");
}

// Execute sorts by name. "txt" in front makes a text area with its encoded line breaks decoded,
// "@" inside makes a database field kept as posted, and both together make a memo. A name that
// starts with "_" is dropped. Of the fields here, only name=Ada stays a form literal.
TEST_F(WebServerTest, ExecutionSortsPostedValuesAndDropsExcludedFields) {
  Serve(
      "[Form Literal]\r\nname=Ada\r\ntxtComment=line1%0D%0Aline2%0D%0A\r\n"
      "Customer@Name=x\r\nNotes@Memo=a%0D%0Ab\r\ntxtNotes@Memo=a\r\n_hidden=1\r\n_HIDDEN=2\r\n"
      "[Form External]\r\n_big=/nowhere 1\r\n"
      "[Extra Headers]\r\nCookie=a=1; b=2;c=\r\n");
  EXPECT_EQ(LinesOf(*server_->FormLiterals()), (Lines{"name=Ada"}));
  // An external value that cannot be read would stay in this list, as f2 does in the directory
  // test below. _big is gone because its name is excluded.
  EXPECT_TRUE(server_->ExternalValues()->Empty());
  EXPECT_EQ(LinesOf(*server_->dbFields()), (Lines{"Customer@Name=x", "Notes@Memo=a%0D%0Ab"}));
  // The cookie header is split at ";" and the space in front of a name is trimmed. "c=" has no
  // value and gives no cookie.
  EXPECT_EQ(LinesOf(*server_->Cookies()), (Lines{"a=1", "b=2"}));
  ASSERT_NE(server_->TextAreas()->Find("txtComment"), nullptr);
  EXPECT_EQ(LinesOf(server_->TextAreas()->Find("txtComment")->List()), (Lines{"line1", "line2"}));
  ASSERT_EQ(server_->dbMemos()->Count(), 1);
  EXPECT_EQ(server_->dbMemos()->Items(0).Name(), "txtNotes@Memo");

  // A second execution of the same request keeps what the first one sorted.
  server_->Execute();
  // The first execution took txtComment out of the form literals, so a second one that rebuilt the
  // text areas from them would lose it.
  ASSERT_NE(server_->TextAreas()->Find("txtComment"), nullptr);
  EXPECT_EQ(server_->dbMemos()->Count(), 1);
  EXPECT_EQ(LinesOf(*server_->dbFields()), (Lines{"Customer@Name=x", "Notes@Memo=a%0D%0Ab"}));

  // The next request rebuilds cookies, text areas, memos and database fields.
  server_->SetDetectTextAreas(true);
  // With detection on, an encoded line break in the value is enough to make a field a text area,
  // whatever its name. Notes@Memo, a database field before, therefore becomes a memo with the
  // lines "a" and "b".
  Serve("[Form Literal]\r\nNotes@Memo=a%0D%0Ab\r\n[Extra Headers]\r\nHost=x\r\n");
  EXPECT_TRUE(server_->Cookies()->Empty());
  EXPECT_TRUE(server_->dbFields()->Empty());
  EXPECT_EQ(server_->TextAreas()->Count(), 0);
  ASSERT_EQ(server_->dbMemos()->Count(), 1);
  EXPECT_EQ(LinesOf(server_->dbMemos()->Items(0).List()), (Lines{"a", "b"}));
}

// With InitExternals off, cookies are not split and text areas stay among the form literals, but
// excluded names are still dropped. The stem is compared without regard to case, so "sec" removes
// SECret.
TEST_F(WebServerTest, WithoutInitExternalsNothingIsSortedButTheStemStillApplies) {
  server_->SetInitExternals(false);
  server_->SetExcludeNameStem("sec");
  Serve("[Form Literal]\r\ntxtA=1%0D%0A2\r\nSECret=x\r\n[Extra Headers]\r\nCookie=a=1\r\n");
  EXPECT_EQ(LinesOf(*server_->FormLiterals()), (Lines{"txtA=1%0D%0A2"}));
  EXPECT_TRUE(server_->Cookies()->Empty());
}

TEST_F(WebServerTest, ExternalValuesAreReadOnlyInsideTheAllowedDirectories) {
  // The number behind each path in the request is the file's length in bytes: "short value" has
  // 11, and "[TRALVO]" with its CRLF has 10.
  const std::string inside = tree_.write("tmp/ext1.tmp", "short value");
  const std::string outside = tree_.write("windows/hub.ini", "[TRALVO]\r\n");
  Serve("[CGI]\r\nVersion=CGI/1.3a (Win)\r\n[Form External]\r\nf1=" + inside +
        " 11\r\nf2=" + outside + " 10\r\n");
  EXPECT_EQ(server_->FormLiterals()->ValueOf("f1"), "short value");
  ASSERT_NE(server_->TextAreas()->Find("f2"), nullptr);
  EXPECT_EQ(server_->TextAreas()->Find("f2")->List()[0],
            "(Error reading value from " + outside + ")");
  // f1 has moved to the form literals, so the refused line is the one that remains.
  EXPECT_EQ(LinesOf(*server_->ExternalValues()), (Lines{"f2=" + outside + " 10"}))
      << "the error text never becomes a posted value";
  EXPECT_EQ(server_->FormLiterals()->ValueOf("f2"), "");
}

TEST_F(WebServerTest, TheHubNamesTheRunnersDirectoryForExternalValues) {
  TWebBasicInfo& hub = module_->Create<TWebBasicInfo>("WebInfo");
  // Creating the component is enough to make it the one HubInfo returns.
  ASSERT_EQ(HubInfo(), &hub);
  const std::string spool = tree_.write("spool/ext.tmp", "from the runner");
  // This request has no Version line, and its value is looked for in the text areas, not in the
  // form literals as with CGI/1.3a (Win) in the test above. The file has 15 bytes, as stated.
  Serve("[Form External]\r\nf=" + spool + " 15\r\n");
  EXPECT_EQ(server_->TextAreas()->Find("f")->List()[0], "(Error reading value from " + spool + ")");
  // The directory is looked up again for the next request, so the same line that was refused now
  // gives the file's text.
  hub.WriteHubValue("ExternalsDir", tree_.path("spool"));
  Serve("[Form External]\r\nf=" + spool + " 15\r\n");
  EXPECT_EQ(server_->TextAreas()->Find("f")->List()[0], "from the runner");
}

TEST_F(WebServerTest, CgiValuesFallBackAsTheTableSays) {
  struct Case {
    const char* cgi;
    const char* headers;
    TCgiKey key;
    const char* value;
  };
  // A name that is present but empty counts as missing: "Version=" goes on to GATEWAY INTERFACE.
  // For the user agent, the request header wins over the CGI line. The request protocol ends in
  // the fixed text HTTP/1.0, the server administrator in an empty string.
  const Case cases[] = {
      {"Version=CGI/1.3a (Win)\r\nGATEWAY INTERFACE=CGI/1.1", "", TCgiKey::Version,
       "CGI/1.3a (Win)"},
      {"GATEWAY INTERFACE=CGI/1.1", "", TCgiKey::Version, "CGI/1.1"},
      {"Version=\r\nGATEWAY INTERFACE=CGI/1.1", "", TCgiKey::Version, "CGI/1.1"},
      {"SCRIPT NAME=/cgi-bin/run", "", TCgiKey::ExecutablePath, "/cgi-bin/run"},
      {"Remote Addr=10.0.0.7", "", TCgiKey::RemoteAddress, "10.0.0.7"},
      {"Remote Address=10.0.0.8\r\nRemote Addr=10.0.0.7", "", TCgiKey::RemoteAddress, "10.0.0.8"},
      {"Server Protocol=HTTP/1.1", "", TCgiKey::RequestProtocol, "HTTP/1.1"},
      {"", "", TCgiKey::RequestProtocol, "HTTP/1.0"},
      {"User Agent=cgi-agent", "USER AGENT=header-agent", TCgiKey::UserAgent, "header-agent"},
      {"User Agent=cgi-agent", "", TCgiKey::UserAgent, "cgi-agent"},
      {"Query String=Ostrel0417:home", "", TCgiKey::QueryString, "Ostrel0417:home"},
      {"", "", TCgiKey::ServerAdmin, ""},
  };
  for (const Case& c : cases) {
    server_->ReadRequestText(std::string("[CGI]\r\n") + c.cgi + "\r\n[Extra Headers]\r\n" +
                             c.headers + "\r\n");
    EXPECT_EQ(server_->GetCgiValue(c.key), c.value) << c.cgi;
    EXPECT_EQ(server_->GetCgiValue(static_cast<int>(c.key)), c.value) << c.cgi;
  }
  // Numbers outside the enumeration, and a null server, give an empty string and no error.
  EXPECT_EQ(server_->GetCgiValue(99), "");
  EXPECT_EQ(server_->GetCgiValue(-1), "");
  EXPECT_EQ(TWebServerCustom::GetCgiValue(nullptr, TCgiKey::Version), "");
}

TEST_F(WebServerTest, ContentLengthServerNameOverrideAndKeepAlive) {
  struct Case {
    const char* length;
    int value;
  };
  // Spaces around the number are accepted. Trailing letters, a minus sign, empty text and a number
  // too large for an int all give 0, so a caller cannot tell a bad length from a length of zero.
  const Case cases[] = {{"187", 187}, {" 42 ", 42}, {"12abc", 0},
                        {"", 0},      {"-5", 0},    {"99999999999999999999", 0}};
  for (const Case& c : cases) {
    server_->ReadRequestText(std::string("[CGI]\r\nContent Length=") + c.length + "\r\n");
    EXPECT_EQ(server_->CGIContentLength(), c.value) << c.length;
  }
  server_->ReadRequestText(
      "[CGI]\r\nServer Name=host.example\r\n[Extra Headers]\r\nConnection=Keep-Alive\r\n");
  EXPECT_EQ(server_->CGIServerName(), "host.example");
  EXPECT_TRUE(server_->KeepAlive());
  server_->SetCGIServerName("override.example");
  EXPECT_EQ(server_->CGIServerName(), "override.example");
  server_->ReadRequestText("[Extra Headers]\r\nConnection=close\r\n");
  EXPECT_EQ(server_->CGIServerName(), "override.example") << "the override outlives the request";
  EXPECT_FALSE(server_->KeepAlive());
}

TEST_F(WebServerTest, ExecutablePathIsCachedUntilTheNextUpdate) {
  server_->ReadRequestText("[CGI]\r\nExecutable Path=/cgi-bin/one\r\n");
  EXPECT_EQ(server_->CGIExecutablePath(), "/cgi-bin/one");
  server_->ReadRequestText("[CGI]\r\nExecutable Path=/cgi-bin/two\r\n");
  // The path asked for first is kept, and ReadRequestText does not drop it. Code that feeds
  // request text directly sees the earlier path until an Update runs.
  EXPECT_EQ(server_->CGIExecutablePath(), "/cgi-bin/one");
  server_->SetIniFileName(tree_.write("tmp/req.ini", "[CGI]\r\nExecutable Path=/cgi-bin/two\r\n"));
  ASSERT_TRUE(server_->Update());
  EXPECT_EQ(server_->CGIExecutablePath(), "/cgi-bin/two");
}

TEST_F(WebServerTest, RefererSchemeFollowsTheResponseOutput) {
  server_->ReadRequestText("[CGI]\r\nReferer=http://host/page\r\n");
  EXPECT_EQ(server_->CGIReferer(), "") << "no application object: empty";
  // The source decides the case of the scheme: true gives capitals, false gives small letters. The
  // host and the path keep the case they came in.
  SetHttpUpperSource([] { return std::optional<bool>(true); });
  EXPECT_EQ(server_->CGIReferer(), "HTTP://host/page");
  SetHttpUpperSource([] { return std::optional<bool>(false); });
  // With no Referer among the CGI lines, the value comes from the HTTP_Referer header.
  server_->ReadRequestText("[Extra Headers]\r\nHTTP_Referer=HTTPS://Host/Page\r\n");
  EXPECT_EQ(server_->CGIReferer(), "https://Host/Page");
  server_->ReadRequestText("[CGI]\r\nReferer=relative/page\r\n");
  EXPECT_EQ(server_->CGIReferer(), "relative/page");
  // A source that gives no answer counts the same as no source at all.
  SetHttpUpperSource([] { return std::optional<bool>(); });
  server_->ReadRequestText("[CGI]\r\nReferer=http://host/page\r\n");
  EXPECT_EQ(server_->CGIReferer(), "");
}

// A port found in the HTTP or HTTPS list decides the scheme and is left out of the address. For
// any other port, the scheme comes from the request protocol, HTTP when there is none, and the
// port is written behind the host.
TEST_F(WebServerTest, CgiAddressFromHostPortAndPortLists) {
  struct Case {
    const char* http;
    const char* https;
    const char* cgi;
    const char* address;
  };
  const Case cases[] = {
      {"80", "443", "Server Name=host\r\nServer Port=80", "HTTP://host"},
      {"80", "443", "Server Name=host:443\r\nServer Port=443", "HTTPS://host"},
      {"80,8080", "443", "Server Name=host\r\nServer Port=8080", "HTTP://host"},
      {"80", "443", "Server Name=host\r\nServer Port=8080\r\nRequest Protocol=HTTP/1.1",
       "HTTP://host:8080"},
      {"80", "443", "Server Name=host\r\nServer Port=8443\r\nRequest Protocol=HTTPS/1.1",
       "HTTPS://host:8443"},
      {"8080", "443", "Server Name=host\r\nServer Port=80", "HTTP://host:80"},  // whole items only
      {"80", "443", "From=named.example\r\nServer Name=host\r\nServer Port=80",
       "HTTP://named.example"},
      {"80", "443", "Server Port=80", "HTTP://localhost"},
      {"80", "443", "Server Name=:81\r\nServer Port=81", "HTTP://localhost:81"},
      {"80, 8080", "443", "Server Name=h\r\nServer Port=8080", "HTTP://h"},
  };
  for (const Case& c : cases) {
    server_->SetHTTP(c.http);
    server_->SetHTTPS(c.https);
    server_->ReadRequestText(std::string("[CGI]\r\n") + c.cgi + "\r\n");
    EXPECT_EQ(server_->CgiAddress(), c.address) << c.cgi << " with " << c.http;
  }
}

// Under IIS with the type "Basic", the password line is Base64 of "user:password" and the password
// is what follows the first colon, so "ada:pa:ss" gives "pa:ss". Without a colon, or when the text
// does not decode, it is empty. For other types the line is given as it stands.
TEST_F(WebServerTest, IisBasicAuthenticationGivesOnlyThePassword) {
  struct Case {
    const char* software;
    const char* type;
    std::string pass;
    std::string password;
    bool basic;
  };
  const Case cases[] = {
      {"Microsoft-IIS/10.0", "Basic", Base64("ada:secret"), "secret", true},
      {"Microsoft-IIS/10.0", "Basic", Base64("ada:"), "", true},
      {"Microsoft-IIS/10.0", "Basic", Base64("ada:pa:ss"), "pa:ss", true},
      {"Microsoft-IIS/10.0", "Basic", Base64("nocolon"), "", true},
      {"Microsoft-IIS/10.0", "Basic", "!!not base64!!", "", true},
      {"Microsoft-IIS/10.0", "NTLM", "opaque", "opaque", false},
      {"Microsoft-IIS/10.0", "basic", Base64("a:b"), Base64("a:b").c_str(),
       false},  // exactly "Basic"
  };
  for (const Case& c : cases) {
    server_->ReadRequestText(
        std::string("[CGI]\r\nServer Software=") + c.software + "\r\nAuth Type=" + c.type +
        "\r\nAuth User=ada\r\nAuth Pass=" + c.pass + "\r\nAuthentication Realm=realm\r\n");
    EXPECT_TRUE(server_->IisMode());
    // The line is decoded when the password is asked for, and that call is what sets BasicAuth.
    // The order of these checks therefore matters.
    EXPECT_FALSE(server_->BasicAuth()) << "cleared by every request";
    EXPECT_EQ(server_->CGIAuthenticatedPassword(), c.password) << c.pass;
    EXPECT_EQ(server_->BasicAuth(), c.basic) << c.pass;
    EXPECT_EQ(server_->CGIAuthenticatedUsername(), "ada");
    EXPECT_EQ(server_->CGIAuthenticationMethod(), c.type);
    // Under IIS the realm is empty although the request carries a realm line.
    EXPECT_EQ(server_->CGIAuthenticationRealm(), "");
  }
  // For another server, the longer Authenticated and Authentication names are read, Auth Pass is
  // ignored, and a password of the method Basic is not decoded.
  server_->ReadRequestText(
      "[CGI]\r\nServer Software=nginx\r\nAuthenticated Username=bob\r\n"
      "Authenticated Password=pw\r\nAuthentication Method=Basic\r\n"
      "Authentication Realm=r\r\nAuth Pass=x\r\n");
  EXPECT_FALSE(server_->IisMode());
  EXPECT_EQ(server_->CGIAuthenticatedUsername(), "bob");
  EXPECT_EQ(server_->CGIAuthenticatedPassword(), "pw");
  EXPECT_EQ(server_->CGIAuthenticationMethod(), "Basic");
  EXPECT_EQ(server_->CGIAuthenticationRealm(), "r");
  EXPECT_FALSE(server_->BasicAuth());
}

// The server software is looked at again at an update when the CGI lines
// changed since the last look, whatever changed them.
TEST_F(WebServerTest, IisModeFollowsTheCgiLinesAtEachUpdate) {
  auto update = [this] {
    // A mailslot name lets Update succeed without reading a file, so the CGI lines stay as the
    // test set them. UnUpdate is needed because the same name is set each time. A failing
    // ASSERT_TRUE leaves this lambda, not the test.
    server_->SetIniFileName("\\\\.\\mailslot\\reader-test");
    server_->UnUpdate();
    ASSERT_TRUE(server_->Update());
  };
  server_->ReadRequestText("[CGI]\r\nServer Software=nginx\r\n");
  update();
  EXPECT_FALSE(server_->IisMode());
  for (const char* software : {"Microsoft-IIS/10.0", "nginx", "Microsoft-IIS/8.5"}) {
    // The line is changed in the list itself, with no request text read, so the change can be
    // noticed only from the list.
    server_->CgiValues()->SetValue("Server Software", software);
    update();
    EXPECT_EQ(server_->IisMode(), std::string(software).starts_with("Microsoft-IIS")) << software;
  }
  update();
  EXPECT_TRUE(server_->IisMode()) << "unchanged lines keep what was read";
}

TEST_F(WebServerTest, PasswordsNeverShowInPropertiesOrComposedText) {
  const std::string pass = Base64("ada:secret");
  server_->ReadRequestText(
      "[CGI]\r\nServer Software=Microsoft-IIS/8.5\r\nAuth Type=Basic\r\n"
      "Auth Pass=" +
      pass +
      "\r\n[Extra Headers]\r\n"
      "Authorization: Basic " +
      pass + "\r\nHTTP_AUTHORIZATION=Basic " + pass + "\r\n");
  const std::optional<Value> property = ReadProperty(*server_, "CGIAuthenticatedPassword");
  ASSERT_TRUE(property.has_value());
  EXPECT_EQ(std::get<std::string>(*property), "********");
  const std::string composed = server_->ComposeInputText();
  // The encoded text stands in three places: the CGI line, a header written with a colon and one
  // written with "=". It may come through from none of them.
  EXPECT_EQ(composed.find(pass), std::string::npos) << composed;
  EXPECT_NE(composed.find("Auth Pass=********"), std::string::npos) << composed;

  TWebTextDisplay& display = module_->Create<TWebTextDisplay>("Memo");
  server_->SetInputMemo(&display);
  server_->SetShowInput(true);
  // With a memo set and ShowInput on, reading the text is enough to fill the display; no Update or
  // Execute is needed.
  server_->ReadRequestText("[CGI]\r\nAuthenticated Password=plain\r\n");
  // The mask has eight stars for this five-letter password and for the longer encoded one above,
  // so it does not give the length away.
  EXPECT_EQ(display.Text(), "[CGI]\r\nAuthenticated Password=********\r\n");
}

TEST_F(WebServerTest, ComposeInputTextWritesTenBlocks) {
  Serve(
      "[CGI]\r\nRequest Method=GET\r\n[System]\r\nDebug Mode=No\r\n"
      "[Form Literal]\r\nname=Ada\r\ntxtNote=a%0D%0Ab\r\nShop@Qty=2\r\n"
      "[Accept]\r\n*/*=Yes\r\n");
  // The blocks come in a fixed order, each closed by an empty line, and empty lists keep their
  // header. The text area shows its summary, not its text: "a" and "b" with a CRLF each make 6
  // bytes.
  EXPECT_EQ(server_->ComposeInputText(),
            "[CGI]\r\nRequest Method=GET\r\n\r\n"
            "[System]\r\nDebug Mode=No\r\n\r\n"
            "[Form Literal]\r\nname=Ada\r\n\r\n"
            "[Form External]\r\n\r\n"
            "[Extra Headers]\r\n\r\n"
            "[Text Areas]\r\ntxtNote=2 lines, 6 bytes\r\n\r\n"
            "[DB Fields]\r\nShop@Qty=2\r\n\r\n"
            "[DB Memos]\r\n\r\n"
            "[Accept]\r\n*/*=Yes\r\n\r\n"
            "[Form File]\r\n\r\n");
}

TEST_F(WebServerTest, GmtOffsetIsReadInSecondsAndGivenInDays) {
  // Under UTC the process's own offset is 0, so text that is refused shows up as 0 below. tzset
  // makes the C library take in the changed TZ.
  tree_.setEnv("TZ", "UTC");
  ::tzset();
  struct Case {
    const char* text;
    long seconds;
  };
  // A whole number with a sign or spaces is accepted up to one day, so 86400 passes and 86401 does
  // not. What is refused falls back to the local zone.
  const Case cases[] = {{"-18000", -18000},
                        {"3600", 3600},
                        {"+7200", 7200},
                        {" 0 ", 0},
                        {"86400", 86400},
                        {"abc", 0},
                        {"", 0},
                        {"86401", 0},
                        {"-99999999999999999999", 0}};
  for (const Case& c : cases) {
    server_->ReadRequestText(std::string("[System]\r\nGMT Offset=") + c.text + "\r\n");
    EXPECT_EQ(server_->SystemGMToffsetSeconds(), c.seconds) << c.text;
    EXPECT_DOUBLE_EQ(server_->SystemGMToffset(), c.seconds / 86400.0) << c.text;
    // The text form gives the offset in use and not the request's wording: "+7200" comes back as
    // "7200" and "abc" as "0".
    EXPECT_EQ(server_->GetSystemValue(TSystemKey::GMTOffset), std::to_string(c.seconds));
  }
  // EST5 lies five hours behind GMT, and -5 * 3600 gives -18000. This shows that a refused text
  // takes the local offset and not a fixed 0.
  tree_.setEnv("TZ", "EST5");
  ::tzset();
  server_->ReadRequestText("[System]\r\nGMT Offset=garbage\r\n");
  EXPECT_EQ(server_->SystemGMToffsetSeconds(), -18000)
      << "our own zone when the runner's is unknown";
  tree_.unsetEnv("TZ");
  ::tzset();
}

TEST_F(WebServerTest, TimeAndWebTime) {
  tree_.setEnv("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(server_->WebTimeAt(0), "Thu 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(server_->TimeAt(0), "Thu 01 Jan 1970 00:00:00");
  server_->SetWebDateFormat("dd.mm.yyyy GMT hh:nn");
  // TimeAt leaves out the "GMT" of the format together with one of the spaces beside it. 86400 +
  // 3600 seconds is one o'clock on the second day.
  EXPECT_EQ(server_->TimeAt(86400 + 3600), "02.01.1970 01:00");
  tree_.unsetEnv("TZ");
  ::tzset();
}

TEST_F(WebServerTest, UpdateReadsTheInputFileButNotAMessageName) {
  const std::string file = tree_.write("tmp/request.ini", "[CGI]\r\nRequest Method=HEAD\r\n");
  server_->SetIniFileName(file);
  ASSERT_TRUE(server_->Update());
  EXPECT_EQ(server_->CGIRequestMethod(), "HEAD");

  server_->ReadRequestText("[CGI]\r\nRequest Method=PUT\r\n");
  server_->SetIniFileName("\\\\.\\MailSlot\\WebApp.1234");
  // A new file name makes the server count as not updated, so the next Update does its work. The
  // mailslot prefix is recognized without regard to case.
  EXPECT_FALSE(server_->IsUpdated());
  ASSERT_TRUE(server_->Update());
  EXPECT_EQ(server_->CGIRequestMethod(), "PUT") << "the text came with the message";
}

TEST_F(WebServerTest, AMissingInputFileFallsBackToTheSampleThenToNothing) {
  TWebBasicInfo& hub = module_->Create<TWebBasicInfo>("WebInfo");
  const std::string sample = tree_.write("tmp/samplein.ini", "[CGI]\r\nRequest Method=SAMPLE\r\n");
  hub.WriteHubValue("InputSample", sample);
  server_->ReadRequestText("[CGI]\r\nRequest Method=OLD\r\n");
  server_->SetIniFileName(tree_.path("tmp/missing.ini"));
  ASSERT_TRUE(server_->Update());
  EXPECT_EQ(server_->CGIRequestMethod(), "SAMPLE");
  // The file name moves to the sample as well, which is why the missing name is set again below
  // before the second fallback.
  EXPECT_EQ(server_->IniFileName(), sample);

  hub.WriteHubValue("InputSample", tree_.path("tmp/also-missing.ini"));
  TWebTextDisplay& display = module_->Create<TWebTextDisplay>("Memo");
  server_->SetShowInput(true);
  server_->SetIniFileName(tree_.path("tmp/missing.ini"));
  ASSERT_TRUE(server_->Update());
  // With the sample missing too, the lists are emptied; the SAMPLE request read before does not
  // stay in force.
  EXPECT_TRUE(server_->CgiValues()->Empty());
  EXPECT_EQ(server_->InputMemo(), &display) << "the owner's display is linked by the update";
  // rfind with position 0 can match only at the start, so this checks that the display begins with
  // an empty CGI block followed by [System].
  EXPECT_EQ(display.Text().rfind("[CGI]\r\n\r\n[System]", 0), 0u) << display.Text();
}

// The display is looked for again only after a component came: one that
// comes later is linked by the next update, one that went is not.
TEST_F(WebServerTest, TheUpdateLinksTheDisplayThatIsThereNow) {
  int turn = 0;
  auto update = [this, &turn] {
    // Another hand-off name each time: the server updates again.
    server_->SetIniFileName("\\\\.\\mailslot\\TralvoRun.1." + std::to_string(++turn));
    EXPECT_TRUE(server_->Update());
    return server_->InputMemo();
  };
  EXPECT_EQ(update(), nullptr);
  EXPECT_EQ(update(), nullptr);
  // A component that is not a display must leave the link empty, even though its arrival makes the
  // server look again.
  module_->Create<TComponent>("NotADisplay");
  EXPECT_EQ(update(), nullptr);
  TWebTextDisplay* first = &module_->Create<TWebTextDisplay>("First");
  EXPECT_EQ(update(), first);
  TComponent::Free(first);
  // Freeing the display clears the link at once, before any update, so the server is not left with
  // a pointer to a freed component.
  EXPECT_EQ(server_->InputMemo(), nullptr);
  EXPECT_EQ(update(), nullptr);
  EXPECT_EQ(update(), nullptr);
  TWebTextDisplay& second = module_->Create<TWebTextDisplay>("Second");
  EXPECT_EQ(update(), &second);
}

}  // namespace
}  // namespace tralvo
