// What the last save of a session left in this process when its object was
// freed: the record the save wrote and the lines of the object's lists as
// that record holds them. A later load of the session that reads exactly
// those bytes takes the lines instead of reading them line by line; any
// other content of the file (another process wrote it, say) is read as
// always. At most kMaxParkedSessions, the oldest go first. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/StringList.h"

namespace tralvo {

inline constexpr size_t kMaxParkedSessions = 128;
// Literals, Checked, Pending, ImageMaps, SavedStates.
inline constexpr size_t kParkedLists = 5;

struct ParkedSession {
  std::string record;
  std::array<std::vector<TStringEntry>, kParkedLists> lists;
};

// Replaces what was parked for path.
void ParkSession(const std::string& path, std::unique_ptr<ParkedSession> parked);
// What was parked for path, taken out; nullptr when nothing was.
std::unique_ptr<ParkedSession> TakeParkedSession(const std::string& path);
void ForgetParkedSessions();
size_t ParkedSessionCount();

}  // namespace tralvo
