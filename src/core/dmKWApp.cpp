/*
 * Extends the core data module's two reading steps: creation adds a template session and the
 * application object, and binding links the application object to the core's configuration, output
 * and command line. CreateTralvoAppModule registers the classes, names the module and calls
 * ReadComponents, which runs both overrides and then Loaded. The application object's events go to
 * handlers inherited from the core.
 */
#include "core/dmKWApp.h"

#include "base/IniLink.h"
#include "base/webinifl.h"
#include "components/weblink.h"
#include "core/webpage.h"
#include "hublink/webcall.h"
#include "macros/BrowserInfo.h"
#include "macros/znwebapp.h"
#include "server/htmlsend.h"
#include "sessions/webvars.h"

namespace tralvo {

TdmTralvoApp::TdmTralvoApp(TComponent* owner) : TdmTralvoCore(owner) {}

const ClassInfo& TdmTralvoApp::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TdmTralvoApp>("TdmTralvoApp", &TdmTralvoCore::StaticClass()).Creator().Build();
  return info;
}

// Null until CreateComponents has run.
TWebOutputApp* TdmTralvoApp::Application() const {
  return znWebApp_;
}

void TdmTralvoApp::CreateComponents() {
  // The core goes first, because the lines below change settings on components it has just made.
  TdmTralvoCore::CreateComponents();
  using enum TqkOption;
  WebAppOutput()->SetqkOptions({qkUpdateOnLoad, qkUpdateOnGet});
  // Section and entry stay as the core set them; just the choice of file changes.
  TWebIniFileLink& iniLink = *IniLink();
  iniLink.SetFileType(TNameType::ftNamed);
  iniLink.SetFileLocation(TFileLocation::flNamed);
  iniLink.SetIniName("Temp.INI");
  iniLink.SetIniPath("C:\\");

  kwSession0_ = &Create<TKwSession>("kwSession0");
  kwSession0_->BeginLoading();

  znWebApp_ = &Create<TznWebApp>("znWebApp");
  TznWebApp& app = *znWebApp_;
  app.BeginLoading();
  // Without qkUpdateOnLoad, the Loaded call in ReadComponents does not update this object, so
  // WebAppUpdate waits for a later update.
  app.SetqkOptions({});
  app.SetBufferStatic(false);
  app.SetTheAppIDSave(false);
  app.SetCgiHideHandle(false);
  app.SetCgiUseFilter(false);
  app.SetURLDivider(":");
  app.SetPagesPreCreate(false);
  app.SetSessionEndWith(TSessionEndWith::seSave);
  app.SetOtherTags({});
  app.SetExpireMode(TExpireMode::expOnCheckBox);
  app.SetCheckSurferIP(true);
  app.SetCheckBrowser(true);
  app.SetBypassReconcileSession(false);
  app.SetSessionInactive(0);
}

void TdmTralvoApp::BindComponents() {
  TdmTralvoCore::BindComponents();
  TznWebApp& app = *znWebApp_;
  app.SetWebIni(IniLink());
  app.SetWebOutput(WebAppOutput());
  app.OnUpdate.Bind(this, &TdmTralvoCore::WebAppUpdate, "WebAppUpdate");
  app.OnUnUpdate.Bind(this, &TdmTralvoCore::WebAppUnUpdate, "WebAppUnUpdate");
  app.OnAppExecute.Bind(this, &TdmTralvoCore::WebAppExecute, "WebAppExecute");
  app.OnNewSession.Bind(this, &TdmTralvoCore::WebAppNewSession, "WebAppNewSession");
  app.OnBadIP.Bind(this, &TdmTralvoCore::WebAppBadIP, "WebAppBadIP");
  app.OnBadBrowser.Bind(this, &TdmTralvoCore::WebAppBadBrowser, "WebAppBadBrowser");
  WebCommandLine()->SetWebApp(&app);
  // The callback holds znWebApp by reference, so it must not be called once that component is
  // gone.
  WebCommandLine()->SetBuiltInPages(
      [&app](std::string_view pageId, int64_t session, std::string_view command) {
        return app.AnswerBuiltInPage(pageId, session, command);
      });
}

void RegisterTralvoClasses() {
  // Registers a class just when its name is absent, so a repeated call keeps the first entry.
  auto once = [](const ClassInfo& info) {
    if (ComponentClasses().Find(info.Name()) == nullptr) ComponentClasses().Register(info);
  };
  for (const ClassInfo* info :
       {&TWebActionNoSaveState::StaticClass(), &TWebAction::StaticClass(), &TWebPage::StaticClass(),
        &TdmTralvoCore::StaticClass(), &TdmTralvoApp::StaticClass(), &TznWebApp::StaticClass()})
    once(*info);
  RegisterSessionClasses();
  RegisterBrowserInfoClass();
}

ComponentPtr<TdmTralvoApp> CreateTralvoAppModule() {
  RegisterTralvoClasses();
  ComponentPtr<TdmTralvoApp> module = MakeComponent<TdmTralvoApp>();
  module->SetName("dmTralvoApp");
  module->ReadComponents();
  return module;
}

}  // namespace tralvo
