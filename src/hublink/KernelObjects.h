// Kernel objects of the hub link: named mutexes shared with the other
// processes (on NamedMutex), events, and an in-process lock.
//
// Access control: every object lives under the runtime directory (mode 0700)
// or in this process, so only the installation's account reaches it; there
// are no further security attributes to set.
//
// One object is meant for the threads of one process; TqkEvent and
// TqkCriticalSection are thread safe, TMutex is (per NamedMutex) too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/NamedMutex.h"

namespace tralvo {

class TKernelObject {
 public:
  explicit TKernelObject(std::string name);
  virtual ~TKernelObject() = default;
  TKernelObject(const TKernelObject&) = delete;
  TKernelObject& operator=(const TKernelObject&) = delete;

  // Creates or opens the object on first use: up to 3 attempts with a pause
  // of 0 to 99 ms between them. Throws Exception "TKernelObject.GetHandle
  // can't create <class>" + the reason when all fail.
  void GetHandle();
  bool HasHandle() const { return hasHandle_; }
  // Gives the handle up unless KeepHandle() is set; the next use opens again.
  void Close();

  const std::string& Name() const { return name_; }
  // True when this object created the system object (no earlier one existed).
  bool CreatedHere() const { return createdHere_; }
  bool KeepHandle() const { return keepHandle_; }
  void SetKeepHandle(bool keep) { keepHandle_ = keep; }

 protected:
  // One attempt. Sets *createdHere; on failure returns false with *reason.
  virtual bool CreateOrOpen(bool* createdHere, std::string* reason) = 0;
  virtual void CloseHandle() = 0;
  virtual const char* ClassName() const = 0;

 private:
  std::string name_;
  bool hasHandle_ = false;
  bool createdHere_ = false;
  bool keepHandle_ = false;
};

// A kernel object that may also be opened without being created.
class TKernelObjectOpen : public TKernelObject {
 public:
  using TKernelObject::TKernelObject;
  bool OpenOnly() const { return openOnly_; }
  void SetOpenOnly(bool openOnly) { openOnly_ = openOnly; }

 private:
  bool openOnly_ = false;
};

// A named mutex shared by every process of the installation, recursive per
// thread. "Exists" means its lock file exists.
class TMutex : public TKernelObjectOpen {
 public:
  explicit TMutex(std::string name, bool initiallyOwned = false);
  ~TMutex() override;

  // True when acquired within timeoutMs (kInfinite: no limit).
  bool WaitFor(uint32_t timeoutMs);
  void Release();

  static constexpr uint32_t kInfinite = NamedMutex::kInfinite;

 protected:
  bool CreateOrOpen(bool* createdHere, std::string* reason) override;
  void CloseHandle() override;
  const char* ClassName() const override { return "TMutex"; }

 private:
  bool initiallyOwned_;
  std::unique_ptr<NamedMutex> mutex_;
};

// An event: manual-reset (stays set until ResetEvent) or auto-reset (one
// waiter passes, then it is reset). Events of the same non-empty name in
// this process are one event; the system uses no event across processes.
class TqkEvent : public TKernelObject {
 public:
  explicit TqkEvent(std::string name = "", bool manualReset = false, bool initialState = false);

  void SetEvent();
  void ResetEvent();
  // True when the event was set within timeoutMs (kInfinite: no limit).
  bool WaitFor(uint32_t timeoutMs);

  static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  struct State;

 protected:
  bool CreateOrOpen(bool* createdHere, std::string* reason) override;
  void CloseHandle() override;
  const char* ClassName() const override { return "TqkEvent"; }

 private:
  std::shared_ptr<State> Handle();

  bool manualReset_;
  bool initialState_;
  std::shared_ptr<State> state_;
};

// An in-process lock; the same thread may enter again (and leaves as often).
class TqkCriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }
  bool TryEnter() { return mutex_.try_lock(); }

  // For std::lock_guard / std::unique_lock.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace tralvo
