/*
 * Reads a regular file into memory as a whole, or returns nothing; it never returns a shortened
 * content.
 */
#include "server/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tralvo {

std::optional<std::string> ReadRegularFile(const std::string& nativePath, size_t maxBytes,
                                           bool refuseLinks) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, before the file type is
  // known.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  // Covers only the last part of the path; links among its directories are still followed.
  if (refuseLinks) flags |= O_NOFOLLOW;
  const int fd = ::open(nativePath.c_str(), flags);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> result;
  // Checking the open descriptor means the file tested is the file read, even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= maxBytes) {
    std::string content;
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    bool failed = false;
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0) {
        failed = true;
        break;
      }
      if (got == 0) break;
      content.append(buffer, static_cast<size_t>(got));
      if (content.size() > maxBytes) {  // the file grew while we read it
        failed = true;
        break;
      }
    }
    if (!failed) result = std::move(content);
  }
  ::close(fd);
  return result;
}

}  // namespace tralvo
