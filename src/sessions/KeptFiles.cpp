#include "sessions/KeptFiles.h"

#include <atomic>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/HandedOverWrites.h"

namespace tralvo {

namespace {

// Most recently kept first.
struct KeptFiles {
  using Entries = std::list<std::pair<std::string, LockedFile>>;
  Entries entries;
  std::unordered_map<std::string, Entries::iterator> byPath;
};

// Never destroyed: a session object may end during the destruction of
// statics; the system closes what is left at exit.
KeptFiles& Kept() {
  static KeptFiles* const kept = new KeptFiles;
  return *kept;
}

// The files given back by other threads, oldest first.
struct ReturnedFiles {
  std::mutex mutex;
  std::vector<std::pair<std::string, LockedFile>> files;
  std::atomic<bool> any{false};
};

ReturnedFiles& Returned() {
  static ReturnedFiles* const returned = new ReturnedFiles;
  return *returned;
}

void Keep(KeptFiles& kept, const std::string& path, LockedFile file) {
  if (!file.IsOpen()) return;
  if (const auto found = kept.byPath.find(path); found != kept.byPath.end()) {
    kept.entries.erase(found->second);
    kept.byPath.erase(found);
  }
  kept.entries.emplace_front(path, std::move(file));
  kept.byPath.emplace(path, kept.entries.begin());
  while (kept.entries.size() > kMaxKeptFiles) {
    kept.byPath.erase(kept.entries.back().first);
    kept.entries.pop_back();
  }
}

// The kept files with those given back meanwhile.
KeptFiles& KeptNow() {
  KeptFiles& kept = Kept();
  ReturnedFiles& returned = Returned();
  if (!returned.any.load(std::memory_order_acquire)) return kept;
  std::vector<std::pair<std::string, LockedFile>> files;
  {
    std::lock_guard lock(returned.mutex);
    files.swap(returned.files);
    returned.any.store(false, std::memory_order_relaxed);
  }
  for (auto& [path, file] : files) Keep(kept, path, std::move(file));
  return kept;
}

}  // namespace

LockedFile TakeKeptFile(const std::string& path) {
  AwaitWritesOf(path);  // a write handed over takes its file along
  KeptFiles& kept = KeptNow();
  const auto found = kept.byPath.find(path);
  if (found == kept.byPath.end()) return {};
  LockedFile file = std::move(found->second->second);
  kept.entries.erase(found->second);
  kept.byPath.erase(found);
  return file;
}

void KeepFile(const std::string& path, LockedFile file) {
  if (!file.IsOpen()) return;
  Keep(KeptNow(), path, std::move(file));
}

void ReturnKeptFile(const std::string& path, LockedFile file) {
  if (!file.IsOpen()) return;
  ReturnedFiles& returned = Returned();
  std::lock_guard lock(returned.mutex);
  returned.files.emplace_back(path, std::move(file));
  returned.any.store(true, std::memory_order_release);
}

void CloseKeptFiles() {
  KeptFiles& kept = KeptNow();
  kept.byPath.clear();
  kept.entries.clear();
}

size_t KeptFileCount() {
  return KeptNow().entries.size();
}

}  // namespace tralvo
