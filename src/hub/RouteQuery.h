// What the hub reads from a request's command line to route it: the AppID
// (with the handle of a named process after "." and the hidden-handle mark
// "-"), the page id, the session number and the command, split the way the
// application process splits its query string; and the number of a valid
// "Session" cookie in the request description. Pure text work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tralvo {

struct RouteQuery {
  std::string appId;   // empty fields take the default AppID
  std::string handle;  // the part after "." of the AppID field
  bool hiddenHandle = false;
  std::string pageId;
  int64_t session = 0;      // 0: none (missing, junk, 0 or negative)
  bool newSession = false;  // "!" before the number
  std::string command;      // everything after the third divider
};

RouteQuery ParseRouteQuery(std::string_view commandLine, std::string_view defaultAppId);

// The command line with a session number: AppID field ":" page ":" number
// [":" command]; "!" marks a fresh session.
std::string ComposeCommandLine(const RouteQuery& query, int64_t session, bool fresh);

// The number of the first "Session" cookie (any case) whose value is an
// integer above 0, in the "Extra Headers" section of a request description;
// nullopt when there is none.
std::optional<int64_t> SessionCookieNumber(std::string_view description);

}  // namespace tralvo
