#include "hubinfo/HubFile.h"

#include "hubinfo/SampleFile.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

namespace tralvo {

std::string RegisteredHubFile() {
  return RegistryReadString(kTralvoRegistryKey, kHubIniValue).value_or(std::string());
}

std::string VornIniPath() {
  return IncludeTrailingDelimiter(WindowsDirectory()) + "vorn.ini";
}

HubFileLocation LocateHubFile() {
  const std::string registered = RegisteredHubFile();
  if (!registered.empty() && FileExists(registered)) return {registered, true};

  // An empty RootDir would name \bin\hub.ini at the file system's root.
  const std::string rootDir =
      RegistryReadString(kTralvoRegistryKey, kRootDirValue).value_or(std::string());
  if (!rootDir.empty()) {
    const std::string candidate = WithTrailingDelimiter(rootDir) + "bin\\hub.ini";
    if (FileExists(candidate)) {
      // The key is opened, not created: RootDir came from it, so it exists.
      RegistryWriteString(kTralvoRegistryKey, kHubIniValue, candidate);
      return {candidate, true};
    }
  }
  const std::string vorn = VornIniPath();
  return {vorn, FileExists(vorn)};
}

}  // namespace tralvo
