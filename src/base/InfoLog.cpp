#include "base/InfoLog.h"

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

#include "platform/Directories.h"
#include "platform/Paths.h"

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

// Appends the whole line or nothing: a short write is cut off again, so a
// retry never leaves half a line in front of the full one.
bool AppendLocked(const std::string& path, const std::string& line) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat before {};
    if (::fstat(fd, &before) == 0) {
      ssize_t count = ::write(fd, line.data(), line.size());
      written = count == static_cast<ssize_t>(line.size());
      if (!written && count > 0 && ::ftruncate(fd, before.st_size) != 0) {
        // Nothing more can be done about a file that cannot be cut.
      }
    }
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return written;
}

}  // namespace

std::string FormatInfoLogLine(std::time_t when, std::string_view text) {
  const std::tm parts = LocalTime(when);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%02d.%02d.%04d %02d:%02d:%02d %ld\t", parts.tm_mday,
                parts.tm_mon + 1, parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<long>(::getpid()));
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
  try {
    const std::time_t now = std::time(nullptr);
    const std::string path = InfoLogFileName(now);
    const std::string line = FormatInfoLogLine(now, text);
    std::lock_guard<std::mutex> lock(writers);
    ForceDirectories(ExtractFilePath(path));
    for (int attempt = 1; attempt <= kWriteAttempts; ++attempt) {
      if (AppendLocked(path, line)) return;
      if (attempt == kWriteAttempts) break;
      std::uniform_int_distribution<int> pause(0, kMaxPauseMs - 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(pauses)));
    }
  } catch (...) {
    // The log must never take its caller down; the line is lost.
  }
}

}  // namespace tralvo
