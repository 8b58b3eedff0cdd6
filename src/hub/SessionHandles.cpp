/*
 * Keeps a bounded map of sessions beside a queue of their creation order, where a stamp ties each
 * queue line to the entry it was made for.
 */
#include "hub/SessionHandles.h"

namespace tralvo {

void SessionHandles::Set(int64_t session, std::string_view handle) {
  auto [entry, made] = entries_.try_emplace(session);
  // A known session keeps its stamp and its place in the queue, so a changed handle does not make
  // it younger.
  if (!made) {
    if (entry->second.handle != handle) entry->second.handle.assign(handle);
    return;
  }
  entry->second.handle.assign(handle);
  entry->second.stamp = ++stamps_;
  order_.emplace_back(session, stamps_);
  while (entries_.size() > most_ && !order_.empty()) {
    // A line with an outdated stamp is dropped without erasing, so a session forgotten and set
    // again is not pushed out by its old line.
    const auto [oldest, stamp] = order_.front();
    order_.pop_front();
    if (const auto found = entries_.find(oldest);
        found != entries_.end() && found->second.stamp == stamp)
      entries_.erase(found);
  }
  // Lines of forgotten entries pile up only until they reach the front;
  // a long run of forgetting trims them here.
  if (order_.size() > 2 * most_ + 16) {
    std::deque<std::pair<int64_t, uint64_t>> live;
    for (const auto& line : order_) {
      const auto found = entries_.find(line.first);
      if (found != entries_.end() && found->second.stamp == line.second) live.push_back(line);
    }
    order_.swap(live);
  }
}

const std::string* SessionHandles::Find(int64_t session) const {
  const auto found = entries_.find(session);
  return found == entries_.end() ? nullptr : &found->second.handle;
}

void SessionHandles::ForgetHandle(std::string_view handle) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.handle == handle; });
}

}  // namespace tralvo
