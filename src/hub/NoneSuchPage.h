// The answer the hub itself gives a request for an AppID that no process
// serves: the hub value AppNoneSuch (a page text, a file name ending in
// .htm, .html or .txt relative to the hub directory, or a URL, which
// redirects), or the default "is not running" page; %=WHERE=%, %=ADMIN=%
// and %=APPID=% are filled in, the surfer's values HTML-encoded.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// A whole response text (status line, headers, body), as an application
// process would deliver it.
// `phrase` ends the default page's heading: "is not running." (AppNoneSuch)
// or "is loading." (AppLoading, while a process the hub started has not
// said hello yet).
std::string NoneSuchResponse(std::string_view hubValue, std::string_view appId,
                             std::string_view whereUrl, std::string_view hubDirectory,
                             std::string_view administrator,
                             std::string_view phrase = "is not running.");

// A 502 answer for a request whose process ended before it answered.
std::string ProcessEndedResponse(std::string_view appId);

}  // namespace tralvo
