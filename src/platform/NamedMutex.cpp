#include "platform/NamedMutex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Directories.h"

namespace tralvo {
namespace {

using Clock = std::chrono::steady_clock;

// Most holders keep a mutex for microseconds (a settings slot is read under
// it on every request), so the first pauses are short; they grow to the
// longest for a holder that keeps it.
constexpr auto kFirstPause = std::chrono::microseconds(20);
constexpr auto kLongestPause = std::chrono::microseconds(10000);

// The process's view of every named mutex: which thread holds it (or is
// taking the file lock for it), how often, and the descriptor carrying the
// flock. One thread at a time per name reaches the file lock.
class HoldTable {
 public:
  static HoldTable& Instance() {
    static HoldTable table;
    return table;
  }

  // Waits until no other thread of this process holds or takes the name.
  // True when the calling thread already held it (the count went up); false
  // with *claimed set when the thread may now take the file lock; false
  // otherwise (time-out).
  bool Enter(const std::string& name, std::optional<Clock::time_point> deadline, bool* claimed) {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    *claimed = false;
    for (;;) {
      auto found = entries_.find(name);
      if (found == entries_.end()) {
        entries_[name] = Entry{self, 0, -1};
        *claimed = true;
        return false;
      }
      if (found->second.owner == self && found->second.count > 0) {
        ++found->second.count;
        return true;
      }
      if (!deadline) {
        changed_.wait(lock);
      } else if (changed_.wait_until(lock, *deadline) == std::cv_status::timeout &&
                 Clock::now() >= *deadline) {
        return false;
      }
    }
  }

  // After Enter claimed the name: fd >= 0 records the hold, -1 gives the claim up.
  void Settle(const std::string& name, int fd) {
    std::lock_guard lock(mutex_);
    if (fd >= 0) {
      entries_[name] = Entry{std::this_thread::get_id(), 1, fd};
    } else {
      entries_.erase(name);
    }
    changed_.notify_all();
  }

  // Takes `count` holds of `owner` back; the last one drops the file lock.
  void Leave(const std::string& name, std::thread::id owner, int count) {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(name);
    if (found == entries_.end() || found->second.owner != owner) return;
    found->second.count -= count;
    if (found->second.count > 0) return;
    ::flock(found->second.fd, LOCK_UN);
    ::close(found->second.fd);
    entries_.erase(found);
    changed_.notify_all();
  }

 private:
  struct Entry {
    std::thread::id owner;
    int count;  // 0 while the owner is still taking the file lock
    int fd;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Entry> entries_;
};

// Retries the non-blocking lock with short, growing pauses: flock itself
// cannot wait with a time-out.
bool LockFile(int fd, std::optional<Clock::time_point> deadline) {
  auto pause = kFirstPause;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const auto now = Clock::now();
    if (deadline && now >= *deadline) return false;
    auto sleep = pause;
    if (deadline)
      sleep =
          std::min(sleep, std::chrono::duration_cast<std::chrono::microseconds>(*deadline - now) +
                              std::chrono::microseconds(1000));
    std::this_thread::sleep_for(sleep);
    pause = std::min(pause * 2, kLongestPause);
  }
}

bool NeedsEscape(unsigned char c, bool first) {
  return c < 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '%' || (first && c == '.');
}

}  // namespace

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex() {
  std::lock_guard lock(mutex_);
  for (const auto& [thread, count] : holds_) HoldTable::Instance().Leave(name_, thread, count);
}

const std::string& NamedMutex::Name() const {
  return name_;
}

std::string NamedMutex::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

std::string NamedMutex::EscapedName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (NeedsEscape(c, i == 0)) {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  return escaped;
}

bool NamedMutex::WaitFor(uint32_t timeoutMs) {
  std::optional<Clock::time_point> deadline;
  if (timeoutMs != kInfinite) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto fail = [this](std::string error) {
    std::lock_guard lock(mutex_);
    lastError_ = std::move(error);
    return false;
  };
  if (name_.empty()) return fail("a named mutex needs a name");

  bool claimed = false;
  HoldTable& table = HoldTable::Instance();
  if (!table.Enter(name_, deadline, &claimed)) {
    if (!claimed) return false;
    std::string lockFile;
    int fd = -1;
    try {
      lockFile = CheckedRuntimeSubdirectory("locks") + "/" + EscapedName(name_);
      fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 && errno == ENOENT) {
        // The directory went away since it was checked: make it again.
        ForgetCheckedRuntimeSubdirectory("locks");
        lockFile = CheckedRuntimeSubdirectory("locks") + "/" + EscapedName(name_);
        fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      }
    } catch (const std::exception& error) {
      table.Settle(name_, -1);
      return fail(error.what());
    }
    if (fd < 0) {
      const std::string reason = lockFile + ": " + std::strerror(errno);
      table.Settle(name_, -1);
      return fail(reason);
    }
    if (!LockFile(fd, deadline)) {
      const int error = errno;
      ::close(fd);
      table.Settle(name_, -1);
      if (error == EWOULDBLOCK || error == EINTR) return false;
      return fail(lockFile + ": " + std::strerror(error));
    }
    table.Settle(name_, fd);
  }
  std::lock_guard lock(mutex_);
  ++holds_[std::this_thread::get_id()];
  lastError_.clear();
  return true;
}

void NamedMutex::Release() {
  const auto self = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  auto found = holds_.find(self);
  if (found == holds_.end()) return;
  if (--found->second == 0) holds_.erase(found);
  HoldTable::Instance().Leave(name_, self, 1);
}

}  // namespace tralvo
