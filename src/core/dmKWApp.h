// The application data module TdmTralvoApp: the core module with the
// configuration link pointed at its own file, the command line tied to the
// application object, and the two components this module adds: the
// template session kwSession0 and the application object znWebApp.
// Main thread only.
#pragma once

#include "base/TComponent.h"
#include "core/dmTralvo.h"

namespace tralvo {

class TKwSession;
class TznWebApp;

class TdmTralvoApp : public TdmTralvoCore {
 public:
  explicit TdmTralvoApp(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TKwSession* kwSession0() const { return kwSession0_; }
  TznWebApp* znWebApp() const { return znWebApp_; }

 protected:
  void CreateComponents() override;
  void BindComponents() override;
  TWebOutputApp* Application() const override;

 private:
  TKwSession* kwSession0_ = nullptr;
  TznWebApp* znWebApp_ = nullptr;
};

// The component classes the process creates by name (pages, actions,
// sessions, the modules). Safe to call more than once.
void RegisterTralvoClasses();

// Makes the module "dmTralvoApp" and reads its components (the hub link
// starts unless SetHubLinkAtStartup(false)).
ComponentPtr<TdmTralvoApp> CreateTralvoAppModule();

}  // namespace tralvo
