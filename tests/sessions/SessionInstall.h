// A small installation for the session layer, shared by the tests and their
// second process: a hub file with a sessions directory and a setups line,
// an application configuration, and a core module with the hub
// information, the configuration link, the request reader and a session
// application. Requests are request description texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/TDataModule.h"
#include "components/weblink.h"
#include "hubinfo/WebInfoU.h"
#include "server/webserv.h"
#include "sessions/websess.h"

namespace tralvo::test {

inline constexpr const char* kSessionAppId = "Ostrel0417";

// A session class with typed variables, as an application declares them.
class TShopVars : public TKwSessionVars {
 public:
  using TKwSessionVars::TKwSessionVars;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  const std::string& Basket() const { return basket_; }
  void SetBasket(const std::string& basket) { basket_ = basket; }
  int Visits() const { return visits_; }
  void SetVisits(int visits) { visits_ = visits; }
  DateTime LastOrder() const { return lastOrder_; }
  void SetLastOrder(DateTime date) { lastOrder_ = date; }

 private:
  std::string basket_;
  int visits_ = 0;
  DateTime lastOrder_;
};

class TShopSession : public TKwSession {
 public:
  using TKwSession::TKwSession;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::unique_ptr<TKwSessionVars> NewVars() override;
  TShopVars& Shop() const { return static_cast<TShopVars&>(*Vars()); }
};

// An application whose sessions are shop sessions.
class TShopApp : public TWebSessionApp {
 public:
  using TWebSessionApp::TWebSessionApp;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  const ClassInfo& SessionClass() const override { return TShopSession::StaticClass(); }
};

// A page component with saved state: its state is one text.
class TNoteAction : public TWebAction {
 public:
  using TWebAction::TWebAction;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  void SetState(const std::string& state) override { note_ = state; }
  std::string GetState() const override { return note_; }
  const std::string& Note() const { return note_; }

 private:
  std::string note_;
};

void RegisterShopClasses();

// Writes hub.ini (named in the registry) and app/app.ini under root.
// extraHubLines go into [TRALVO], extraDefaults into the application's
// Defaults section.
void WriteSessionInstallation(const std::string& root, const std::string& extraHubLines = {},
                              const std::string& extraDefaults = {});

class SessionInstallation {
 public:
  SessionInstallation();  // module, hub information, link, reader, application (loaded)
  ~SessionInstallation();

  TDataModule& Module() const { return *module_; }
  TWebInfo& Info() const { return *info_; }
  TWebServer& Server() const { return *server_; }
  TShopApp& App() const { return *app_; }
  TShopSession* Session() const { return static_cast<TShopSession*>(app_->CurrentWebSession()); }

  // Reads a request (the form literal lines and CGI lines given), sets the
  // command and binds session `number` as the request cycle does.
  TShopSession& Request(int64_t number, const std::string& formLiterals = {},
                        const std::string& command = {}, const std::string& cgiLines = {});
  // The two halves of Request.
  void ReadRequest(const std::string& formLiterals, const std::string& cgiLines = {});
  TShopSession& Bind(int64_t number, const std::string& command = {});

 private:
  ComponentPtr<TDataModule> module_;
  TWebInfo* info_ = nullptr;
  TWebServer* server_ = nullptr;
  TShopApp* app_ = nullptr;
};

}  // namespace tralvo::test
