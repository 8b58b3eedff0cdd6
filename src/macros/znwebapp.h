// TznWebApp: the most derived layer of the application object. It adds the
// second macro vocabulary (conditionals, session values, loops and
// counters, includes, form controls) and the built-in page "do" that runs
// the web actions named in a URL's command. TWebApp answers first, both for
// keywords and for built-in pages. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "macros/webapp.h"

namespace tralvo {

class TznWebApp : public TWebApp {
 public:
  explicit TznWebApp(TComponent* owner);
  ~TznWebApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool HandleMacroKeyword(std::string_view name, std::string_view params) override;
  bool AnswerBuiltInPage(std::string_view pageId, int64_t session,
                         std::string_view command) override;
};

}  // namespace tralvo
