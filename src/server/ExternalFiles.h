// Which files the request reader may open for the values of the
// "Form External" section. The request text comes from the network through
// a runner, so a path in it is only followed when, after resolving "..",
// "." and symbolic links, it names a regular file inside one of the allowed
// directories (the temporary directory and the directory that the runner is
// configured to write such files to). Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

class TExternalFilePolicy {
 public:
  // Directories in system style ("\" or "/", drive letters); each is
  // resolved now, and one that does not exist is left out.
  explicit TExternalFilePolicy(const std::vector<std::string>& directories);

  // The resolved native path when `path` (system style, as the request
  // writes it) names an existing regular file inside an allowed directory;
  // nullopt otherwise.
  std::optional<std::string> Resolve(std::string_view path) const;

  const std::vector<std::string>& Directories() const { return directories_; }

 private:
  std::vector<std::string> directories_;  // resolved, without a trailing "/"
};

// The canonical absolute form of an existing path (realpath), nullopt when
// it does not exist or cannot be resolved.
std::optional<std::string> ResolvePath(const std::string& nativePath);

// True when `path` equals `directory` or lies below it; both resolved.
bool IsInsideDirectory(std::string_view path, std::string_view directory);

}  // namespace tralvo
