// The engine tests' small site with the macro library's application class
// on top: slides, sequence buttons and the built-in pages run on it. The
// test application answers the keyword ACTION itself ("url(" + params +
// ")"), so link texts do not depend on the navigation macros.
#pragma once

#include <string>

#include "core/webpage.h"
#include "macros/webapp.h"
#include "production/EngineFixture.h"

namespace tralvo::test {

class TSlideTestApp : public TWebApp {
 public:
  using TWebApp::TWebApp;

  bool HandleMacroKeyword(std::string_view name, std::string_view params) override {
    if (SameText(name, "ACTION")) {
      WebOutput()->WriteToBuffer("url(" + std::string(params) + ")");
      return true;
    }
    return TWebApp::HandleMacroKeyword(name, params);
  }
};

class SlideSiteTest : public EngineTest {
 protected:
  TSlideTestApp& LoadSlideApp() {
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    web_ = &module_->Create<TSlideTestApp>("WebApp");
    web_->SetTheAppID(kEngineAppId);
    EXPECT_TRUE(web_->Update()) << "the configuration load must succeed";
    server_->Update();
    output_->SetOutputFile(tree_.path("out/response.htm"));
    return *web_;
  }

  // Ends the request before (its session is saved, as at the end of every
  // request) and reads a request for session `number` with `command`, as
  // the hub link does.
  TKwSession& SlideRequest(int64_t number, const std::string& command = {},
                           const std::string& formLiterals = {}) {
    if (web_->CurrentWebSession() != nullptr) web_->EndSession();
    server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\n[Form Literal]\r\n" + formLiterals);
    server_->Execute();
    web_->SetNewSession(false);
    web_->SetRequestCommand(command);
    web_->SetSession(number);
    return *web_->GetWebSession();
  }

  // Opens the response of page `pageId` (the animation step runs); the body so far.
  std::string OpenPage(const std::string& pageId) {
    web_->SetPageID(pageId);
    output_->Open();
    return output_->Buffer()->Text();
  }

  // Writes the text into an open response; what it added.
  std::string Written(std::string_view text) {
    const size_t before = output_->Buffer()->Text().size();
    web_->SendText(text);
    return output_->Buffer()->Text().substr(before);
  }

  TWebBasicPage& CurrentPageComponent() {
    auto* page = dynamic_cast<TWebBasicPage*>(&web_->CurrentPage()->PageComponent());
    EXPECT_NE(page, nullptr);
    return *page;
  }
  void SetSequence(const std::string& settings) {
    CurrentPageComponent().Defaults()->SetValue("Defaults", settings);
  }

  std::string Literal(std::string_view name) {
    return web_->CurrentWebSession()->Literals()->ValueOf(name);
  }
  void SetLiteral(std::string_view name, const std::string& value) {
    web_->CurrentWebSession()->Literals()->SetValue(name, value);
  }

  // The delivered response of a built-in page, or "" when none answered.
  std::string AskBuiltIn(const std::string& pageId, int64_t session = 3,
                         const std::string& command = {}) {
    std::filesystem::remove(tree_.path("out/response.htm"));
    SlideRequest(session, command);
    web_->SetPageID(pageId);
    if (!web_->AnswerBuiltInPage(pageId, session, command)) return {};
    return TempTree::read(tree_.path("out/response.htm"));
  }

  TSlideTestApp* web_ = nullptr;
};

}  // namespace tralvo::test
