#include "base/TraceFile.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

#include "base/KeptAppendFile.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

std::mutex writers;

// Never destroyed: threads may still trace while the process exits.
KeptAppendFile& File() {
  static KeptAppendFile* file = new KeptAppendFile;
  return *file;
}

}  // namespace

std::string TraceFileName() {
  if (const char* configured = std::getenv("TRALVO_TRACE")) return configured;
  return NativePath("C:\\temp\\log.txt");
}

void WriteTraceLine(std::string_view text) noexcept {
  try {
    const std::string path = TraceFileName();
    if (path.empty()) return;
    std::string line(text);
    line += "\r\n";
    std::lock_guard<std::mutex> lock(writers);
    const int fd = File().Descriptor(path, std::time(nullptr));
    if (fd < 0) return;
    // One write per line: O_APPEND keeps lines of other processes whole.
    if (::write(fd, line.data(), line.size()) < 0) {
      // A trace line that cannot be written is dropped.
    }
  } catch (...) {
    // Tracing never disturbs its caller.
  }
}

void ResetTraceFile() noexcept {
  try {
    const std::string path = TraceFileName();
    std::lock_guard<std::mutex> lock(writers);
    File().Close();
    if (!path.empty()) ::unlink(path.c_str());
  } catch (...) {
  }
}

}  // namespace tralvo
