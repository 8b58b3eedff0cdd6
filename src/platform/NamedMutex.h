// A named mutex shared by every process of the installation: an advisory
// flock on <runtime>/locks/<escaped name>. Within one process an in-process
// table makes it recursive per thread, as on Windows: the holding thread may
// wait again (and must release as often), another thread of the same process
// waits like another process would. A holder that dies frees it (the kernel
// drops the flock with the descriptor).
//
// One object may be used from several threads; each thread's holds are
// counted separately.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tralvo {

class NamedMutex {
 public:
  // Names compare exactly (the lock file name is the escaped name). Creates
  // nothing yet; the lock file is opened on the first wait.
  explicit NamedMutex(std::string name);
  // Releases every hold this object still has, of every thread.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True when the calling thread holds the mutex within timeoutMs (0: try
  // once; kInfinite: wait as long as it takes). False on time-out, and when
  // the lock file cannot be opened (LastError() says why).
  bool WaitFor(uint32_t timeoutMs);
  // Gives back one hold of the calling thread; nothing when it holds none.
  void Release();

  const std::string& Name() const;
  // Why the last WaitFor failed to open the lock file; empty otherwise.
  std::string LastError() const;

  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  // The lock file name for a mutex name: bytes that cannot stand in a file
  // name ('/', '\', '%', control and high bytes, a leading '.') as %XX.
  static std::string EscapedName(std::string_view name);

 private:
  std::string name_;
  mutable std::mutex mutex_;              // guards the two below
  std::map<std::thread::id, int> holds_;  // this object's holds per thread
  std::string lastError_;
};

}  // namespace tralvo
