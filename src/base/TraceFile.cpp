#include "base/TraceFile.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

#include "base/InRequest.h"
#include "base/KeptAppendFile.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

// A request creates, loads and destroys a few components; their lines wait
// for the end of the request and go out in one write instead of one each.
constexpr size_t kLongestHeldText = 16 * 1024;

std::mutex writers;

struct HeldLines {
  std::string path;
  std::string text;
  bool flushedAtExit = false;
};

// Never destroyed: threads may still trace while the process exits.
KeptAppendFile& File() {
  static KeptAppendFile* file = new KeptAppendFile;
  return *file;
}

HeldLines& Held() {
  static HeldLines* held = new HeldLines;
  return *held;
}

// writers held.
void WriteHeldLines() {
  HeldLines& held = Held();
  if (held.text.empty()) return;
  const int fd = File().Descriptor(held.path, std::time(nullptr));
  // One write: O_APPEND keeps lines of other processes whole. Lines that
  // cannot be written are dropped.
  if (fd >= 0 && ::write(fd, held.text.data(), held.text.size()) < 0) {
  }
  held.text.clear();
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
    std::lock_guard<std::mutex> lock(writers);
    HeldLines& held = Held();
    if (held.path != path) {
      WriteHeldLines();
      held.path = path;
    }
    held.text.append(text);
    held.text += "\r\n";
    if (!InRequest() || held.text.size() >= kLongestHeldText) {
      WriteHeldLines();
    } else if (!held.flushedAtExit) {
      held.flushedAtExit = true;
      std::atexit(FlushTraceLines);
    }
  } catch (...) {
    // Tracing never disturbs its caller.
  }
}

void FlushTraceLines() noexcept {
  try {
    std::lock_guard<std::mutex> lock(writers);
    WriteHeldLines();
  } catch (...) {
  }
}

void ResetTraceFile() noexcept {
  try {
    const std::string path = TraceFileName();
    std::lock_guard<std::mutex> lock(writers);
    Held().text.clear();
    File().Close();
    if (!path.empty()) ::unlink(path.c_str());
  } catch (...) {
  }
}

}  // namespace tralvo
