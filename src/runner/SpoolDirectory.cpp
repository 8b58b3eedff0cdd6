/*
 * Creates the temporary files of one request and removes them when the object goes. At most one
 * descriptor is open: Open closes the previous one, Append writes to the current one, and
 * WriteFile does the whole sequence. A path enters files_ as soon as its file exists, so the
 * destructor also covers files whose writing failed.
 */
#include "runner/SpoolDirectory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "runner/SecureRandom.h"

namespace tralvo {
namespace {

constexpr int kNameDigits = 15;
constexpr int kCreateAttempts = 8;

std::string RandomDigits() {
  std::string digits;
  for (int i = 0; i < kNameDigits; ++i)
    digits.push_back(static_cast<char>('0' + SecureRandomBetween(0, 9)));
  return digits;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // write may accept only part of the data; the rest stays in the view for the next round.
    const ssize_t wrote = ::write(fd, data.data(), data.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(wrote));
  }
  return true;
}

}  // namespace

SpoolDirectory::~SpoolDirectory() {
  Close();
  // The result is ignored because a file may have been renamed away by now.
  for (const std::string& file : files_) ::unlink(NativePath(file).c_str());
}

bool SpoolDirectory::Open(std::string_view prefix, std::string* path, std::string* error) {
  Close();
  const std::string directory = IncludeTrailingDelimiter(NativePath(directory_));
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const std::string candidate = directory + std::string(prefix) + RandomDigits() + ".tmp";
    // O_CLOEXEC keeps the descriptor from programs this process starts.
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      openFd_ = fd;
      files_.push_back(candidate);
      *path = candidate;
      return true;
    }
    // Only a name already taken is worth another attempt; an error such as a missing directory
    // ends the loop at once, with errno kept for the message.
    if (errno != EEXIST) break;
  }
  *error = "cannot create a file in " + directory + ": " + std::strerror(errno);
  return false;
}

bool SpoolDirectory::Append(std::string_view data, std::string* error) {
  if (openFd_ < 0) {
    *error = "no spool file is open";
    return false;
  }
  if (WriteAll(openFd_, data)) return true;
  *error = std::string("cannot write a spool file: ") + std::strerror(errno);
  return false;
}

void SpoolDirectory::Close() {
  if (openFd_ >= 0) ::close(openFd_);
  // Marks that nothing is open, so a repeated Close does nothing and Append refuses.
  openFd_ = -1;
}

std::string SpoolDirectory::WriteFile(std::string_view prefix, std::string_view content,
                                      std::string* error) {
  std::string path;
  if (!Open(prefix, &path, error)) return {};
  const bool written = Append(content, error);
  Close();
  // On failure the caller gets no path, but the partial file stays on disk until the destructor
  // runs.
  return written ? path : std::string();
}

}  // namespace tralvo
