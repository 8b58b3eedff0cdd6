#include "sessions/FileSharing.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/ProcessId.h"
#include "platform/TickCount.h"

namespace tralvo {

namespace {

// The open file is still the one the path names. Its link count alone
// would miss a file moved to another name (by an operator, say): this
// process would go on with the moved file while the others find none.
bool StillAtPath(int fd, const std::string& path, struct stat& opened) {
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The same for a file whose device and inode are known from its open: they
// cannot change, and the path's status is then the open file's own, so the
// one lookup of the path also brings `known` up to date.
bool PathStillNames(const std::string& path, struct stat& known) {
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0) return false;
  if (named.st_dev != known.st_dev || named.st_ino != known.st_ino) return false;
  known = named;
  return true;
}

// A millisecond's sleep rather than a bare sched_yield: a held file may be
// held for the whole second, and spinning would take a core from the holder.
void YieldProcessor() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int LockFlags(FileAccess access) {
  return (access == FileAccess::WriteExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
}

// 0 once locked, else the errno that ended the tries (EWOULDBLOCK when the
// time since start ran out).
int LockWithRetry(int fd, int lock, uint64_t start, uint32_t retryMs) {
  for (;;) {
    if (::flock(fd, lock) == 0) return 0;
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) return error;
    if (GetTickCount64() - start >= retryMs) return EWOULDBLOCK;
    YieldProcessor();
  }
}

// A session file is read in each request right after the last one wrote
// it, and on a relatime mount every such read would update its access time:
// an inode write to the journal per request. Nothing reads the access
// time. Only the file's owner may ask for that, so others open it plainly.
int OpenWithoutAccessTimes(const std::string& nativePath, int flags) {
  const int fd = ::open(nativePath.c_str(), flags | O_NOATIME, 0666);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::open(nativePath.c_str(), flags, 0666);
}

// A file made for writing gets its lock before its name: it is made under
// a name of this process's own, locked, then renamed to the path unless a
// file is there by then. Made under its name, another process could open
// and lock it between the two steps and read a session not yet written.
// The open file, or -1 with errno: EEXIST when another process made the
// file first; another error where the file system cannot rename so.
int CreateLocked(const std::string& nativePath) {
  static std::atomic<uint64_t> made{0};
  const std::string own =
      nativePath + "." + std::to_string(CurrentProcessId()) + "." + std::to_string(++made) + ".new";
  const int fd = ::open(own.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOATIME, 0666);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX) != 0 ||
      ::renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, nativePath.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    ::unlink(own.c_str());
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Opens the file for `flags`; one opened for writing is made when missing.
int OpenOrCreate(const std::string& nativePath, FileAccess access, int flags) {
  for (;;) {
    const int fd = OpenWithoutAccessTimes(nativePath, flags);
    if (fd >= 0 || errno != ENOENT || access != FileAccess::WriteExclusive) return fd;
    const int made = CreateLocked(nativePath);
    if (made >= 0) return made;
    if (errno == EEXIST) continue;  // made by another process meanwhile
    return OpenWithoutAccessTimes(nativePath, flags | O_CREAT);
  }
}

}  // namespace

LockedFile LockedFile::Open(const std::string& nativePath, FileAccess access, uint32_t retryMs) {
  LockedFile file;
  const int flags = access == FileAccess::ReadDenyWrite ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CLOEXEC;
  const uint64_t start = GetTickCount64();
  for (;;) {
    // A file just made is locked already; locking it again costs nothing.
    const int fd = OpenOrCreate(nativePath, access, flags);
    if (fd < 0) {
      file.error_ = errno;
      file.status_ = errno == ENOENT ? Status::NotFound : Status::Failed;
      return file;
    }
    const int error = LockWithRetry(fd, LockFlags(access), start, retryMs);
    if (error != 0) {
      ::close(fd);
      file.error_ = error;
      file.status_ = error == EWOULDBLOCK ? Status::Busy : Status::Failed;
      return file;
    }
    if (StillAtPath(fd, nativePath, file.info_)) {
      file.fd_ = fd;
      file.status_ = Status::Ok;
      return file;
    }
    // Replaced or removed while we waited: open what the path names now.
    ::close(fd);
    if (GetTickCount64() - start >= retryMs) {
      file.error_ = EWOULDBLOCK;
      file.status_ = Status::Busy;
      return file;
    }
  }
}

void LockedFile::Unlock() {
  if (fd_ >= 0) (void)::flock(fd_, LOCK_UN);
}

LockedFile::Status LockedFile::Relock(const std::string& nativePath, FileAccess access,
                                      uint32_t retryMs) {
  if (fd_ < 0) return Status::Failed;
  const int error = LockWithRetry(fd_, LockFlags(access), GetTickCount64(), retryMs);
  if (error == 0 && PathStillNames(nativePath, info_)) {
    status_ = Status::Ok;
    return status_;
  }
  Close();
  error_ = error != 0 ? error : ESTALE;
  status_ = error == EWOULDBLOCK ? Status::Busy : Status::Failed;
  return status_;
}

LockedFile::LockedFile(LockedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      info_(other.info_),
      status_(other.status_),
      error_(other.error_) {}

LockedFile& LockedFile::operator=(LockedFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    info_ = other.info_;
    status_ = other.status_;
    error_ = other.error_;
  }
  return *this;
}

LockedFile::~LockedFile() {
  Close();
}

void LockedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tralvo
