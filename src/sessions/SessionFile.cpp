/*
 * Saves a component as one resource record in a session file and loads it back. A save builds the
 * whole record in memory, then locks the file and either overwrites it in place or renames a new
 * file over it, depending on the record's size. A load locks the file against writers, reads it
 * whole and parses the bytes from memory. The other public operations first wait for handed-over
 * writes of the path, but WriteRecord does not. A caller can lend an open file through a pointer
 * and may get it back unlocked for next time.
 */
#include "sessions/SessionFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/HandedOverWrites.h"
#include "platform/Paths.h"
#include "sessions/ResourceRecord.h"
#include "sessions/TWriter.h"

namespace tralvo {

namespace {

SessionFileResult Failure(SessionFileCode code, const std::string& path, const std::string& text) {
  SessionFileResult result;
  result.code = code;
  result.message = path + ": " + text;
  return result;
}

SessionFileResult OpenFailure(const LockedFile& file, const std::string& path) {
  switch (file.State()) {
    case LockedFile::Status::NotFound:
      return Failure(SessionFileCode::NotFound, path, "file not found");
    case LockedFile::Status::Busy:
      return Failure(SessionFileCode::Busy, path, "held by another process");
    default:
      return Failure(SessionFileCode::IoError, path, std::strerror(file.Error()));
  }
}

// Reads errno, so it has to be called before another system call can change it.
SessionFileResult SystemFailure(const std::string& path, const char* what) {
  return Failure(SessionFileCode::IoError, path, std::string(what) + ": " + std::strerror(errno));
}

// Goes on after a partial write and repeats a call that a signal interrupted. On false, part of
// the bytes may already be in the file.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += written;
  }
  return true;
}

// Days since 30 December 1899, local time, as the moment it names.
timespec LocalDateTimeToTimespec(DateTime date) {
  constexpr double kUnixEpochDays = 25569.0;  // 1 January 1970
  const double seconds = (date.days - kUnixEpochDays) * 86400.0;
  // Rounding down keeps the fraction from being negative for dates before 1970, as the nanoseconds
  // must be.
  const double whole = std::floor(seconds);
  const time_t asIfUtc = static_cast<time_t>(whole);
  std::tm broken{};
  // Splits the count into calendar fields without shifting it, and mktime then reads those fields
  // as local time. 25569.5 becomes 12:00 on 1 January 1970 and so the moment of local noon that
  // day.
  gmtime_r(&asIfUtc, &broken);
  broken.tm_isdst = -1;  // mktime reads the fields as local time
  timespec result{};
  result.tv_sec = std::mktime(&broken);
  result.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
  return result;
}

bool SetDate(int fd, DateTime date) {
  const timespec moment = LocalDateTimeToTimespec(date);
  const timespec times[2] = {moment, moment};
  return ::futimens(fd, times) == 0;
}

// A temporary file beside target, locked, with target's permissions.
int CreateTemporaryBeside(const std::string& target, int targetFd, std::string& temporaryPath) {
  // The same directory keeps both names on one file system, which rename needs.
  const std::string directory = ExtractFilePath(target);
  temporaryPath = directory + "." + ExtractFileName(target) + ".XXXXXX";
  // mkostemp replaces the X's in temporaryPath with the name it chose, which the caller needs for
  // the rename or the removal.
  const int fd = ::mkostemp(temporaryPath.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat old {};
  if (::fstat(targetFd, &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  (void)::flock(fd, LOCK_EX);  // new, so nobody else can hold it yet
  return fd;
}

}  // namespace

// The largest record written over the old content in place: one memory page, or 4096 bytes when
// the system doesn't tell its page size.
size_t InPlaceWriteLimit() {
  static const size_t limit = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : size_t{4096};
  }();
  return limit;
}

std::string BuildSessionRecord(const TComponent& object) {
  // Sized as the last record was: a session changes little between saves.
  thread_local size_t lastSize = 1024;
  std::string record;
  record.reserve(lastSize + 64);
  // The length isn't known before the stream is written, so zero holds its place until
  // PatchResourceLength fills it in.
  AppendResourceHeader(record, object.ClassName(), 0);
  const size_t streamStart = record.size();
  {
    TWriter writer(record);
    writer.WriteRootComponent(object);
  }
  const size_t streamLength = record.size() - streamStart;
  // Checked before the size is narrowed to the 32 bits of the length field.
  if (streamLength > kMaxStreamBytes) throw EWriteError("Session too large for its file");
  PatchResourceLength(record, 0, static_cast<uint32_t>(streamLength));
  lastSize = record.size();
  return record;
}

// Turns a bad record header into a failed result with the error's text; the object isn't touched
// in that case.
ReadResult ReadSessionRecord(std::string_view bytes, TComponent& object,
                             const ReadOptions& options) {
  ResourceRecord record;
  try {
    record = ReadResourceRecord(bytes);
  } catch (const EReadError& error) {
    ReadResult result;
    result.error = error.what();
    return result;
  }
  // How far into bytes the stream begins, 14 for a class name of four letters. It goes along
  // because the reader is given the stream without its header.
  const size_t streamOffset = static_cast<size_t>(record.stream.data() - bytes.data());
  return ReadComponentStream(record.stream, object, options, streamOffset);
}

SessionFile::SessionFile(std::string path)
    : path_(std::move(path)), nativePath_(NativePath(path_)) {}

bool SessionFile::Exists() const {
  // A write still under way might be about to create the file.
  AwaitWritesOf(path_);
  return FileExists(path_);
}

// A missing directory shows as NotFound on a create: make it, then try again.
LockedFile SessionFile::OpenForWriting(const SessionFileOptions& options) const {
  LockedFile file =
      LockedFile::Open(nativePath_, FileAccess::WriteExclusive, options.sharingRetryMs);
  if (file.State() != LockedFile::Status::NotFound) return file;
  const std::string directory = ExtractFilePath(nativePath_);
  // When no directory can be made, the caller gets the first NotFound and its message.
  if (directory.empty() || !ForceDirectories(directory)) return file;
  return LockedFile::Open(nativePath_, FileAccess::WriteExclusive, options.sharingRetryMs);
}

SessionFileResult SessionFile::SaveToFile(const TComponent& object,
                                          const SessionFileOptions& options,
                                          LockedFile* kept) const {
  AwaitWritesOf(path_);
  std::string record;
  try {
    // Built before the file is opened, so an object that can't be written leaves the old file as
    // it was.
    record = BuildSessionRecord(object);
  } catch (const std::exception& error) {
    return Failure(SessionFileCode::IoError, path_, error.what());
  }
  return WriteRecord(std::move(record), options, kept);
}

// The lent file is moved out of kept at once, and it comes back only after a successful write in
// place. After a rename, or a failure past that point, the caller has no kept file, and the next
// save opens the path anew.
SessionFileResult SessionFile::WriteRecord(std::string record, const SessionFileOptions& options,
                                           LockedFile* kept) const {
  LockedFile file;
  if (kept != nullptr && kept->IsOpen()) {
    file = std::move(*kept);
    if (file.Relock(nativePath_, FileAccess::WriteExclusive, options.sharingRetryMs) ==
        LockedFile::Status::Busy)
      return OpenFailure(file, path_);
  }
  // Reached with a closed file when none was lent or when Relock gave it up.
  if (!file.IsOpen()) file = OpenForWriting(options);
  if (!file.IsOpen()) return OpenFailure(file, path_);

  // A small record goes straight over the old bytes; a larger one takes the longer way through a
  // temporary file below.
  if (record.size() <= InPlaceWriteLimit()) {
    if (!WriteAllAt(file.Handle(), record, 0)) return SystemFailure(path_, "write");
    // Cutting costs a journal transaction; a file no longer than the record needs none.
    if (static_cast<uint64_t>(file.Info().st_size) > record.size() &&
        ::ftruncate(file.Handle(), static_cast<off_t>(record.size())) != 0)
      return SystemFailure(path_, "truncate");
    // Comes after the write and the cut, since both would set the modification time again. A date
    // of zero days leaves the time as the write made it.
    if (options.fileDate.days != 0 && !SetDate(file.Handle(), options.fileDate))
      return SystemFailure(path_, "set date");
    // The flag tells a save (false) from a load (true).
    if (options.beforeClose) options.beforeClose(file.Handle(), false);
    if (kept != nullptr) {
      // A kept file must not hold its lock, or other processes would wait for it between requests.
      file.Unlock();
      *kept = std::move(file);
    }
    // The last use of record, as the move empties it.
    if (options.writtenRecord != nullptr) *options.writtenRecord = std::move(record);
    return {};
  }

  std::string temporaryPath;
  // The old file stays open and locked until the return, so processes that honour the lock keep
  // out during the swap.
  const int temporary = CreateTemporaryBeside(nativePath_, file.Handle(), temporaryPath);
  if (temporary < 0) return SystemFailure(path_, "create temporary file");
  auto abandon = [&](const char* what) {
    // Made before close and unlink, which could overwrite errno.
    SessionFileResult failure = SystemFailure(path_, what);
    ::close(temporary);
    ::unlink(temporaryPath.c_str());
    return failure;
  };
  if (!WriteAllAt(temporary, record, 0)) return abandon("write");
  if (options.fileDate.days != 0 && !SetDate(temporary, options.fileDate))
    return abandon("set date");
  if (options.beforeClose) options.beforeClose(temporary, false);
  // The rename swaps the files in one step: whoever opens the path finds the old record or the
  // complete new one. The content, the date and beforeClose therefore come first. The old handle
  // now belongs to a file without this name, so it isn't handed back through kept.
  if (::rename(temporaryPath.c_str(), nativePath_.c_str()) != 0) return abandon("rename");
  ::close(temporary);
  if (options.writtenRecord != nullptr) *options.writtenRecord = std::move(record);
  return {};
}

// Opened for writing too when the caller keeps the file for its save; a
// file we may read but not write is read as before.
LockedFile SessionFile::OpenForReading(const SessionFileOptions& options, bool& writable) const {
  if (writable) {
    LockedFile file =
        LockedFile::Open(nativePath_, FileAccess::ReadDenyWriteWritable, options.sharingRetryMs);
    // Busy and NotFound go back as they are, since read access alone wouldn't help. Failed leads
    // to a second try for reading, and writable tells the caller that such a file can't serve a
    // later save.
    if (file.State() != LockedFile::Status::Failed) return file;
    writable = false;
  }
  return LockedFile::Open(nativePath_, FileAccess::ReadDenyWrite, options.sharingRetryMs);
}

SessionFileResult SessionFile::LoadFromFile(TComponent& object, const SessionFileOptions& options,
                                            LockedFile* keep) const {
  AwaitWritesOf(path_);
  // Stays true for a file that was lent and locked again; OpenForReading clears it when it had to
  // settle for read access.
  bool writable = keep != nullptr;
  LockedFile file;
  if (keep != nullptr && keep->IsOpen()) {
    file = std::move(*keep);
    if (file.Relock(nativePath_, FileAccess::ReadDenyWrite, options.sharingRetryMs) ==
        LockedFile::Status::Busy)
      return OpenFailure(file, path_);
  }
  if (!file.IsOpen()) file = OpenForReading(options, writable);
  if (!file.IsOpen()) return OpenFailure(file, path_);
  SessionFileResult result = ReadOpenFile(file, object, options);
  // Handed back even when the content could not be parsed, so the save that follows can still use
  // the open file.
  if (writable) {
    file.Unlock();
    *keep = std::move(file);
  }
  return result;
}

SessionFileResult SessionFile::ReadOpenFile(const LockedFile& file, TComponent& object,
                                            const SessionFileOptions& options) const {
  const struct stat& info = file.Info();
  // Covers the files that WritePlaceholder leaves, which exist but hold no record yet; they get a
  // code of their own instead of Corrupt.
  if (info.st_size == 0) return Failure(SessionFileCode::Empty, path_, "empty file");
  // Checked before the buffer is allocated, so a huge file can't claim that much memory.
  if (static_cast<uint64_t>(info.st_size) > kMaxStreamBytes)
    return Failure(SessionFileCode::Corrupt, path_,
                   "file of " + std::to_string(info.st_size) + " bytes is too large");
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t have = 0;
  // pread may deliver less than was asked for, so this goes on until the buffer is full or the
  // file ends.
  while (have < bytes.size()) {
    const ssize_t got =
        ::pread(file.Handle(), bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemFailure(path_, "read");
    if (got == 0) break;  // shorter than it was a moment ago
    have += static_cast<size_t>(got);
  }
  // Drops the zero bytes that were not overwritten, so that they aren't parsed as content.
  bytes.resize(have);
  // Sees the raw bytes before the object changes, and whether or not they turn out to be readable.
  if (options.beforeRead) options.beforeRead(bytes);
  ReadResult read = ReadSessionRecord(bytes, object, options.read);
  if (!read.ok) {
    SessionFileResult result = Failure(SessionFileCode::Corrupt, path_, read.error);
    // What was skipped is reported for failed reads as well as for successful ones.
    result.skipped = std::move(read.skipped);
    return result;
  }
  if (options.beforeClose) options.beforeClose(file.Handle(), true);
  SessionFileResult result;
  result.skipped = std::move(read.skipped);
  return result;
}

// Creates the file, or empties an existing one, and with it claims the path under the lock.
// Whatever was stored there is lost.
SessionFileResult SessionFile::WritePlaceholder(const SessionFileOptions& options) const {
  AwaitWritesOf(path_);
  LockedFile file = OpenForWriting(options);
  if (!file.IsOpen()) return OpenFailure(file, path_);
  if (::ftruncate(file.Handle(), 0) != 0) return SystemFailure(path_, "truncate");
  return {};
}

// Sets both the access and the modification time by path, without opening or locking the file. The
// wait comes first because a write finishing later would set the time again.
SessionFileResult SessionFile::TouchFile(DateTime date) const {
  AwaitWritesOf(path_);
  const timespec moment = LocalDateTimeToTimespec(date);
  const timespec times[2] = {moment, moment};
  if (::utimensat(AT_FDCWD, nativePath_.c_str(), times, 0) != 0)
    return SystemFailure(path_, "set date");
  return {};
}

}  // namespace tralvo
