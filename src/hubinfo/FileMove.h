// Moving a file without ever losing it: the sessions directory holds the
// session files of every process, so a move either completes or leaves the
// source where it was. Thread safe.
#pragma once

#include <string>

namespace tralvo {

// Moves from -> to (system-style paths). Renames; when renaming is refused
// (another file system, say) copies the bytes to a new file, flushes it to
// disk, checks its size and only then deletes the source. Never replaces an
// existing target. False when the file did not move; the source is then
// untouched and no partial target is left.
bool MoveFileNoLoss(const std::string& from, const std::string& to);

// The rename step, replaceable so that tests can force the copy path. It
// returns 0 or -1 with errno, and must not replace an existing target.
using RenameFunction = int (*)(const char* from, const char* to);
void SetRenameFunction(RenameFunction rename);  // nullptr: the system's
RenameFunction DefaultRenameFunction();

}  // namespace tralvo
