// TWebAnimatedApp: the application layer of slide animation. While a
// surfer has animation on, every page reloads itself (or moves on to its
// next page) after a delay and counts the slides in the session; pages can
// place Up, Previous, Next and Stop buttons whose targets come from their
// settings.
//
// It is also the root of the built-in page hook: the hub link asks
// AnswerBuiltInPage for a page id without a page component, and each layer
// above tries its parent first. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "production/WebSend.h"

namespace tralvo {

class TWebAnimatedApp : public TWebOutputApp {
 public:
  explicit TWebAnimatedApp(TComponent* owner);
  ~TWebAnimatedApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The pages that need no page component (page id, session, command):
  // true when one answered. None at this layer.
  virtual bool AnswerBuiltInPage(std::string_view pageId, int64_t session,
                                 std::string_view command);

  void OutputOpenHook() override;
  void ApplyDefaults() override;
};

}  // namespace tralvo
