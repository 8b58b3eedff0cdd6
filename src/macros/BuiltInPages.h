// The built-in pages of the application object: a speed test, the index of
// the application's pages, the error list, a status summary and an echo of
// the request, each in a bulleted (or preformatted) and a table form.
#pragma once

#include <cstdint>
#include <string_view>

namespace tralvo {

class TWebApp;

class TWebBuiltInPages {
 public:
  explicit TWebBuiltInPages(TWebApp& app) : app_(app) {}

  // Fires OnBuiltInPage, then writes the built-in page of pageId when it is
  // one of the app's BuiltIns; true when it answered.
  bool Answer(std::string_view pageId, int64_t session, std::string_view command);

 private:
  TWebApp& app_;
};

}  // namespace tralvo
