// Session numbers mapped to the handle of an application process, bounded:
// when full, the entry set longest ago goes. Not thread-safe (used under the
// hub's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tralvo {

class SessionHandles {
 public:
  explicit SessionHandles(size_t most) : most_(most) {}

  // Sets the handle of the session; a new entry may push out the oldest.
  void Set(int64_t session, std::string_view handle);
  // The session's handle; nullptr when there is none.
  const std::string* Find(int64_t session) const;
  // Forgets every session of the handle.
  void ForgetHandle(std::string_view handle);
  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string handle;
    uint64_t stamp = 0;  // of the line in order_ that set it
  };
  size_t most_;
  uint64_t stamps_ = 0;
  std::unordered_map<int64_t, Entry> entries_;
  // In the order the entries were made; a line whose stamp no longer
  // matches its entry (forgotten, or made again later) is passed over.
  std::deque<std::pair<int64_t, uint64_t>> order_;
};

}  // namespace tralvo
