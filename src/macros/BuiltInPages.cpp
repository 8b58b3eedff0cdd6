#include "macros/BuiltInPages.h"

#include "macros/webapp.h"

namespace tralvo {

bool TWebBuiltInPages::Answer(std::string_view, int64_t, std::string_view) {
  app_.OnBuiltInPage(&app_);
  return false;
}

}  // namespace tralvo
