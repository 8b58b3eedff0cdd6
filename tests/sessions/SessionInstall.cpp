/*
 * Lays out a small installation on disk and builds the matching core module in memory.
 * WriteSessionInstallation has to run before a SessionInstallation is constructed: the constructor
 * writes no files, and the writer's registry value names the hub file. Construction registers the
 * classes, creates the components in one data module and loads the application. After that,
 * request texts are read and bound to a session number.
 */
#include "sessions/SessionInstall.h"

#include <filesystem>
#include <fstream>

#include "base/IniLink.h"
#include "hubinfo/HubFile.h"
#include "platform/Registry.h"

namespace tralvo::test {

// There is no creator here: the objects come from TShopSession::NewVars, which hands them their
// session.
const ClassInfo& TShopVars::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TShopVars>("TShopVars", &TKwSessionVars::StaticClass())
          .Property("Basket", &TShopVars::Basket, &TShopVars::SetBasket)
          .Property("Visits", &TShopVars::Visits, &TShopVars::SetVisits,
                    {.defaultValue = int64_t{0}})
          .Property("LastOrder", &TShopVars::LastOrder, &TShopVars::SetLastOrder)
          .Build();
  return info;
}

const ClassInfo& TShopSession::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TShopSession>("TShopSession", &TKwSession::StaticClass()).Creator().Build();
  return info;
}

// Shop() casts the session's variables to TShopVars without a check, so this has to keep returning
// that type.
std::unique_ptr<TKwSessionVars> TShopSession::NewVars() {
  return std::make_unique<TShopVars>(*this);
}

const ClassInfo& TShopApp::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TShopApp>("TShopApp", &TWebSessionApp::StaticClass()).Build();
  return info;
}

const ClassInfo& TNoteAction::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TNoteAction>("TNoteAction", &TWebAction::StaticClass()).Creator().Build();
  return info;
}

// Runs for each SessionInstallation, so a name already in the class registry is skipped instead of
// being registered twice.
void RegisterShopClasses() {
  RegisterSessionClasses();
  for (const ClassInfo* info : {&TShopSession::StaticClass(), &TNoteAction::StaticClass()})
    if (ComponentClasses().Find(info->Name()) == nullptr) ComponentClasses().Register(*info);
}

namespace {
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode keeps the \r\n line ends where text mode would translate them. The temporary
  // stream closes with the statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

void WriteSessionInstallation(const std::string& root, const std::string& extraHubLines,
                              const std::string& extraDefaults) {
  std::filesystem::create_directories(root + "/sessions");
  // extraHubLines stands directly before [WebSetups]: its last line needs its own \r\n, or the
  // section header would join that line.
  WriteFile(root + "/hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + root +
                                       "/sessions/\r\nRunner=tralvo-runner\r\n"
                                       "CgiHttp=http://example.test/\r\nCgiPath=/cgi-bin\r\n" +
                                       extraHubLines + "[WebSetups]\r\n" + kSessionAppId + "=" +
                                       root + "/app,app.ini,,TWebApp\r\n");
  WriteFile(root + "/app/app.ini", "[TWebApp.Defaults]\r\nHomePage=HOME\r\n" + extraDefaults +
                                       "[TWebApp.Pages]\r\nHOME=,,,Home page\r\n"
                                       "DOOR=,,,Front door\r\nSHOP=,,,Shop\r\n");
  RegistryWriteString(kTralvoRegistryKey, kHubIniValue, root + "/hub/hub.ini");
}

SessionInstallation::SessionInstallation() {
  RegisterShopClasses();
  // The request cycle tells the reader how to write the referer's scheme.
  SetHttpUpperSource([] { return std::optional<bool>(false); });
  module_ = MakeComponent<TDataModule>();
  module_->SetName("dmTralvoCore");
  info_ = &module_->Create<TWebInfo>("WebInfo");
  module_->Create<TWebIniFileLink>("WebIni");
  server_ = &module_->Create<TWebServer>("WebServer");
  app_ = &module_->Create<TShopApp>("WebApp");
  app_->SetTheAppID(kSessionAppId);
  app_->Update();
  server_->Update();
}

SessionInstallation::~SessionInstallation() {
  // The components are destroyed first, while the scheme source they were created under is still
  // set.
  module_.reset();
  SetHttpUpperSource(nullptr);
}

TShopSession& SessionInstallation::Request(int64_t number, const std::string& formLiterals,
                                           const std::string& command,
                                           const std::string& cgiLines) {
  ReadRequest(formLiterals, cgiLines);
  return Bind(number, command);
}

void SessionInstallation::ReadRequest(const std::string& formLiterals,
                                      const std::string& cgiLines) {
  // cgiLines continues the [CGI] section and must end with \r\n, so that [Form Literal] starts a
  // new line.
  server_->ReadRequestText("[CGI]\r\nRequest Method=POST\r\n" + cgiLines + "[Form Literal]\r\n" +
                           formLiterals);
}

TShopSession& SessionInstallation::Bind(int64_t number, const std::string& command) {
  app_->SetRequestCommand(command);
  app_->SetNewSession(false);
  app_->SetSession(number);
  // The cast in Session() holds because TShopApp names TShopSession as its session class.
  return *Session();
}

}  // namespace tralvo::test
