// The form-control macros on a small application: each control with and
// without a value in the session, surfer values encoded, check boxes
// recorded for the posted form and settled when it comes back.
#include <filesystem>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "macros/ZnFormControls.h"
#include "macros/znwebapp.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "production/EngineFixture.h"
#include "server/TWebOutputStream.h"
#include "server/webserv.h"
#include "sessions/webvars.h"
#include "support/TempTree.h"

namespace tralvo::test {
namespace {

// The expected form links spell this id out, as in /tralvo?Ostrel0417:HOME, so changing it here
// means changing them too.
constexpr const char* kAppId = "Ostrel0417";

// One call of a control macro and the HTML it must give.
struct ControlCase {
  // Printed when the case fails, to tell apart cases that share a code.
  const char* what;
  char code;
  // Comma-separated parts whose meaning depends on the code; an empty part counts as not given, as
  // in "Name,,8" for a length without a size.
  std::string p1;
  // Further attributes for the tag or, for the form code, its options.
  std::string rest;
  std::string expected;
};

// Builds a site in a temporary directory and loads the application from it, but binds no session.
// Tests that need one call Request or derive from SessionControlsTest.
class FormControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The former lock settings are kept so that TearDown can put them back for the tests that
    // follow.
    previousLock_ = PrepareSiteEnvironment(tree_, kAppId);
    // The macros double as option lists, with items split at commas and value from label at the
    // dash. Opts covers the odd items: a value with a blank, an empty item, and "d", which has no
    // dash and serves as both value and label.
    tree_.write("app/app.ini",
                "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + tree_.path("app") +
                    "/\r\nCgiUseHandle=No\r\n"
                    "[TWebApp.Pages]\r\nHOME=,,,Home page\r\nOTHER=,,,Another page\r\n"
                    "[TWebApp.Files]\r\nSITE=site.htm\r\n"
                    "[TWebApp.Macros]\r\n"
                    "Opts=a b-A and B,c-C,,d\r\n"
                    "Colours=red-Red,green-Green\r\n"
                    "PlanList=a-Alpha,b-Beta,c-Gamma\r\n"
                    "Secret=the secret\r\n");
    // The lines of this chunk serve as an option list too, looked up by the name chSizes.
    tree_.write("app/site.htm", "<h1>-Chunk:chSizes</h1>\r\nS-Small\r\nL-Large\r\n");

    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TznWebApp>("znWebApp");
    app_->SetTheAppID(kAppId);
    // A failed ASSERT leaves only this function, so a derived SetUp has to check for it before
    // going on.
    ASSERT_TRUE(app_->Update()) << "the configuration load must succeed";
    server_->Update();
    output_->SetOutputFile(tree_.path("out/response.htm"));
    // A fixed random suffix makes links comparable.
    app_->OnGetRandom.Bind([](TComponent*, int& random) { random = 42; });
    // A form that names no page links to this one, as in HOME:3.42 for session 3 and the fixed
    // random number.
    app_->SetPageID("HOME");
  }

  void TearDown() override {
    // The components go first, while the settings they ran under still hold; the raw pointers
    // below are invalid from here on.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
  }

  // Reads a request with its posted fields and command and binds session
  // `number`, as the hub link does.
  TKwSession& Request(int64_t number, const std::string& formLiterals = {},
                      const std::string& command = {}) {
    server_->ReadRequestText(
        "[CGI]\r\nRequest Method=POST\r\nExecutable Path=/tralvo\r\n[Form Literal]\r\n" +
        formLiterals);
    server_->Execute();
    // Set before the session is bound. By the time this function returns, a leading CKB has been
    // taken off, so "CKB,save" leaves "save".
    app_->SetRequestCommand(command);
    app_->SetNewSession(false);
    app_->SetSession(number);
    return *app_->GetWebSession();
  }

  // The control's HTML as the dispatcher gets it back.
  std::string Control(char code, const std::string& p1, const std::string& rest = {}) {
    // The same string carries the rest into the macro and the finished HTML out of it.
    std::string text = rest;
    EXPECT_TRUE(RunFormControlMacro(*app_, code, p1, text)) << code;
    return text;
  }

  void ExpectControls(std::span<const ControlCase> cases) {
    for (const ControlCase& c : cases)
      EXPECT_EQ(Control(c.code, c.p1, c.rest), c.expected) << c.what;
  }

  // The page text that writing `text` through the engine gives.
  std::string Render(std::string_view text) {
    // Opening starts an empty buffer, so each call returns only its own text and several can be
    // compared within one test.
    output_->Open();
    app_->SendText(text);
    return output_->Buffer()->Text();
  }

  TempTree tree_;
  // Owns the components that the three pointers below refer to.
  ComponentPtr<TDataModule> module_;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TznWebApp* app_ = nullptr;
  IniLockSettings previousLock_;
};

// Adds session 3, filled with posted fields, recorded check boxes and a text area, so that the
// controls have values to show.
class SessionControlsTest : public FormControlsTest {
 protected:
  void SetUp() override {
    FormControlsTest::SetUp();
    // Without a loaded application, Request would work on components that are not set up.
    if (HasFatalFailure()) return;
    // Several fields are awkward on purpose. Quote needs encoding, Wide tries to smuggle an
    // attribute into a size, Code holds a macro, and Multi writes the blank of its value as a plus
    // sign.
    TKwSession& session = Request(3,
                                  "Name=Ada\r\nAge=42\r\nColour=Green\r\nMulti=a+b\r\n"
                                  "Quote=say \"hi\" <b> & co\r\nRows=3\r\nWide=3 onfocus=x\r\n"
                                  "Code=%=Secret=%\r\nPlans=b,c\r\n");
    // The texts Yes and No stand for the state; a box that has no entry here counts as not
    // checked.
    session.Checked()->SetValue("agree", "Yes");
    session.Checked()->SetValue("refused", "No");
    TWebListCollectionItem& notes = session.TextAreas()->Add("Notes");
    notes.List().Add("first <b>");
    // Written as it is, this line would end the text area early, so it shows whether the lines are
    // encoded.
    notes.List().Add("</textarea>second & \"third\"");
  }
  TWebValueList& Pending() { return *app_->GetWebSession()->Pending(); }
  TWebValueList& Literals() { return *app_->GetWebSession()->Literals(); }
};

TEST_F(SessionControlsTest, FieldsShowTheSessionValueEncoded) {
  // Values go into quoted attributes, so quotes, angle brackets and ampersands become entities. A
  // posted macro gets a dot after its opening, %=.Secret=%, which keeps the engine from running
  // it. The rest is joined with one blank unless it already starts with one.
  const ControlCase cases[] = {
      {"text with size, length and extra attributes", 'D', "Name,20,40", "class=x",
       "<input type=text name=\"Name\" value=\"Ada\" size=\"20\" maxlength=\"40\" class=x>"},
      {"text without a value", 'D', "Nobody", "", "<input type=text name=\"Nobody\" value=\"\">"},
      {"password, length only", 'P', "Name,,8", "",
       "<input type=password name=\"Name\" value=\"Ada\" maxlength=\"8\">"},
      {"number", 'Q', "Age,3", "", "<input type=number name=\"Age\" value=\"42\" size=\"3\">"},
      {"quotes, angle brackets and ampersand", 'D', "Quote", "",
       "<input type=text name=\"Quote\" value=\"say &quot;hi&quot; &lt;b&gt; &amp; co\">"},
      {"a posted macro stays defused", 'D', "Code", "",
       "<input type=text name=\"Code\" value=\"%=.Secret=%\">"},
      {"hidden with the literal", 'M', "Quote", "",
       "<input type=hidden name=\"Quote\" value=\"say &quot;hi&quot; &lt;b&gt; &amp; co\">"},
      {"hidden without a value, rest joined as it is", 'M', "Nobody", " id=h",
       "<input type=hidden name=\"Nobody\" value=\"\" id=h>"},
      {"hidden, rest joined with a blank", 'M', "Name", "id=h",
       "<input type=hidden name=\"Name\" value=\"Ada\" id=h>"},
      {"text area with the session's lines", 'G', "Notes,5,40", "wrap=soft",
       "<textarea name=\"Notes\" rows=5 cols=40 wrap=soft>first &lt;b&gt;\r\n"
       "&lt;/textarea&gt;second &amp; &quot;third&quot;\r\n</textarea>"},
      {"text area without one in the session", 'G', "Empty", "",
       "<textarea name=\"Empty\"></textarea>"},
  };
  ExpectControls(cases);
}

TEST_F(SessionControlsTest, ButtonsImagesAndFilesTakeTheirPartsWhenGiven) {
  // A part that is not given leaves its attribute out altogether, down to a bare tag. The accept
  // list of a file field takes everything after the first comma, so "image/gif,image/png" stays
  // whole.
  const ControlCase cases[] = {
      {"submit with value only", 'H', ",Send", "", "<input type=submit value=\"Send\">"},
      {"submit with name, encoded value and rest", 'H', "go,Go \"now\" & <then>", "id=b",
       "<input type=submit name=\"go\" value=\"Go &quot;now&quot; &amp; &lt;then&gt;\" id=b>"},
      {"reset bare", 'Z', "", "", "<input type=reset>"},
      {"image", 'I', "pic,/img/a.gif", "alt=x",
       "<input type=image name=\"pic\" src=\"/img/a.gif\" alt=x>"},
      {"image without parts", 'I', "", "", "<input type=image>"},
      {"file with accept", 'N', "upload,image/gif", "",
       "<input type=file name=\"upload\" accept=\"image/gif\">"},
      {"file accepting a list", 'N', "upload,image/gif,image/png", "class=f",
       "<input type=file name=\"upload\" accept=\"image/gif,image/png\" class=f>"},
  };
  ExpectControls(cases);
}

TEST_F(SessionControlsTest, RadioIsCheckedByTheLiteralIgnoringCase) {
  // The literal Green checks the button with value green. A missing literal reads as empty, so a
  // button with an empty value is checked by it.
  const ControlCase cases[] = {
      {"literal holds it", 'F', "Colour,green", "",
       "<input type=radio name=\"Colour\" value=\"green\" CHECKED>"},
      {"another value", 'F', "Colour,red", "id=r",
       "<input type=radio name=\"Colour\" value=\"red\" id=r>"},
      {"empty value of a missing literal", 'F', "Nobody,", "",
       "<input type=radio name=\"Nobody\" value=\"\" CHECKED>"},
      {"value encoded", 'F', "Colour,a\"b", "",
       "<input type=radio name=\"Colour\" value=\"a&quot;b\">"},
  };
  ExpectControls(cases);
}

TEST_F(SessionControlsTest, CheckBoxesAreRecordedAsPending) {
  // The pending text is what the session must hold for the box once its control has been written.
  struct BoxCase {
    std::string name;
    bool checked;
    std::string pending;
  };
  // Unchecked boxes are recorded as well, with No: a cleared box is absent from a post, so only
  // this record tells that it was on the form. The prefix in "Checked.agree" finds the state of
  // agree, but the tag and the record keep the full name.
  const BoxCase cases[] = {
      {"agree", true, "Yes"},
      {"refused", false, "No"},
      {"unknown", false, "No"},
      {"Checked.agree", true, "Yes"},
  };
  for (const BoxCase& c : cases) {
    EXPECT_EQ(Control('E', c.name, "id=c"), "<input type=checkbox name=\"" + c.name +
                                                "\" value=\"YES\"" + (c.checked ? " CHECKED" : "") +
                                                " id=c>")
        << c.name;
    EXPECT_EQ(Pending().ValueOf(c.name), c.pending) << c.name;
  }
}

TEST_F(SessionControlsTest, CheckBoxNameIsExpanded) {
  // Expansion comes before both uses of the name, so the tag and the record agree on opt_Ada.
  EXPECT_EQ(Control('E', "opt_%=Name=%"), "<input type=checkbox name=\"opt_Ada\" value=\"YES\">");
  EXPECT_EQ(Pending().ValueOf("opt_Ada"), "No");
}

TEST_F(SessionControlsTest, SelectMarksTheCurrentValues) {
  // Name, list, size and multiple are given in this order. Rows is looked up and gives size=3;
  // Wide gives a text that is no plain number and is therefore quoted as a single value. Blanks in
  // option values are written as plus signs, and a current value in that form still selects its
  // option.
  const ControlCase cases[] = {
      {"current a+b selects the value a b, written a+b; empty items stay", 'J', "Multi,Opts", "",
       "<SELECT name=\"Multi\"><OPTION VALUE=\"a+b\" SELECTED>A and B<OPTION VALUE=\"c\">C"
       "<OPTION VALUE=\"\"><OPTION VALUE=\"d\">d</SELECT>"},
      {"size and multiple looked up, rest appended", 'J', "Colour,Colours,Rows,Yes", "id=s",
       "<SELECT name=\"Colour\" size=3 MULTIPLE id=s><OPTION VALUE=\"red\">Red"
       "<OPTION VALUE=\"green\" SELECTED>Green</SELECT>"},
      {"multiple only for a true text", 'J', "Colour,Colours,,No", "",
       "<SELECT name=\"Colour\"><OPTION VALUE=\"red\">Red"
       "<OPTION VALUE=\"green\" SELECTED>Green</SELECT>"},
      {"a looked-up size cannot add attributes", 'J', "Colour,Colours,Wide", "",
       "<SELECT name=\"Colour\" size=\"3 onfocus=x\"><OPTION VALUE=\"red\">Red"
       "<OPTION VALUE=\"green\" SELECTED>Green</SELECT>"},
      {"options from the lines of a chunk", 'J', "Size,chSizes", "",
       "<SELECT name=\"Size\"><OPTION VALUE=\"S\">Small<OPTION VALUE=\"L\">Large</SELECT>"},
      {"no name, no list", 'J', "", "", "<SELECT></SELECT>"},
  };
  ExpectControls(cases);
}

TEST_F(SessionControlsTest, SelectOptionValuesAreEncoded) {
  // The list may come from a session literal too. It splits at the comma into two items without a
  // dash, so each serves as value and label.
  Literals().SetValue("Odd", "x\"y,<z>");
  EXPECT_EQ(Control('J', "Pick,Odd"),
            "<SELECT name=\"Pick\"><OPTION VALUE=\"x&quot;y\">x\"y"
            "<OPTION VALUE=\"&lt;z&gt;\"><z></SELECT>");
}

TEST_F(SessionControlsTest, ListAsRadioButtonsChecksTheLiteral) {
  // The third and fourth parts are put before and after every button, and each item ends with CR
  // LF. The literal Green marks green.
  EXPECT_EQ(Control('K', "Colour,Colours,<p>,</p>", "class=r"),
            "<p><input type=radio name=\"Colour\" value=\"red\" class=r>Red</p>\r\n"
            "<p><input type=radio name=\"Colour\" value=\"green\" CHECKED class=r>Green</p>\r\n");
  EXPECT_EQ(Control('K', "Nobody,Colours"),
            "<input type=radio name=\"Nobody\" value=\"red\">Red\r\n"
            "<input type=radio name=\"Nobody\" value=\"green\">Green\r\n");
  EXPECT_EQ(Control('K', "Nobody,Missing"),
            "<input type=radio name=\"Nobody\" value=\"Missing\">Missing\r\n")
      << "an unresolved list name is its own single item";
}

TEST_F(SessionControlsTest, ListAsCheckBoxesNumbersTheBoxesAndRecordsTheCheckedOnes) {
  // While an item is written, the literal Plans_ holds its value, so the text before the box and
  // the title can name it: the first item gives "a:" and title=a. The literal Plans is "b,c",
  // which checks the second and third box.
  EXPECT_EQ(Control('L', "Plans,PlanList,%=Plans_=%:,;", "title=%=Plans_=%"),
            "a:<input type=checkbox name=\"Plans_1\" value=\"a\" title=a>Alpha;\r\n"
            "b:<input type=checkbox name=\"Plans_2\" value=\"b\" CHECKED title=b>Beta;\r\n"
            "c:<input type=checkbox name=\"Plans_3\" value=\"c\" CHECKED title=c>Gamma;\r\n");
  // Differs from the single check box, which also records the unchecked state.
  EXPECT_EQ(Pending().Text(), "Plans_2=b\r\nPlans_3=c\r\n") << "only checked boxes are recorded";
  EXPECT_LT(Literals().IndexOfName("Plans_"), 0) << "the item literal lives for the call only";
  EXPECT_EQ(Literals().ValueOf("Plans"), "b,c");
}

TEST_F(SessionControlsTest, AnchorsSetByTheCheckBoxTextsLandWhereTheTextsAre) {
  // A list of one item keeps the expected text short; its value z is not among the current "b,c",
  // so the box stays unchecked.
  Literals().SetValue("Only", "z-Zed");
  // The text after the box contains the anchor, and its content [X] is set only later in the page.
  // The result is read after InsertAnchors, not from this call.
  Render("head %=inputselectcheckbox|Plans,Only,<p>,%=anchor|mark=%</p>=%%=anchor|mark|[X]=%");
  app_->InsertAnchors();
  EXPECT_EQ(output_->Buffer()->Text(),
            "head <p><input type=checkbox name=\"Plans_1\" value=\"z\">Zed[X]</p>\r\n");
}

TEST_F(SessionControlsTest, FormLinksToThePageWithItsCommand) {
  // Made of the executable path from the request and the application id; the opening quote belongs
  // to the action attribute.
  const std::string runner = "\"/tralvo?Ostrel0417:";
  // The first part is a page unless it is CKB, which then starts the command for the current page.
  // The link continues with session and random number, 3.42, and the command if there is one. POST
  // is the default method, and "close" in any case gives the end tag and ignores the rest.
  const ControlCase cases[] = {
      {"CKB moves into the command, GET, current page", 'O', "CKB,save", "GET",
       "<FORM method=\"GET\" action=" + runner + "HOME:3.42:CKB,save\">"},
      {"CKB alone", 'O', "ckb", "", "<FORM method=\"POST\" action=" + runner + "HOME:3.42:ckb\">"},
      {"another page, multipart, attributes joined", 'O', "OTHER,send", "multipart|id=f",
       "<FORM method=\"POST\" action=" + runner +
           "OTHER:3.42:send\" enctype=\"multipart/form-data\" id=f>"},
      {"options any case", 'O', "", "get,Multipart",
       "<FORM method=\"GET\" action=" + runner + "HOME:3.42\" enctype=\"multipart/form-data\">"},
      {"close", 'O', "Close", "ignored", "</FORM>"},
  };
  ExpectControls(cases);
}

TEST_F(SessionControlsTest, WrittenControlsShowSurferMacrosAsText) {
  // The controls return the macro with its dot, %=.Secret=%, and writing removes the dot again.
  // The surfer sees the text as posted, and it is never expanded on the way.
  const std::string page = Render(Control('D', "Code") + Control('M', "Code"));
  EXPECT_EQ(page.find("the secret"), std::string::npos) << page;
  EXPECT_EQ(page,
            "<input type=text name=\"Code\" value=\"%=Secret=%\">"
            "<input type=hidden name=\"Code\" value=\"%=Secret=%\">");
}

TEST_F(SessionControlsTest, TemplateMacrosWriteTheControls) {
  struct PageCase {
    const char* what;
    std::string text;
    std::string expected;
  };
  // The same controls, reached by name through the engine instead of by code. In the first case
  // the macro nested in the rest is expanded before the tag is built, giving title=42.
  const PageCase cases[] = {
      {"text field; macros in the rest are expanded", "<p>%=inputtext|Name,10|title=%=Age=%=%</p>",
       "<p><input type=text name=\"Name\" value=\"Ada\" size=\"10\" title=42></p>"},
      {"encoded value", "%=inputhidden|Quote=%",
       "<input type=hidden name=\"Quote\" value=\"say &quot;hi&quot; &lt;b&gt; &amp; co\">"},
      {"a surfer's macro is shown, not run", "%=inputtext|Code=%",
       "<input type=text name=\"Code\" value=\"%=Secret=%\">"},
      {"check box", "%=inputcheckbox|agree|id=a=%",
       "<input type=checkbox name=\"agree\" value=\"YES\" CHECKED id=a>"},
      {"select with a+b", "%=inputselect|Multi,Opts=%",
       "<SELECT name=\"Multi\"><OPTION VALUE=\"a+b\" SELECTED>A and B<OPTION VALUE=\"c\">C"
       "<OPTION VALUE=\"\"><OPTION VALUE=\"d\">d</SELECT>"},
      {"text area", "%=inputtextarea|Notes=%",
       "<textarea name=\"Notes\">first &lt;b&gt;\r\n&lt;/textarea&gt;second &amp; "
       "&quot;third&quot;\r\n</textarea>"},
      {"form and its end", "%=inputform|CKB,save|GET=%%=inputform|close=%",
       "<FORM method=\"GET\" action=\"/tralvo?Ostrel0417:HOME:3.42:CKB,save\"></FORM>"},
  };
  for (const PageCase& c : cases) EXPECT_EQ(Render(c.text), c.expected) << c.what;
  // A box written through a template is recorded just like one made by a direct call.
  EXPECT_EQ(Pending().ValueOf("agree"), "Yes");
}

TEST_F(FormControlsTest, WithoutSessionNothingIsCheckedOrRecorded) {
  // No request was read, so there are no literals and no recorded boxes. Lists still work, because
  // Colours comes from the configuration.
  const ControlCase cases[] = {
      {"text", 'D', "Visitor", "", "<input type=text name=\"Visitor\" value=\"\">"},
      {"check box", 'E', "agree", "", "<input type=checkbox name=\"agree\" value=\"YES\">"},
      {"radio", 'F', "Colour,red", "", "<input type=radio name=\"Colour\" value=\"red\">"},
      {"hidden", 'M', "Visitor", "", "<input type=hidden name=\"Visitor\" value=\"\">"},
      {"list as check boxes", 'L', "Plans,Colours", "",
       "<input type=checkbox name=\"Plans_1\" value=\"red\">Red\r\n"
       "<input type=checkbox name=\"Plans_2\" value=\"green\">Green\r\n"},
  };
  ExpectControls(cases);
}

TEST_F(FormControlsTest, OnlyFormControlCodesAreRun) {
  // The codes are D to Q and Z; the letters below are samples from outside that set.
  for (const char code : std::string_view("DEFGHZIJKLMNOPQ")) EXPECT_TRUE(IsFormControlCode(code));
  for (const char code : std::string_view("abCSXR1")) {
    EXPECT_FALSE(IsFormControlCode(code)) << code;
    // A refused code must leave the text alone, since the string is input and output at once.
    std::string text = "kept";
    EXPECT_FALSE(RunFormControlMacro(*app_, code, "x", text)) << code;
    EXPECT_EQ(text, "kept");
  }
}

// A check box through two posts of its form: the box must follow what the
// surfer sent, also when a cleared box is simply missing from the post.
TEST_F(FormControlsTest, CheckBoxFollowsThePostedFormWithCkb) {
  const std::string unchecked = "<input type=checkbox name=\"News\" value=\"YES\">";
  const std::string checked = "<input type=checkbox name=\"News\" value=\"YES\" CHECKED>";
  // The first request has no record of the box. Writing the control puts News on the pending list,
  // and EndSession closes the request so that the next one finds it in session 5.
  Request(5);
  EXPECT_EQ(Control('E', "News"), unchecked);
  app_->EndSession();

  // CKB makes the posted fields settle the pending boxes, and News came back, so it is checked.
  Request(5, "News=YES\r\n", "CKB");
  EXPECT_EQ(Control('E', "News"), checked);
  app_->EndSession();

  // Without CKB nothing is settled, so the missing field does not clear the box. Writing the
  // control records it as pending again for the next post.
  Request(5);
  EXPECT_EQ(Control('E', "News"), checked) << "a request without the form keeps the box";
  app_->EndSession();

  // Now the form did come back, without News, and the pending record turns that absence into an
  // unchecked box.
  Request(5, "Other=1\r\n", "CKB,save");
  // CKB is used up when the request is bound, and the page sees only its own command.
  EXPECT_EQ(app_->RequestCommand(), "save");
  EXPECT_EQ(Control('E', "News"), unchecked) << "a box missing from the post was cleared";
  app_->EndSession();
}

TEST_F(FormControlsTest, ListOfCheckBoxesFollowsThePostedBoxes) {
  // Each call writes the whole list and records its checked boxes, which the next request relies
  // on.
  auto boxes = [this] { return Control('L', "Plans,PlanList"); };
  // Builds the expected tag for one item; numbers start at 1 and follow the order of PlanList.
  auto box = [](int number, const char* value, const char* label, bool on) {
    return "<input type=checkbox name=\"Plans_" + std::to_string(number) + "\" value=\"" + value +
           "\"" + (on ? " CHECKED" : "") + ">" + label + "\r\n";
  };
  Request(6);
  EXPECT_EQ(boxes(),
            box(1, "a", "Alpha", false) + box(2, "b", "Beta", false) + box(3, "c", "Gamma", false));
  app_->EndSession();

  // No CKB is needed for a list. The numbered fields that were posted, 1 and 3, decide alone, so a
  // and c are checked.
  Request(6, "Plans_1=a\r\nPlans_3=c\r\n");
  EXPECT_EQ(boxes(),
            box(1, "a", "Alpha", true) + box(2, "b", "Beta", false) + box(3, "c", "Gamma", true));
  app_->EndSession();

  // Box 3 was checked and recorded by the previous step but is missing from this post, so only a
  // remains.
  Request(6, "Plans_1=a\r\n");
  EXPECT_EQ(boxes(),
            box(1, "a", "Alpha", true) + box(2, "b", "Beta", false) + box(3, "c", "Gamma", false))
      << "the box left out of the post is unchecked";
  app_->EndSession();
}

}  // namespace
}  // namespace tralvo::test
