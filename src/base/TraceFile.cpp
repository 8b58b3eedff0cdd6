#include "base/TraceFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <unistd.h>
#include <vector>

#include "base/InRequest.h"
#include "base/KeptAppendFile.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

// A request creates, loads and destroys a few components; their lines wait
// for the end of the request and go out in one write instead of one each.
constexpr size_t kLongestHeldText = 16 * 1024;

std::mutex writers;
// The file and its writes, taken before writers: a write of the lines held
// takes them under writers and writes them without it, so that the request
// thread adds lines meanwhile instead of waiting for the write. Writes come
// in the order their lines were taken, and whoever takes takes all.
std::mutex fileWriters;
std::atomic<void (*)()> flushHandOver{nullptr};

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

// fileWriters held. One write: O_APPEND keeps lines of other processes
// whole. Lines that cannot be written are dropped.
void WriteLines(const std::string& path, const std::string& text) {
  const int fd = File().Descriptor(path, std::time(nullptr));
  if (fd >= 0 && ::write(fd, text.data(), text.size()) < 0) {
  }
}

// fileWriters and writers held.
void WriteHeldLines() {
  HeldLines& held = Held();
  if (held.text.empty()) return;
  WriteLines(held.path, held.text);
  held.text.clear();
}

// fileWriters held, writers not. The two texts trade places, so that both
// keep their room from one write to the next.
void TakeAndWriteHeldLines() {
  static std::string* taken = new std::string;
  static std::string* takenPath = new std::string;
  taken->clear();
  {
    std::lock_guard<std::mutex> lock(writers);
    HeldLines& held = Held();
    if (held.text.empty()) return;
    taken->swap(held.text);
    *takenPath = held.path;
  }
  WriteLines(*takenPath, *taken);
}

std::string MakeTraceFileName() {
  if (const char* configured = std::getenv("TRALVO_TRACE")) return configured;
  return NativePath("C:\\temp\\log.txt");
}

// An environment variable as it was when the name was made.
struct KeptSetting {
  bool present = false;
  std::string value;

  bool Matches(const char* now) const {
    return now == nullptr ? !present : present && value == now;
  }
  void Keep(const char* now) {
    present = now != nullptr;
    value = now != nullptr ? now : "";
  }
};

// The variables the name is made from: the setting itself, else those
// NativePath reads for a path on drive C.
constexpr std::string_view kNameSettings[] = {"TRALVO_TRACE", "TRALVO_DRIVE_C", "TMPDIR"};
constexpr size_t kNameSettingCount = std::size(kNameSettings);

// What getenv answers for each name setting, from one walk over the
// environment instead of one per name. Like getenv, a variable is compared
// further only where its first two letters match.
void ReadNameSettings(const char* (&now)[kNameSettingCount]) {
  for (const char*& value : now) value = nullptr;
  if (environ == nullptr) return;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const char* text = *entry;
    for (size_t i = 0; i < kNameSettingCount; ++i) {
      const std::string_view name = kNameSettings[i];
      if (now[i] == nullptr && text[0] == name[0] && text[1] == name[1] &&
          std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '=')
        now[i] = text + name.size() + 1;
    }
  }
}

// The environment's entries as they were when the name settings were read,
// with its closing null.
struct KeptEnvironment {
  std::vector<const char*> entries;
  const char* values[kNameSettingCount] = {};

  void Keep(const char* const (&now)[kNameSettingCount]) {
    entries.clear();
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
      entries.push_back(*entry);
    entries.push_back(nullptr);
    std::copy(std::begin(now), std::end(now), std::begin(values));
  }
  // setenv, unsetenv and putenv change the entries, so the same entries
  // hold the same variables; a value changed in place (a putenv string) is
  // seen by comparing it. Stops at the live list's end.
  bool Unchanged(const KeptSetting (&settings)[kNameSettingCount]) const {
    if (environ == nullptr) return entries.size() == 1;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (environ[i] != entries[i]) return false;
      if (environ[i] == nullptr) break;
    }
    for (size_t i = 0; i < kNameSettingCount; ++i)
      if (values[i] != nullptr && settings[i].value != values[i]) return false;
    return true;
  }
};

// A request writes a few lines; the name is made again only when one of
// its variables changed, so a line costs a look at the environment's
// entries, not a path. Never destroyed, like the held lines: components
// trace while the process exits. writers held.
const std::string& CurrentTraceFileName() {
  struct Kept {
    bool made = false;
    KeptSetting settings[kNameSettingCount];
    KeptEnvironment environment;
    std::string name;
  };
  static Kept* kept = new Kept;
  if (kept->made && kept->environment.Unchanged(kept->settings)) return kept->name;
  const char* now[kNameSettingCount];
  ReadNameSettings(now);
  kept->environment.Keep(now);
  bool same = kept->made;
  for (size_t i = 0; i < kNameSettingCount; ++i) same = same && kept->settings[i].Matches(now[i]);
  if (!same) {
    kept->made = false;  // until the name is made
    for (size_t i = 0; i < kNameSettingCount; ++i) kept->settings[i].Keep(now[i]);
    kept->name = MakeTraceFileName();
    kept->made = true;
  }
  return kept->name;
}

}  // namespace

std::string TraceFileName() {
  std::lock_guard<std::mutex> lock(writers);
  return CurrentTraceFileName();
}

namespace {

// writers held by lock. Makes the held lines those of the current file,
// the lines held for a former one written there first; false when tracing
// is off.
bool HoldLinesForTheCurrentFile(std::unique_lock<std::mutex>& lock,
                                std::unique_lock<std::mutex>& fileLock) {
  const std::string* path = &CurrentTraceFileName();
  if (path->empty()) return false;
  HeldLines& held = Held();
  if (held.path == *path) return true;
  if (!held.text.empty()) {
    // The file's lock comes first, as in every write.
    lock.unlock();
    fileLock.lock();
    lock.lock();
    path = &CurrentTraceFileName();
    if (path->empty()) return false;
    if (held.path != *path) WriteHeldLines();
  }
  held.path = *path;
  return true;
}

}  // namespace

void WriteTraceLine(std::string_view text) noexcept {
  try {
    bool writeNow = false;
    {
      std::unique_lock<std::mutex> fileLock(fileWriters, std::defer_lock);
      std::unique_lock<std::mutex> lock(writers);
      if (!HoldLinesForTheCurrentFile(lock, fileLock)) return;
      HeldLines& held = Held();
      held.text.append(text);
      held.text += "\r\n";
      writeNow = !InRequest() || held.text.size() >= kLongestHeldText;
      if (!writeNow && !held.flushedAtExit) {
        held.flushedAtExit = true;
        std::atexit(FlushTraceLines);
      }
    }
    if (writeNow) FlushTraceLines();
  } catch (...) {
    // Tracing never disturbs its caller.
  }
}

void FlushTraceLines() noexcept {
  try {
    std::lock_guard<std::mutex> lock(fileWriters);
    TakeAndWriteHeldLines();
  } catch (...) {
  }
}

void FlushTraceLinesSoon() noexcept {
  void (*handOver)() = flushHandOver.load();
  if (handOver == nullptr) return FlushTraceLines();
  try {
    {
      std::lock_guard<std::mutex> lock(writers);
      if (Held().text.empty()) return;
    }
    handOver();
  } catch (...) {
    FlushTraceLines();
  }
}

void SetTraceFlushHandOver(void (*handOver)()) {
  flushHandOver.store(handOver);
}

void ResetTraceFile() noexcept {
  try {
    std::lock_guard<std::mutex> fileLock(fileWriters);
    std::lock_guard<std::mutex> lock(writers);
    const std::string& path = CurrentTraceFileName();
    Held().text.clear();
    File().Close();
    if (!path.empty()) ::unlink(path.c_str());
  } catch (...) {
  }
}

}  // namespace tralvo
