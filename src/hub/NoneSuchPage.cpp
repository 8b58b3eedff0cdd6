/*
 * Builds complete HTTP responses as text. NoneSuchResponse takes its page from the hub value, from
 * a file that value names or from a built-in default, then fills in the placeholders and answers
 * 503; a value that is a URL leaves early as a 302 redirect. ProcessEndedResponse has one fixed
 * page and answers 502.
 */
#include "hub/NoneSuchPage.h"

#include "base/TextUtil.h"
#include "platform/Paths.h"
#include "runner/ConfinedFiles.h"
#include "server/HtmlText.h"

namespace tralvo {
namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again and the loop ends.
std::string ReplaceAllText(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = FindText(text, from); at != std::string::npos;
       at = FindText(text, from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string PageResponse(std::string_view status, std::string_view body) {
  return "HTTP/1.0 " + std::string(status) +
         "\r\nContent-type: text/html\r\nExpires: 0\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace

std::string NoneSuchResponse(std::string_view hubValue, std::string_view appId,
                             std::string_view whereUrl, std::string_view hubDirectory,
                             std::string_view administrator, std::string_view phrase) {
  // Line ends are cut off first: they would hide an ending such as ".htm", and a value of nothing
  // else must count as empty and get the default page.
  std::string text(hubValue);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  const std::string shownAppId = HtmlEncode(UpperCase(appId), 0);
  if (text.empty()) {
    text = "<HTML>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n<H2>The WebApp" +
           (shownAppId.empty() ? std::string() : " " + shownAppId) + " " + std::string(phrase) +
           "</H2><p><b><A HREF=%=WHERE=%>Ctrl-Click here</A> to request this "
           "page again.</b><br><br><i>Please send mail to %=ADMIN=% if there appears to be a "
           "problem.</i>\r\n</BODY>\r\n</HTML>";
  }
  // A value that starts with "/" redirects only from six characters on; a shorter one goes on to
  // the tests below.
  if (text.size() > 5 &&
      (text.front() == '/' || StartsText("HTTP://", text) || StartsText("HTTPS://", text))) {
    return "HTTP/1.0 302 Found\r\nLOCATION: " + text + "\r\nContent-length: 0\r\n\r\n";
  }
  // A value that starts with "<" is page text, whatever it ends with.
  if (text.front() != '<' &&
      (EndsText(".HTM", text) || EndsText(".HTML", text) || EndsText(".TXT", text))) {
    const std::string path =
        IsPathDelimiter(text.front()) ? text : IncludeTrailingDelimiter(hubDirectory) + text;
    // If the file cannot be read, the value itself stays as the page text.
    if (auto content = ReadWholeFile(NativePath(path), size_t{1} << 20)) text = *content;
  }
  const std::string admin = administrator.empty() ? std::string("Administrator")
                                                  : HtmlEncode(std::string(administrator), 0);
  // The quotes come with the value, which is why the default page writes HREF=%=WHERE=% without
  // any.
  text = ReplaceAllText(std::move(text), "%=WHERE=%",
                        "\"" + HtmlEncode(std::string(whereUrl), 0) + "\"");
  text = ReplaceAllText(std::move(text), "%=ADMIN=%",
                        "<A HREF=\"mailto:" + admin + "\">" + admin + "</A>");
  text = ReplaceAllText(std::move(text), "%=APPID=%", shownAppId);
  return PageResponse("503 Service Unavailable", text);
}

std::string ProcessEndedResponse(std::string_view appId) {
  const std::string shown = HtmlEncode(UpperCase(appId), 0);
  return PageResponse("502 Bad Gateway",
                      "<HTML>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n<H2>The WebApp " + shown +
                          " ended while it produced this page.</H2><p>Please request the page "
                          "again.</p>\r\n</BODY>\r\n</HTML>");
}

}  // namespace tralvo
