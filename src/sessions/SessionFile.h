// A SessionFile holds one surfer's session object between requests, in the
// file the hub's sessions mask names, shared by every process of an AppID.
// Main thread only (it reads and writes live components), but for
// WriteRecord. Every other operation first waits for the writes of its
// path handed over to another thread (HandedOverWrites.h).
// Layout and limits: docs/formats/session-file.md.
//
// Locking. Readers take a shared flock and writers an exclusive one, so a
// reader keeps writers out and a writer keeps everyone out, as the Windows
// sharing modes of the original do; a file another process holds is
// retried for up to 1000 ms (FileSharing.h).
//
// Writing. A save never leaves a file that reads back wrong, whenever the
// writing process is killed:
//  - a record that fits in one memory page (4096 bytes here, where almost
//    every session lies) is written with one positioned write at offset 0,
//    then a longer file is cut to the record's length. The kernel copies one page
//    as a whole, so a kill leaves the old or the new record; and a record
//    carries its own length, so a kill before the cut only leaves old bytes
//    behind the new record, which readers ignore;
//  - a larger record goes to a temporary file in the same directory, which
//    is renamed over the old one; readers and writers that waited on the old
//    file open the new one (LockedFile).
// Neither syncs to the disk: the state survives a killed process, not a
// power cut (a session is worth less than an fsync on every request).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/TComponent.h"
#include "sessions/FileSharing.h"
#include "sessions/TReader.h"

namespace tralvo {

enum class SessionFileCode {
  Ok,
  NotFound,  // no such file
  Empty,     // a placeholder: loads as a new session
  Busy,      // held by another process beyond the retry time
  IoError,   // the system refused (the message has its text)
  Corrupt    // not a session record (the message names the place)
};

struct SessionFileResult {
  SessionFileCode code = SessionFileCode::Ok;
  std::string message;               // the file and what went wrong
  std::vector<std::string> skipped;  // values a load read but did not apply
  bool Ok() const { return code == SessionFileCode::Ok; }
};

struct SessionFileOptions {
  // Set as the file's date after a write; 0 leaves the date the write gave.
  DateTime fileDate{};
  // Runs after the file was read or written, before it is closed.
  std::function<void(int fileHandle, bool reading)> beforeClose;
  uint32_t sharingRetryMs = kSharingRetryMs;
  ReadOptions read;
  // Sees the bytes a load read, before they are read into the object.
  std::function<void(std::string_view record)> beforeRead;
  // Receives the record a save wrote.
  std::string* writtenRecord = nullptr;
};

class SessionFile {
 public:
  // A system-style path ("\" and drive letters allowed; NativePath applies).
  explicit SessionFile(std::string path);

  const std::string& Path() const { return path_; }
  bool Exists() const;

  // Creates the directory path when missing, then writes the object's
  // record (see above). On failure the file holds what it held before.
  // kept: the file as a load with `keep` left it; it is locked again and
  // used while it is still linked (not renamed over or removed), which
  // spares a second open per request. A record written in place leaves the
  // file in *kept again, open and unlocked, for the next load.
  SessionFileResult SaveToFile(const TComponent& object, const SessionFileOptions& options = {},
                               LockedFile* kept = nullptr) const;
  // The file part of SaveToFile: writes a record BuildSessionRecord made.
  // Any thread; waits for no handed-over write.
  SessionFileResult WriteRecord(std::string record, const SessionFileOptions& options = {},
                                LockedFile* kept = nullptr) const;
  // Reads the stored properties into object (lists are replaced by what the
  // file holds). NotFound and Empty are failed loads that leave object
  // untouched, as do Busy, IoError and a Corrupt record (TReader checks the
  // whole stream before it assigns anything).
  // keep: receives the file, open for writing but unlocked, for SaveToFile
  // (left closed when the file could not be opened for writing). A file
  // already open in *keep (kept from an earlier save or load of this path)
  // is locked and read instead of opening the path, unless it was renamed
  // over or removed meanwhile.
  SessionFileResult LoadFromFile(TComponent& object, const SessionFileOptions& options = {},
                                 LockedFile* keep = nullptr) const;
  // Creates or truncates the file and writes nothing.
  SessionFileResult WritePlaceholder(const SessionFileOptions& options = {}) const;
  // Sets the file's date (local time).
  SessionFileResult TouchFile(DateTime date) const;

 private:
  LockedFile OpenForWriting(const SessionFileOptions& options) const;
  LockedFile OpenForReading(const SessionFileOptions& options, bool& writable) const;
  SessionFileResult ReadOpenFile(const LockedFile& file, TComponent& object,
                                 const SessionFileOptions& options) const;

  std::string path_;
  std::string nativePath_;
};

// The record SaveToFile writes: resource header and component stream.
std::string BuildSessionRecord(const TComponent& object);
// Reads a whole record into object.
ReadResult ReadSessionRecord(std::string_view bytes, TComponent& object,
                             const ReadOptions& options = {});

// Records up to this size are written in place (one memory page).
size_t InPlaceWriteLimit();

}  // namespace tralvo
