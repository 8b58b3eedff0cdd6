/*
 * Holds parked sessions in a list ordered by time of parking, with a map from path to list
 * position for direct access. Parking and taking change both together, so each list entry has
 * exactly one map entry. Taking a session hands its ownership to the caller and leaves nothing
 * behind.
 */
#include "sessions/ParkedSessions.h"

#include <list>
#include <unordered_map>
#include <utility>

namespace tralvo {

namespace {

// Most recently parked first.
struct Parked {
  using Entries = std::list<std::pair<std::string, std::unique_ptr<ParkedSession>>>;
  Entries entries;
  std::unordered_map<std::string, Entries::iterator> byPath;
};

// Never destroyed, like the kept files.
Parked& AllParked() {
  static Parked* const parked = new Parked;
  return *parked;
}

}  // namespace

void ParkSession(const std::string& path, std::unique_ptr<ParkedSession> session) {
  Parked& parked = AllParked();
  // The old entry goes even when session is null, so parking nullptr simply forgets the path.
  if (const auto found = parked.byPath.find(path); found != parked.byPath.end()) {
    parked.entries.erase(found->second);
    parked.byPath.erase(found);
  }
  if (session == nullptr) return;
  parked.entries.emplace_front(path, std::move(session));
  parked.byPath.emplace(path, parked.entries.begin());
  while (parked.entries.size() > kMaxParkedSessions) {
    // The map entry goes first, because its key is read from the list entry that pop_back
    // destroys.
    parked.byPath.erase(parked.entries.back().first);
    parked.entries.pop_back();
  }
}

std::unique_ptr<ParkedSession> TakeParkedSession(const std::string& path) {
  Parked& parked = AllParked();
  const auto found = parked.byPath.find(path);
  if (found == parked.byPath.end()) return nullptr;
  std::unique_ptr<ParkedSession> session = std::move(found->second->second);
  // The list position is read out of the map entry, so that entry has to be erased last.
  parked.entries.erase(found->second);
  parked.byPath.erase(found);
  return session;
}

void ForgetParkedSessions() {
  Parked& parked = AllParked();
  parked.byPath.clear();
  parked.entries.clear();
}

size_t ParkedSessionCount() {
  return AllParked().entries.size();
}

}  // namespace tralvo
