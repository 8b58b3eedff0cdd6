// The runner layer's plain message page (optionally reloading itself) and
// the script's file name. Pure text functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// The request's script URL with every "/" turned into "\", reduced to its
// file-name part: "/cgi-bin/tralvo.exe" gives "tralvo.exe".
std::string ScriptFileName(std::string_view scriptUrl);

// A whole HTML page around `message`. When `mode` contains "loop" (any
// case) the page reloads itself after the delay that follows "loop" (at
// most 10 characters, up to a ":", "0" when empty) from scriptUrl + "?" +
// queryString, and offers a "Stop reloading." link to the script with only
// the AppID part of the query (up to its first ":").
std::string RunnerMessagePage(std::string_view message, std::string_view mode,
                              std::string_view scriptUrl, std::string_view queryString,
                              std::string_view title = {});

}  // namespace tralvo
