#include "macros/webapp.h"

#include "macros/BuiltInPages.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TkwBuiltin>() {
  static const EnumInfo info{"biSpeed",   "biSpeedT", "biIndex",   "biIndexT", "biErrors",
                             "biErrorsT", "biStatus", "biStatusT", "biEcho"};
  return info;
}

TWebApp::TWebApp(TComponent* owner) : TWebAnimatedApp(owner) {
  SetBuiltInsEnabled(true);
}

TWebApp::~TWebApp() = default;

const ClassInfo& TWebApp::StaticClass() {
  using C = TWebApp;
  static const ClassInfo info =
      ClassBuilder<C>("TWebApp", &TWebAnimatedApp::StaticClass())
          .Property("BuiltIns", &C::BuiltIns, &C::SetBuiltIns)
          .Property("BuiltInsEnabled", &C::BuiltInsEnabled, &C::SetBuiltInsEnabled,
                    {.defaultValue = true})
          .Property("IsBuiltInPage", &C::IsBuiltInPage, &C::SetIsBuiltInPage, {.stored = false})
          .EventProperty("OnBuiltInPage", &C::OnBuiltInPage)
          .Build();
  return info;
}

void TWebApp::SetBuiltInsEnabled(bool on) {
  builtIns_ = {};
  if (!on) return;
  for (int i = 0; i <= static_cast<int>(TkwBuiltin::biEcho); ++i)
    builtIns_.Include(static_cast<TkwBuiltin>(i));
}

bool TWebApp::AnswerBuiltInPage(std::string_view pageId, int64_t session,
                                std::string_view command) {
  if (TWebAnimatedApp::AnswerBuiltInPage(pageId, session, command)) return true;
  return TWebBuiltInPages(*this).Answer(pageId, session, command);
}

bool TWebApp::HandleMacroKeyword(std::string_view name, std::string_view params) {
  return TWebAnimatedApp::HandleMacroKeyword(name, params);
}

}  // namespace tralvo
