/*
 * Creates numbered response files in the temporary directory and recognises their names later.
 * FreshTemporaryFileName draws random numbers until the file system accepts a name as new, while
 * the two tests judge only the text of a name.
 */
#include "server/OutputFileName.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "base/TextUtil.h"
#include "platform/Directories.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

std::string LettersOf(std::string_view text) {
  std::string letters;
  for (const char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters += UpCase(c);
  return letters;
}

uint64_t RandomNumber() {
  // One generator per thread needs no lock; it is seeded on the thread's first call.
  static thread_local std::mt19937_64 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  // Up to 15 digits: long enough not to be guessed, short enough to read.
  return generator() % 1000000000000000ull;
}

}  // namespace

std::string FreshTemporaryFileName() {
  const std::string directory = IncludeTrailingDelimiter(TemporaryDirectory());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = directory + "tmp" + std::to_string(RandomNumber()) + ".htm";
    // O_EXCL makes the check for an existing name and the creation one step. The file stays on
    // disk after the close and so holds the name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a name already in use is worth another number; other errors end the search.
    if (errno != EEXIST) return {};
  }
  return {};
}

bool IsOwnTemporaryFileName(std::string_view name) {
  // Digits and delimiters drop out: with the directory "/tmp", "/tmp/tmp12.htm" becomes
  // "TMPTMPHTM" on both sides.
  return LettersOf(name) == LettersOf(TemporaryDirectory()) + "TMPHTM";
}

bool IsTemporaryResponseFileName(std::string_view fileName) {
  // "tmp" and ".htm" take 7 characters, so a longer name has at least one character between them
  // and the subtraction below cannot wrap.
  if (fileName.size() <= 7 || !StartsText("tmp", fileName) || !EndsText(".htm", fileName))
    return false;
  for (const char c : fileName.substr(3, fileName.size() - 7))
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace tralvo
