// Session files kept open between requests, by path: opening a file costs
// a walk of its path on every request, while a file kept open is only
// locked again. Nothing of the content is kept: every load reads the file
// under its lock, and a kept file that was renamed over, moved or removed
// meanwhile is found out by the lock (LockedFile::Relock) and opened anew.
// The files are kept unlocked, so other processes are never held up. The
// oldest are closed beyond kMaxKeptFiles. Main thread only, but for
// ReturnKeptFile: a file a handed-over save took along comes back through
// it from the thread that wrote it.
#pragma once

#include <cstddef>
#include <string>

#include "sessions/FileSharing.h"

namespace tralvo {

inline constexpr size_t kMaxKeptFiles = 128;

// The kept file of that path (closed when there is none), taken out, once
// the writes of the path handed over so far (HandedOverWrites.h) are done.
LockedFile TakeKeptFile(const std::string& path);
// Keeps an open, unlocked file for the next TakeKeptFile of path.
void KeepFile(const std::string& path, LockedFile file);
// KeepFile from any thread: the file is kept once the main thread next
// asks the kept files for anything.
void ReturnKeptFile(const std::string& path, LockedFile file);
// Closes every kept file.
void CloseKeptFiles();
size_t KeptFileCount();

}  // namespace tralvo
