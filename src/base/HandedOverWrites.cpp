#include "base/HandedOverWrites.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tralvo {
namespace {

std::atomic<WriteHandOver> handOver{nullptr};

// The writes pending by path. Never destroyed: a write may end while the
// statics of the process are destroyed.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  std::unordered_map<std::string, int> byPath;
  int waiting = 0;
};

Pending& AllPending() {
  static Pending* const pending = new Pending;
  return *pending;
}

// Most loads and saves meet no pending write of their path, and often none
// at all: this spares them the lock.
std::atomic<int> pendingCount{0};

}  // namespace

HandedOverWrite::HandedOverWrite(std::string path) : path_(std::move(path)) {
  Pending& pending = AllPending();
  std::lock_guard lock(pending.mutex);
  ++pending.byPath[path_];
  pendingCount.fetch_add(1, std::memory_order_relaxed);
}

HandedOverWrite::~HandedOverWrite() {
  Done();
}

void HandedOverWrite::Run() noexcept {
  if (done_) return;
  Write();
  Done();
}

void HandedOverWrite::Done() noexcept {
  if (done_) return;
  done_ = true;
  Pending& pending = AllPending();
  std::lock_guard lock(pending.mutex);
  if (const auto found = pending.byPath.find(path_);
      found != pending.byPath.end() && --found->second == 0)
    pending.byPath.erase(found);
  pendingCount.fetch_sub(1, std::memory_order_release);
  if (pending.waiting > 0) pending.done.notify_all();
}

void SetWriteHandOver(WriteHandOver taker) {
  handOver.store(taker);
}

bool WritesAreHandedOver() {
  return handOver.load() != nullptr;
}

void HandOverWrite(std::unique_ptr<HandedOverWrite> write) {
  if (WriteHandOver taker = handOver.load()) return taker(std::move(write));
  write->Run();
}

void AwaitWritesOf(const std::string& path) {
  if (pendingCount.load(std::memory_order_acquire) == 0) return;
  Pending& pending = AllPending();
  std::unique_lock lock(pending.mutex);
  ++pending.waiting;
  pending.done.wait(lock, [&] { return !pending.byPath.contains(path); });
  --pending.waiting;
}

void AwaitAllWrites() {
  if (pendingCount.load(std::memory_order_acquire) == 0) return;
  Pending& pending = AllPending();
  std::unique_lock lock(pending.mutex);
  ++pending.waiting;
  pending.done.wait(lock, [&] { return pending.byPath.empty(); });
  --pending.waiting;
}

}  // namespace tralvo
