/*
 * Escapes in one pass over the input, so the ampersands it writes are not escaped again, while
 * input that already holds &lt; comes out as &amp;lt;.
 */
#include "components/HtmlEscape.h"

namespace tralvo {

std::string EscapeDataText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      case '%':
        escaped += "&#37;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace tralvo
