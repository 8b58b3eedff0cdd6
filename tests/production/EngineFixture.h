// A small application for the engine and request cycle tests: a private
// tree with a hub file, an application configuration and a chunk file, and
// a core module with hub information, configuration link, request reader,
// response output and the application object. The application's keyword
// hook knows two test keywords:
//   jump|PAGE   sets the page id and aborts (a page jump)
//   split|TEXT  writes the pieces of TEXT split at "|" as [first][rest]
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/Exception.h"
#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "production/MacroParams.h"
#include "production/WebSend.h"
#include "server/TWebOutputStream.h"
#include "server/webserv.h"
#include "sessions/webvars.h"
#include "support/TempTree.h"

namespace tralvo::test {

inline constexpr const char* kEngineAppId = "Ostrel0417";

class TEngineTestApp : public TWebOutputApp {
 public:
  using TWebOutputApp::CurrentBasicPage;
  using TWebOutputApp::TWebOutputApp;

  bool HandleMacroKeyword(std::string_view name, std::string_view params) override {
    if (SameText(name, "jump")) {
      ++jumps;
      SetPageID(std::string(params));
      throw EAbort();
    }
    if (SameText(name, "split")) {
      const TMacroParamSplit split = SplitMacroParam(params, '|');
      WebOutput()->Buffer()->Write("[" + std::string(split.first) + "][" + std::string(split.rest) +
                                   "]");
      return true;
    }
    return false;
  }

  int jumps = 0;
};

// What every test on a small site needs before its application loads: the
// main thread, the component classes, short configuration locks, and a hub
// file that names the site's configuration app/app.ini for `appId`, with
// `tralvoLines` added to its TRALVO section. Returns the lock settings to
// put back when the test ends.
inline IniLockSettings PrepareSiteEnvironment(const TempTree& tree, const std::string& appId,
                                              const std::string& tralvoLines = {}) {
  TApplication::Instance().BindMainThread();
  RegisterPageClasses();
  RegisterSessionClasses();
  const IniLockSettings previous = IniLinkLockSettings();
  SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
  std::filesystem::create_directories(tree.path("sessions"));
  tree.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree.path("sessions") +
                                "/\r\nRunner=tralvo-runner\r\nCgiHttp=http://example.test/\r\n"
                                "CgiPath=/cgi-bin\r\n" +
                                tralvoLines + "[WebSetups]\r\n" + appId + "=" + tree.path("app") +
                                ",app.ini,,TWebApp\r\n");
  RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree.path("hub/hub.ini"));
  return previous;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { previousLock_ = PrepareSiteEnvironment(tree_, kEngineAppId); }

  void TearDown() override {
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
  }

  // The configuration: the defaults, the pages HOME and OOPS, the chunk
  // file SITE, macros, and extra sections (page sections like "[HOME]").
  void WriteConfig(const std::string& defaults = {}, const std::string& macros = {},
                   const std::string& extra = {}) {
    tree_.write("app/app.ini",
                "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + tree_.path("app") + "/\r\n" +
                    defaults +
                    "[TWebApp.Pages]\r\nHOME=,,,Home page\r\nOOPS=,,,Invalid page\r\n"
                    "LOOP=,,,Jumps to itself\r\n"
                    "[TWebApp.Files]\r\nSITE=site.htm\r\n"
                    "[TWebApp.Macros]\r\n" +
                    macros + extra);
  }
  void WriteChunks(const std::string& text) { tree_.write("app/site.htm", text); }

  TEngineTestApp& Load() {
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TEngineTestApp>("WebApp");
    app_->SetTheAppID(kEngineAppId);
    EXPECT_TRUE(app_->Update()) << "the configuration load must succeed";
    server_->Update();
    output_->SetOutputFile(tree_.path("out/response.htm"));
    return *app_;
  }

  // Reads a request and binds session `number`, as the hub link does.
  TKwSession& Request(int64_t number, const std::string& formLiterals = {},
                      const std::string& cgiLines = {}) {
    server_->ReadRequestText("[CGI]\r\nRequest Method=GET\r\n" + cgiLines + "[Form Literal]\r\n" +
                             formLiterals);
    server_->Execute();
    app_->SetNewSession(false);
    app_->SetSession(number);
    return *app_->GetWebSession();
  }

  // The body that SendText writes into a freshly opened response.
  std::string Render(std::string_view text) {
    output_->Open();
    app_->SendText(text);
    return output_->Buffer()->Text();
  }

  // Runs the whole request cycle for a page id; the delivered response.
  std::string Execute(const std::string& pageId) {
    app_->SetPageID(pageId);
    app_->Execute();
    return TempTree::read(tree_.path("out/response.htm"));
  }

  static std::string BodyOf(const std::string& response) {
    const size_t end = response.find("\r\n\r\n");
    return end == std::string::npos ? response : response.substr(end + 4);
  }
  static int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }

  TempTree tree_;
  ComponentPtr<TDataModule> module_;
  TWebServer* server_ = nullptr;
  TWebAppOutput* output_ = nullptr;
  TEngineTestApp* app_ = nullptr;
  IniLockSettings previousLock_;
};

}  // namespace tralvo::test
