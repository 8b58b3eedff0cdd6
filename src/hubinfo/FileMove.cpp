/*
 * Moves a file by a rename that refuses an existing target, and copies it when the rename fails
 * for a reason a copy may get around. The copy is written, flushed, checked and closed before the
 * source is unlinked, so a failure on the way leaves the source in place. The only shared state is
 * the atomic pointer to the rename step.
 */
#include "hubinfo/FileMove.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace tralvo {

namespace {

// A plain rename would silently replace the target; with this flag it fails with EEXIST instead.
int RenameNoReplace(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::atomic<RenameFunction> renameFunction{&RenameNoReplace};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now and reports whether the close succeeded (it may report a
  // late write error).
  bool Close() {
    const int fd = fd_;
    // Cleared first so that the destructor does not close the number again, which another thread
    // may have been given by then.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked: after 4096 of 65536, the next round offers the
    // remaining 61440.
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies the bytes of source into target; false on any read or write error.
bool CopyBytes(int source, int target) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(source, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(target, buffer, static_cast<size_t>(got))) return false;
  }
}

// Makes the new directory entry itself durable.
void SyncDirectoryOf(const std::string& nativePath) {
  const std::string directory = ExtractFilePath(nativePath);
  // An empty directory part means the current directory. A failure here is ignored and does not
  // fail the move.
  FileDescriptor fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY));
  if (fd.ok()) ::fsync(fd.get());
}

bool CopyThenDelete(const std::string& from, const std::string& to) {
  FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.ok()) return false;
  struct stat sourceInfo {};
  if (::fstat(source.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) return false;
  // O_EXCL: an existing target is never replaced.
  FileDescriptor target(
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, sourceInfo.st_mode & 07777));
  if (!target.ok()) return false;
  struct stat targetInfo {};
  // The size is compared with the one read before copying, which also catches a source that grew
  // or shrank meanwhile.
  const bool copied = CopyBytes(source.get(), target.get()) && ::fsync(target.get()) == 0 &&
                      ::fstat(target.get(), &targetInfo) == 0 &&
                      targetInfo.st_size == sourceInfo.st_size;
  // Close stands first so that it runs even when the copy failed. errno is saved because unlink
  // may overwrite it.
  if (!target.Close() || !copied) {
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  // Comes before the source is deleted: in the other order a power cut could leave neither name on
  // disk.
  SyncDirectoryOf(to);
  if (::unlink(from.c_str()) != 0) {
    // Two copies would leave the layout ambiguous: keep the original only.
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace

bool MoveFileNoLoss(const std::string& from, const std::string& to) {
  const std::string nativeFrom = NativePath(from);
  const std::string nativeTo = NativePath(to);
  if (renameFunction.load()(nativeFrom.c_str(), nativeTo.c_str()) == 0) return true;
  // Copying cannot help when the target exists or a path is missing. Other errors, such as EXDEV
  // between file systems, go on to the copy.
  if (errno == EEXIST || errno == ENOENT) return false;
  return CopyThenDelete(nativeFrom, nativeTo);
}

void SetRenameFunction(RenameFunction rename) {
  // Null is never stored, so MoveFileNoLoss calls the pointer unchecked.
  renameFunction.store(rename != nullptr ? rename : &RenameNoReplace);
}

RenameFunction DefaultRenameFunction() {
  return &RenameNoReplace;
}

}  // namespace tralvo
