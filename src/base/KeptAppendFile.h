// An append-only file that stays open between lines, for the logs that are
// written several times per request. Not thread-safe: its users lock.
#pragma once

#include <ctime>
#include <string>
#include <sys/types.h>

namespace tralvo {

class KeptAppendFile {
 public:
  KeptAppendFile() = default;
  KeptAppendFile(const KeptAppendFile&) = delete;
  KeptAppendFile& operator=(const KeptAppendFile&) = delete;
  ~KeptAppendFile() { Close(); }

  // The descriptor of `path` opened for appending (created when missing,
  // its directory too), or -1. The name is compared on every call and the
  // file on disk at most once a second (`now`), so a file deleted or moved
  // away is followed by a new one within a second.
  int Descriptor(const std::string& path, std::time_t now);
  void Close();

 private:
  bool StillNamedBy(const std::string& path) const;

  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::time_t checkedAt_ = 0;
};

}  // namespace tralvo
