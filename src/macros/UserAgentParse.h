// What a browser's user-agent text tells about it: make, model, version,
// the Mozilla engine version it claims, its language, operating system and
// the proxy it came through. The rules are the framework's own, tuned to the
// user agents of its time; any text (any length, any bytes) gives a result:
// what cannot be read gives Make "Unknown", OS "Other" and empty versions.
// Searches ignore ASCII case. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

struct TUserAgentFields {
  std::string make;
  std::string model;
  std::string major;
  std::string minor;
  std::string mozMajor;
  std::string mozMinor;
  std::string language;
  std::string os;
  std::string proxy;
};

TUserAgentFields ParseUserAgent(std::string_view userAgent);

// Reads a version token ("4.7", "5.0b2", "3.0Gold") into fields.major and
// fields.minor and returns what is left of it, trimmed. A token of two
// characters or less, or one not beginning with a digit, is returned as it
// is and changes nothing. Afterwards an empty mozMajor / mozMinor takes
// major / minor: the first version read is the engine's.
std::string ParseVersion(std::string_view token, TUserAgentFields& fields);

// The platform named in the comment part of a user agent (the text after
// its first "("): Win95, Win98, WinNT, WinCE, Win16, Win32, Windows,
// Mac68K, MacPPC, Mac, Linux, SunOS, Geos or Other.
std::string PlatformOf(std::string_view comment);

}  // namespace tralvo
