#include "sessions/KeptFiles.h"

#include <list>
#include <unordered_map>
#include <utility>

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

}  // namespace

LockedFile TakeKeptFile(const std::string& path) {
  KeptFiles& kept = Kept();
  const auto found = kept.byPath.find(path);
  if (found == kept.byPath.end()) return {};
  LockedFile file = std::move(found->second->second);
  kept.entries.erase(found->second);
  kept.byPath.erase(found);
  return file;
}

void KeepFile(const std::string& path, LockedFile file) {
  if (!file.IsOpen()) return;
  KeptFiles& kept = Kept();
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

void CloseKeptFiles() {
  KeptFiles& kept = Kept();
  kept.byPath.clear();
  kept.entries.clear();
}

size_t KeptFileCount() {
  return Kept().entries.size();
}

}  // namespace tralvo
