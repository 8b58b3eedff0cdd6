// The files a runner writes for one request: long posted values, uploaded
// files and other request bodies. Each is created new (never over an
// existing file or through a symbolic link) with mode 0600 under a name
// that cannot be guessed; the destructor removes those that are still
// there (the application renames the uploads it keeps). One request's
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

class SpoolDirectory {
 public:
  explicit SpoolDirectory(std::string directory) : directory_(std::move(directory)) {}
  ~SpoolDirectory();
  SpoolDirectory(const SpoolDirectory&) = delete;
  SpoolDirectory& operator=(const SpoolDirectory&) = delete;

  // A new file prefix + 15 random digits + ".tmp" holding `content`; its
  // path, or empty (with *error) when it could not be written whole.
  std::string WriteFile(std::string_view prefix, std::string_view content, std::string* error);

  // A new empty file for content that arrives in pieces; Append adds to the
  // last file opened by Open. False (with *error) on failure.
  bool Open(std::string_view prefix, std::string* path, std::string* error);
  bool Append(std::string_view data, std::string* error);
  void Close();

  const std::string& Directory() const { return directory_; }
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::string directory_;
  std::vector<std::string> files_;
  int openFd_ = -1;
};

}  // namespace tralvo
