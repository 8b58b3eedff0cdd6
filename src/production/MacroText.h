// Small texts of the expansion engine that need no application object:
// macro definitions with a cost, comma lists and the error notes written
// into pages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tralvo {

struct TMacroDefinition {
  std::string_view value;  // the definition before "|$="
  int cost = 0;            // the number after it; 0 when absent or not a number
};
// A macro definition "text|$=cost" adds its cost to the page's macro cost.
TMacroDefinition SplitMacroCost(std::string_view definition);

// Whether `item` is one of the comma-separated elements of `list`, ignoring
// case (elements are compared as written, blanks included).
bool IsCommaListElement(std::string_view list, std::string_view item);

// "<h4>KW-HTML Error, pos(P) in [CHUNK]: (TOKEN)</h4>"
std::string KwHtmlErrorText(size_t position, std::string_view chunk, std::string_view token);
// "<h4>KW-HTML Error, pos(P) in [CHUNK]: N levels remaining: (TOKEN)</h4>"
std::string KwHtmlOpenErrorText(size_t position, std::string_view chunk, int depth,
                                std::string_view token);

}  // namespace tralvo
