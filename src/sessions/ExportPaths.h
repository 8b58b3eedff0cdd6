// Relative URLs between exported static files. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// The URL `to` as seen from the document at `from`: "../b/page.htm" for
// from "/site/a/here.htm" and to "/site/b/page.htm". Queries and anchors
// of `to` are kept. URLs on different hosts (or one with a host and one
// without) come back as `to` unchanged.
std::string RelativeUrl(std::string_view from, std::string_view to);

}  // namespace tralvo
