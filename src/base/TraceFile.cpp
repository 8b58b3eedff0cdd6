#include "base/TraceFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "platform/Paths.h"

namespace tralvo {
namespace {

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

std::string TraceFileName() {
  if (const char* configured = std::getenv("TRALVO_TRACE")) return configured;
  return NativePath("C:\\temp\\log.txt");
}

void WriteTraceLine(std::string_view text) noexcept {
  static std::mutex writers;
  try {
    const std::string path = TraceFileName();
    if (path.empty()) return;
    std::string line(text);
    line += "\r\n";
    std::lock_guard<std::mutex> lock(writers);
    int fd = OpenForAppend(path);
    if (fd < 0 && errno == ENOENT && ForceDirectories(ExtractFilePath(path)))
      fd = OpenForAppend(path);
    if (fd < 0) return;
    // One write per line: O_APPEND keeps lines of other processes whole.
    if (::write(fd, line.data(), line.size()) < 0) {
      // A trace line that cannot be written is dropped.
    }
    ::close(fd);
  } catch (...) {
    // Tracing never disturbs its caller.
  }
}

void ResetTraceFile() noexcept {
  try {
    const std::string path = TraceFileName();
    if (!path.empty()) ::unlink(path.c_str());
  } catch (...) {
  }
}

}  // namespace tralvo
