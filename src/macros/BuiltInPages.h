// The built-in pages of the application object: a speed test, the index of
// the application's pages, the error list, a status summary and an echo of
// the request, each in a bulleted (or preformatted) and a table form. Each
// answers only while its member is in the application's BuiltIns.
//
// Every page is a whole response: it binds the request's session, writes
// its body through the expansion engine and closes the output. Only the
// speed page saves the session afterwards (its counters live there).
// Texts that come from outside the configuration (the request echoed, the
// logged errors) are written HTML-encoded and are not expanded again.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

class TWebApp;
class TWebAppOutput;

// One line of the index: a page of the Pages list that is served here.
struct TIndexEntry {
  std::string pageId;
  std::string description;
};

// The pages that the index lists, in list order: a page is left out when
// its description begins with "-", "/" or "(", or when its destination,
// followed through the Pages list as links follow it, names another
// application or another page (application:page).
std::vector<TIndexEntry> IndexedPages(const TWebApp& app);

// The request description rewritten as HTML: each "[Block]" line a heading
// opening a list, every other non-empty line a list item; values encoded.
std::string EchoText(std::string_view requestText);

class TWebBuiltInPages {
 public:
  explicit TWebBuiltInPages(TWebApp& app) : app_(app) {}

  // Fires OnBuiltInPage, then writes the built-in page of pageId when it is
  // one of the app's BuiltIns; true when it answered.
  bool Answer(std::string_view pageId, int64_t session, std::string_view command);

 private:
  void StartPage(std::string_view pageId, int64_t session, std::string_view command);
  void EndPage();
  void SendHtmlOpen(const std::string& title);
  // "<A HREF=" + the page's link + ">" + text + "</A>".
  void SendPageLink(std::string_view pageId, std::string_view text, std::string_view command = {},
                    bool random = false);
  // The Where URL of this request, built for pageId: the page component
  // of a built-in page is missing, so the request's page cannot be asked.
  std::string WhereFor(std::string_view pageId);

  void SpeedPage(std::string_view pageId, bool table);
  void IndexPage(bool table);
  void ErrorsPage(std::string_view pageId, std::string_view command, bool table);
  void StatusPage(bool table);
  void EchoPage();

  TWebAppOutput& Output() const;

  TWebApp& app_;
};

}  // namespace tralvo
