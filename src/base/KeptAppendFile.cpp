/*
 * Keeps one descriptor open for appending and reopens it when the path changes or the path no
 * longer leads to the opened file.
 */
#include "base/KeptAppendFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Directories.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

bool KeptAppendFile::StillNamedBy(const std::string& path) const {
  struct stat named {};
  // The open descriptor keeps its inode in use, so a recreated file on the same device cannot have
  // the same number.
  return ::stat(path.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_;
}

int KeptAppendFile::Descriptor(const std::string& path, std::time_t now) {
  if (fd_ >= 0 && path == path_) {
    if (now == checkedAt_) return fd_;
    if (StillNamedBy(path)) {
      checkedAt_ = now;
      return fd_;
    }
  }
  Close();
  int fd = OpenForAppend(path);
  if (fd < 0 && errno == ENOENT && ForceDirectories(ExtractFilePath(path)))
    fd = OpenForAppend(path);
  struct stat opened {};
  if (fd < 0 || ::fstat(fd, &opened) != 0) {
    if (fd >= 0) ::close(fd);
    // Close has already cleared the state, so the next call tries to open again.
    return -1;
  }
  path_ = path;
  fd_ = fd;
  device_ = opened.st_dev;
  inode_ = opened.st_ino;
  checkedAt_ = now;
  return fd_;
}

void KeptAppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace tralvo
