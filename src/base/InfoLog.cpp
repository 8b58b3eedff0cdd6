#include "base/InfoLog.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/KeptAppendFile.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/ProcessId.h"

namespace tralvo {
namespace {

constexpr int kWriteAttempts = 3;
constexpr int kMaxPauseMs = 60;

std::tm LocalTime(std::time_t when) {
  std::tm parts{};
  localtime_r(&when, &parts);
  return parts;
}

std::string LogDirectory() {
  const char* configured = std::getenv("TRALVO_LOG_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  std::string programDirectory = ProgramDirectory();
  if (!programDirectory.empty() && ::access(programDirectory.c_str(), W_OK) == 0)
    return programDirectory;
  return TemporaryDirectory();
}

// "tralvo-app" -> "tralvo-app.info.261222.log": the date goes before the last ".".
std::string DatedFileName(std::string_view programFileName, const std::tm& day) {
  std::string name = ChangeFileExt(programFileName, ".info.log");
  char date[40];
  std::snprintf(date, sizeof date, "%02d%02d%02d.", day.tm_year % 100, day.tm_mon + 1, day.tm_mday);
  name.insert(name.rfind('.') + 1, date);
  return name;
}

// Another process writing its line holds the lock for microseconds; only a
// holder that keeps it longer than this fails the attempt. Giving up at
// once made every chance meeting of two busy processes a pause of up to
// 60 ms in the middle of a request.
constexpr auto kLockPatience = std::chrono::milliseconds(2);

bool LockWithPatience(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
}

// Appends the whole line or nothing: a short write is cut off again, so a
// retry never leaves half a line in front of the full one.
bool AppendLocked(int fd, const std::string& line) {
  if (!LockWithPatience(fd)) return false;
  const ssize_t count = ::write(fd, line.data(), line.size());
  const bool written = count == static_cast<ssize_t>(line.size());
  struct stat after {};
  if (!written && count > 0 && ::fstat(fd, &after) == 0 &&
      ::ftruncate(fd, after.st_size - count) != 0) {
    // Nothing more can be done about a file that cannot be cut.
  }
  ::flock(fd, LOCK_UN);
  return written;
}

}  // namespace

std::string FormatInfoLogLine(std::time_t when, std::string_view text) {
  const std::tm parts = LocalTime(when);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d %ld\t", parts.tm_mday,
                parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long>(CurrentProcessId()));
  std::string line = stamp;
  line.append(text);
  line += "\r\n";
  return line;
}

std::string InfoLogFileName(std::time_t when) {
  std::string directory = LogDirectory();
  if (!directory.empty() && !IsPathDelimiter(directory.back())) directory += '/';
  return directory + DatedFileName(ExtractFileName(ProgramPath()), LocalTime(when));
}

std::string InfoLogFileName() {
  return InfoLogFileName(std::time(nullptr));
}

void WriteInfoLog(std::string_view text) noexcept {
  // Threads of this process queue here; other processes are kept out by the
  // exclusive lock on the file.
  static std::mutex writers;
  static std::minstd_rand pauses(std::random_device{}());
  // Never destroyed: threads may still log while the process exits.
  static KeptAppendFile& file = *new KeptAppendFile;
  try {
    const std::time_t now = std::time(nullptr);
    const std::string path = InfoLogFileName(now);
    const std::string line = FormatInfoLogLine(now, text);
    std::lock_guard<std::mutex> lock(writers);
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
      const int fd = file.Descriptor(path, now);
      if (fd >= 0 && AppendLocked(fd, line)) return;
      if (attempt == kWriteAttempts) break;
      std::uniform_int_distribution<int> pause(0, kMaxPauseMs - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(pauses)));
    }
  } catch (...) {
    // The log must never take its caller down; the line is lost.
  }
}

}  // namespace tralvo
