/*
 * Decides whether a requested file lies in one of the allowed directories. The constructor
 * resolves the directories once, and Resolve puts each request through the same step, so canonical
 * paths are compared. The check holds for the path returned, so that is the one to open.
 */
#include "server/ExternalFiles.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/Paths.h"

namespace tralvo {

std::optional<std::string> ResolvePath(const std::string& nativePath) {
  // c_str() would end at an embedded NUL, and a shorter path than the one given would be resolved.
  if (nativePath.empty() || nativePath.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(nativePath.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool IsInsideDirectory(std::string_view path, std::string_view directory) {
  if (directory.empty()) return false;
  // The general test below would look for a slash after "/" and so refuse "/etc".
  if (directory == "/") return !path.empty() && path.front() == '/';
  if (path.size() < directory.size() || path.substr(0, directory.size()) != directory) return false;
  // The slash stops "/tmp/ab" from counting as inside "/tmp/a".
  return path.size() == directory.size() || path[directory.size()] == '/';
}

TExternalFilePolicy::TExternalFilePolicy(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    if (directory.empty()) continue;
    std::optional<std::string> resolved = ResolvePath(NativePath(directory));
    if (!resolved) continue;
    struct stat info {};
    // realpath also accepts plain files, so those are left out here.
    if (::stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    directories_.push_back(std::move(*resolved));
  }
}

std::optional<std::string> TExternalFilePolicy::Resolve(std::string_view path) const {
  std::optional<std::string> resolved = ResolvePath(NativePath(path));
  if (!resolved) return std::nullopt;
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  for (const std::string& directory : directories_)
    if (IsInsideDirectory(*resolved, directory) && *resolved != directory) return resolved;
  return std::nullopt;
}

}  // namespace tralvo
