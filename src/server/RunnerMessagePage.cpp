/*
 * Builds a complete message page as text, with a refresh tag and a stop link when the mode asks
 * for a loop, and reduces a script URL to its file name. The arguments are inserted as they come,
 * so they must already be fit for HTML.
 */
#include "server/RunnerMessagePage.h"

#include <algorithm>

#include "base/TextUtil.h"

namespace tralvo {

std::string ScriptFileName(std::string_view scriptUrl) {
  std::string path(scriptUrl);
  // With one kind of separator, a single rfind finds the last one even in mixed paths.
  std::replace(path.begin(), path.end(), '/', '\\');
  const size_t cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string RunnerMessagePage(std::string_view message, std::string_view mode,
                              std::string_view scriptUrl, std::string_view queryString,
                              std::string_view title) {
  std::string head = "<HTML>\r\n<HEAD>\r\n<TITLE>";
  head.append(title);
  head += "</TITLE>\r\n</HEAD>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n";

  std::string page = "\r\n";
  const std::string lowerMode = LowerCase(mode);
  if (const size_t loop = lowerMode.find("loop"); loop != std::string::npos) {
    // The position found in the lower-case copy is used in the original mode, so both must have
    // the same length. "Loop5:x" gives "5:x" here and "5" after the cut at ":".
    std::string_view delay = mode.substr(loop + 4, 10);
    delay = delay.substr(0, delay.find(':'));
    if (delay.empty()) delay = "0";
    // For the query "12:abc" the refresh repeats all of it, while the stop link carries only "12".
    const std::string_view appIdPart = queryString.substr(0, queryString.find(':'));
    page += "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"";
    page.append(delay);
    page += ";URL=";
    page.append(scriptUrl);
    page += '?';
    page.append(queryString);
    page += "\">\r\n";
    page += head;
    page += "<A HREF=";
    page.append(scriptUrl);
    page += '?';
    page.append(appIdPart);
    page += ">Stop reloading.</A><br><br>";
  } else {
    page += head;
  }
  page.append(message);
  page += "\r\n</BODY>\r\n</HTML>\r\n";
  return page;
}

}  // namespace tralvo
