// Opening files with the exclusion of Windows sharing modes: readers share
// the file and keep writers out (a shared flock), a writer keeps everyone
// out (an exclusive flock). A file held by another process is retried,
// yielding the processor between tries, until the time limit has passed
// since the first try. Any thread; the locks are per open file.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace tralvo {

constexpr uint32_t kSharingRetryMs = 1000;

enum class FileAccess {
  ReadDenyWrite,          // existing file, read only, other readers welcome
  ReadDenyWriteWritable,  // the same, opened for writing too (for a later Relock)
  WriteExclusive          // created when missing, read and write, nobody else
};

class LockedFile {
 public:
  enum class Status { Ok, NotFound, Busy, Failed };

  // nativePath: a path for the file system (NativePath applied).
  // After the lock is taken, a file that was renamed over, moved or removed
  // in the meantime is opened again, so the lock covers what the path names.
  static LockedFile Open(const std::string& nativePath, FileAccess access,
                         uint32_t retryMs = kSharingRetryMs);

  LockedFile() = default;
  LockedFile(LockedFile&& other) noexcept;
  LockedFile& operator=(LockedFile&& other) noexcept;
  ~LockedFile();  // closes, which releases the lock

  Status State() const { return status_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  // The open file's status as it was when the lock was taken.
  const struct stat& Info() const { return info_; }
  // errno of the failure (EWOULDBLOCK for Busy).
  int Error() const { return error_; }
  void Close();

  // Gives up the lock and keeps the file open, so that a later write needs
  // no second open.
  void Unlock();
  // Takes the lock of `access` again on the open file, retrying like Open.
  // Ok while nativePath still names the file (Info is then fresh); Busy when
  // the time ran out; Failed (the file closed) when it was renamed over,
  // moved or removed meanwhile, or the lock failed otherwise: open it again
  // then.
  Status Relock(const std::string& nativePath, FileAccess access,
                uint32_t retryMs = kSharingRetryMs);

 private:
  int fd_ = -1;
  struct stat info_ {};
  Status status_ = Status::Failed;
  int error_ = 0;
};

}  // namespace tralvo
