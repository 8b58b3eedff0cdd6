/*
 * Keeps registry-style values in an INI file, with each key path normalised to a section name.
 * Reads and writes take one process-wide mutex and build a new IniFile, so no file object outlives
 * a call and a changed TRALVO_REGISTRY applies from the next one.
 */
#include "platform/Registry.h"

#include <cstdlib>
#include <mutex>

#include "platform/Directories.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

// One read-modify-write at a time within the process.
std::mutex& RegistryMutex() {
  // Built on first use, so a call made during static initialisation finds it ready.
  static std::mutex mutex;
  return mutex;
}

// "\Software/Vorn Tools\Tralvo\" -> "Software\Vorn Tools\Tralvo".
std::string SectionOf(std::string_view keyPath) {
  std::string section;
  for (char c : keyPath) section += c == '/' ? '\\' : c;
  // An empty path, or one of delimiters alone, has no such character and gives the empty section
  // name.
  const size_t first = section.find_first_not_of('\\');
  if (first == std::string::npos) return std::string();
  const size_t last = section.find_last_not_of('\\');
  return section.substr(first, last - first + 1);
}

}  // namespace

std::string RegistryFileName() {
  const char* configured = std::getenv("TRALVO_REGISTRY");
  if (configured != nullptr && *configured != '\0') return configured;
  return WindowsDirectory() + "/registry.ini";
}

std::optional<std::string> RegistryReadString(std::string_view keyPath,
                                              std::string_view valueName) {
  std::lock_guard lock(RegistryMutex());
  return IniFile(RegistryFileName()).ReadString(SectionOf(keyPath), valueName);
}

bool RegistryWriteString(std::string_view keyPath, std::string_view valueName,
                         std::string_view value) {
  // Held from the read to the write, so two threads writing different values cannot overwrite each
  // other's change.
  std::lock_guard lock(RegistryMutex());
  IniFile file(RegistryFileName());
  return file.WriteString(SectionOf(keyPath), valueName, value);
}

std::vector<std::string> RegistryReadKey(std::string_view keyPath) {
  std::lock_guard lock(RegistryMutex());
  return IniFile(RegistryFileName()).ReadSectionNoComments(SectionOf(keyPath));
}

}  // namespace tralvo
