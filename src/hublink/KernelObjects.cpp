/*
 * Gives named mutexes and in-process events one shared life cycle. GetHandle() drives the virtual
 * CreateOrOpen() and records the result, Close() undoes it through CloseHandle(), and waiting on
 * an object calls GetHandle() first, so a closed object is opened again by its next wait. Mutexes
 * count as existing by their lock file and do their locking through NamedMutex, while named events
 * share one state through a table in this process.
 */
#include "hublink/KernelObjects.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "base/Exception.h"
#include "hublink/RetryPause.h"
#include "platform/Directories.h"

namespace tralvo {
namespace {

constexpr int kHandleAttempts = 3;
constexpr uint32_t kLongestHandlePause = 99;

}  // namespace

// ---- TKernelObject

TKernelObject::TKernelObject(std::string name) : name_(std::move(name)) {}

void TKernelObject::GetHandle() {
  if (hasHandle_) return;
  std::string reason;
  for (int attempt = 1; attempt <= kHandleAttempts; ++attempt) {
    // The pause falls before the second and third attempts, so a first success costs no delay and
    // the last failure is reported at once.
    if (attempt > 1) PauseForRetry(0, kLongestHandlePause);
    bool created = false;
    if (CreateOrOpen(&created, &reason)) {
      hasHandle_ = true;
      createdHere_ = created;
      return;
    }
  }
  std::string message = std::string("TKernelObject.GetHandle can't create ") + ClassName();
  if (static_cast<unsigned char>(message.back()) >= 0x20) message += "\r\n";
  // The class name appears twice: a mutex yields "... can't create TMutex", then "TMutex", then
  // the reason of the last attempt, each on its own line.
  throw Exception(message + ClassName() + "\r\n" + reason);
}

void TKernelObject::Close() {
  if (!hasHandle_ || keepHandle_) return;
  CloseHandle();
  hasHandle_ = false;
}

// ---- TMutex

TMutex::TMutex(std::string name, bool initiallyOwned)
    : TKernelObjectOpen(std::move(name)), initiallyOwned_(initiallyOwned) {}

TMutex::~TMutex() {
  // Close() returns early while the keep flag is set, so the flag is cleared first. This has to
  // happen here, because in the base destructor the override of CloseHandle() could no longer be
  // reached.
  SetKeepHandle(false);
  Close();
}

bool TMutex::CreateOrOpen(bool* createdHere, std::string* reason) {
  if (Name().empty()) {
    *reason = "a mutex needs a name";
    return false;
  }
  std::string lockFile;
  try {
    lockFile = RuntimeSubdirectory("locks") + "/" + NamedMutex::EscapedName(Name());
  } catch (const std::exception& error) {
    *reason = error.what();
    return false;
  }
  *createdHere = false;
  if (::access(lockFile.c_str(), F_OK) != 0) {
    if (OpenOnly()) {
      *reason = "no mutex named \"" + Name() + "\" exists";
      return false;
    }
    // O_EXCL lets one process alone become the creator. If another creates the file after the
    // check above, EEXIST counts as opening an existing mutex and *createdHere stays false. The
    // descriptor is closed at once, since NamedMutex is given the name.
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      *createdHere = true;
    } else if (errno != EEXIST) {
      *reason = lockFile + ": " + std::strerror(errno);
      return false;
    }
  }
  mutex_ = std::make_unique<NamedMutex>(Name());
  // Initial ownership applies just to the creator; an object that found the lock file has to call
  // WaitFor() to own the mutex.
  if (*createdHere && initiallyOwned_ && !mutex_->WaitFor(NamedMutex::kInfinite)) {
    *reason = mutex_->LastError();
    mutex_.reset();
    return false;
  }
  return true;
}

void TMutex::CloseHandle() {
  mutex_.reset();
}

bool TMutex::WaitFor(uint32_t timeoutMs) {
  GetHandle();
  return mutex_->WaitFor(timeoutMs);
}

void TMutex::Release() {
  // Unlike WaitFor(), this does not open the mutex: without a handle there is nothing to release.
  if (mutex_) mutex_->Release();
}

// ---- TqkEvent

struct TqkEvent::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool manualReset = false;
  bool set = false;
};

namespace {

// Named events of this process, so that two objects of one name are one event.
class EventTable {
 public:
  static EventTable& Instance() {
    static EventTable table;
    return table;
  }
  std::shared_ptr<TqkEvent::State> OpenOrCreate(const std::string& name, bool manualReset,
                                                bool initialState, bool* created) {
    std::lock_guard lock(mutex_);
    // An unknown name gets an empty weak pointer here, and a name whose last event is gone holds
    // an expired one; both lead to a new state. For a live event the caller's manualReset and
    // initialState are ignored.
    if (auto existing = events_[name].lock()) {
      *created = false;
      return existing;
    }
    auto state = std::make_shared<TqkEvent::State>();
    state->manualReset = manualReset;
    state->set = initialState;
    events_[name] = state;
    *created = true;
    return state;
  }

 private:
  std::mutex mutex_;
  // Weak pointers, so the table does not keep an event alive once its last user drops it.
  std::map<std::string, std::weak_ptr<TqkEvent::State>> events_;
};

}  // namespace

TqkEvent::TqkEvent(std::string name, bool manualReset, bool initialState)
    : TKernelObject(std::move(name)), manualReset_(manualReset), initialState_(initialState) {
  GetHandle();  // cannot fail; the event is usable from every thread at once
}

bool TqkEvent::CreateOrOpen(bool* createdHere, std::string*) {
  if (Name().empty()) {
    state_ = std::make_shared<State>();
    state_->manualReset = manualReset_;
    state_->set = initialState_;
    *createdHere = true;
  } else {
    state_ = EventTable::Instance().OpenOrCreate(Name(), manualReset_, initialState_, createdHere);
  }
  return true;
}

void TqkEvent::CloseHandle() {
  state_.reset();
}

// Returns a shared copy, so the state outlives a wait even if the object gives up its own
// reference meanwhile.
std::shared_ptr<TqkEvent::State> TqkEvent::Handle() {
  GetHandle();
  return state_;
}

void TqkEvent::SetEvent() {
  auto state = Handle();
  std::lock_guard lock(state->mutex);
  state->set = true;
  // An auto-reset event lets one waiter through, so waking more would be useless. Setting it twice
  // before a wait still passes one waiter, as the flag does not count.
  if (state->manualReset)
    state->changed.notify_all();
  else
    state->changed.notify_one();
}

void TqkEvent::ResetEvent() {
  auto state = Handle();
  std::lock_guard lock(state->mutex);
  state->set = false;
}

bool TqkEvent::WaitFor(uint32_t timeoutMs) {
  auto state = Handle();
  std::unique_lock lock(state->mutex);
  auto isSet = [&] { return state->set; };
  if (timeoutMs == kInfinite)
    state->changed.wait(lock, isSet);
  else if (!state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet))
    return false;
  // Cleared under the lock that saw it set, so no second waiter can pass on the same signal.
  if (!state->manualReset) state->set = false;
  return true;
}

}  // namespace tralvo
