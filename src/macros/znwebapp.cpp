#include "macros/znwebapp.h"

#include "macros/ZnFormControls.h"

namespace tralvo {

TznWebApp::TznWebApp(TComponent* owner) : TWebApp(owner) {}

TznWebApp::~TznWebApp() = default;

const ClassInfo& TznWebApp::StaticClass() {
  using C = TznWebApp;
  static const ClassInfo info =
      ClassBuilder<C>("TznWebApp", &TWebApp::StaticClass())
          .Creator()
          .Property("BypassReconcileSession",
                    static_cast<bool (C::*)() const>(&C::BypassReconcileSession),
                    static_cast<void (C::*)(bool)>(&C::SetBypassReconcileSession),
                    {.defaultValue = false})
          .Property("SessionInactive", static_cast<int (C::*)() const>(&C::SessionInactive),
                    static_cast<void (C::*)(int)>(&C::SetSessionInactive),
                    {.defaultValue = int64_t{0}})
          .Build();
  return info;
}

bool TznWebApp::HandleMacroKeyword(std::string_view name, std::string_view params) {
  return TWebApp::HandleMacroKeyword(name, params);
}

bool TznWebApp::AnswerBuiltInPage(std::string_view pageId, int64_t session,
                                  std::string_view command) {
  return TWebApp::AnswerBuiltInPage(pageId, session, command);
}

}  // namespace tralvo
