#include "macros/webanim.h"

namespace tralvo {

TWebAnimatedApp::TWebAnimatedApp(TComponent* owner) : TWebOutputApp(owner) {}

TWebAnimatedApp::~TWebAnimatedApp() = default;

const ClassInfo& TWebAnimatedApp::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebAnimatedApp>("TWebAnimatedApp", &TWebOutputApp::StaticClass()).Build();
  return info;
}

bool TWebAnimatedApp::AnswerBuiltInPage(std::string_view, int64_t, std::string_view) {
  return false;
}

void TWebAnimatedApp::OutputOpenHook() {
  TWebOutputApp::OutputOpenHook();
}

void TWebAnimatedApp::ApplyDefaults() {
  TWebOutputApp::ApplyDefaults();
}

}  // namespace tralvo
