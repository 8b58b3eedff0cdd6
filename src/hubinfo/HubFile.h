// Where the hub configuration file lies: the registry's "hub.ini", else
// RootDir\bin\hub.ini (remembered in the registry), else "vorn.ini" in the
// Windows directory.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

inline constexpr std::string_view kTralvoRegistryKey = "Software\\Vorn Tools\\Tralvo";
inline constexpr std::string_view kHubIniValue = "hub.ini";
inline constexpr std::string_view kRootDirValue = "RootDir";

struct HubFileLocation {
  std::string path;
  bool found = false;  // false: path is the vorn.ini fallback, which does not exist
};

HubFileLocation LocateHubFile();

// The registry's "hub.ini" value; empty when unset.
std::string RegisteredHubFile();

// "vorn.ini" in the Windows directory.
std::string VornIniPath();

}  // namespace tralvo
