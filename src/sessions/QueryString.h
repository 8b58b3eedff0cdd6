// The query string of a runner URL: AppID (with an optional "." and window
// handle, and an optional leading "-" that hides the handle), page id,
// session number (with an optional "!" before and a random suffix after a
// ".") and command, divided by ":" (or "/" when the text has no ":").
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tralvo {

struct QueryFields {
  std::string appId;
  std::string handle;  // the part after the first "." of the AppID field
  std::string pageId;
  std::string sessionText;  // the session number in decimal, or empty
  std::string command;      // everything after the third divider
  bool newSession = false;  // "!" in front, or no usable session number
  bool hiddenHandle = false;

  // AppID ":" page id ":" session ":" command.
  std::string Normalised() const;
};

// Splits a query string. An empty AppID field takes defaultAppId. A text
// without an AppID (page:number:...) is shifted into place. Never fails:
// junk yields empty fields and the new-session flag.
QueryFields ParseQueryString(std::string_view query, std::string_view defaultAppId);

// The session number that a session text names: the integer before its
// first ".", blanks trimmed. nullopt for anything that is not a plain
// decimal integer that fits in 64 bits (junk, "", "12x", huge numbers).
std::optional<int64_t> SessionNumberOf(std::string_view sessionText);

}  // namespace tralvo
