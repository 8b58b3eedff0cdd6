/*
 * Splits and rebuilds path texts that may use either delimiter and a drive prefix, and runs a few
 * file-system calls on them. The splitting functions share FileNameStart, which decides where the
 * file name begins, so the path part and the name part join back to the input. The file-system
 * functions go through NativePath first, which maps a drive letter to a directory found through
 * the environment on every call.
 */
#include "platform/Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "platform/Directories.h"

namespace tralvo {
namespace {

// The cast matters: isalpha is undefined for a negative char, which a byte from 0x80 up can be.
bool HasDrivePrefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Index just past the directory part: after the last delimiter, or after "X:".
size_t FileNameStart(std::string_view path) {
  // i stays one past the character looked at, so the unsigned index ends at 0 without wrapping.
  // "a/b.c" gives 2.
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathDelimiter(path[i - 1])) return i;
  return HasDrivePrefix(path) ? 2 : 0;
}

// 'c' and 'C' both read TRALVO_DRIVE_C; an empty variable counts as unset.
std::string DriveDirectory(char letter) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string variable = std::string("TRALVO_DRIVE_") + upper;
  const char* configured = std::getenv(variable.c_str());
  if (configured != nullptr && *configured != '\0') return configured;
  return TemporaryDirectory();
}

bool StatPath(std::string_view path, struct stat& info) {
  const std::string native = NativePath(path);
  return !native.empty() && ::stat(native.c_str(), &info) == 0;
}

}  // namespace

bool IsPathDelimiter(char c) {
  return c == '/' || c == '\\';
}

// Looser than HasDrivePrefix, which also wants a letter: "1:x" is absolute here, but NativePath
// maps no drive for it.
bool IsAbsolutePath(std::string_view path) {
  if (path.empty()) return false;
  return IsPathDelimiter(path[0]) || (path.size() >= 2 && path[1] == ':');
}

std::string NativePath(std::string_view path) {
  std::string native;
  if (HasDrivePrefix(path)) {
    // With "/data/" configured for C, dropping its trailing delimiter makes "C:\a" into "/data/a";
    // "C:a" gets its slash added below.
    native = ExcludeTrailingDelimiter(DriveDirectory(path[0]));
    path.remove_prefix(2);
    if (!path.empty() && !IsPathDelimiter(path[0])) native += '/';
  }
  for (char c : path) native += c == '\\' ? '/' : c;
  return native;
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string result(path);
  if (path.empty() || IsPathDelimiter(path.back())) return result;
  // "a\b" gets "\", the mixed "a\b/c" gets "/", and "C:/a" gets "\" because the drive prefix
  // decides.
  const bool backslashStyle = HasDrivePrefix(path) || (path.find('\\') != std::string_view::npos &&
                                                       path.find('/') == std::string_view::npos);
  result += backslashStyle ? '\\' : '/';
  return result;
}

std::string ExcludeTrailingDelimiter(std::string_view path) {
  while (path.size() > 1 && IsPathDelimiter(path.back())) path.remove_suffix(1);
  return std::string(path);
}

std::string ExtractFilePath(std::string_view path) {
  return std::string(path.substr(0, FileNameStart(path)));
}

std::string ExtractFileName(std::string_view path) {
  return std::string(path.substr(FileNameStart(path)));
}

std::string ExtractFileExt(std::string_view path) {
  const std::string_view name = path.substr(FileNameStart(path));
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const size_t nameStart = FileNameStart(path);
  // The search covers the file name alone, so "a.b/c" with ".ini" becomes "a.b/c.ini"; nameStart
  // turns the position back into one in the whole path.
  const size_t dot = path.substr(nameStart).rfind('.');
  std::string result(dot == std::string_view::npos ? path : path.substr(0, nameStart + dot));
  result += ext;
  return result;
}

bool FileExists(std::string_view path) {
  struct stat info {};
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool ForceDirectories(std::string_view path) {
  const std::string native = ExcludeTrailingDelimiter(NativePath(path));
  if (native.empty()) {
    errno = ENOENT;
    return false;
  }
  // Create each missing level from the top; an existing one is fine.
  for (size_t next = 1; next <= native.size(); ++next) {
    // Starting at 1 keeps a leading "/" from becoming an empty level: "/a/b" makes "/a", then
    // "/a/b".
    if (next != native.size() && native[next] != '/') continue;
    const std::string level = native.substr(0, next);
    if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // mkdir also reports EEXIST for a plain file of that name, so only this check proves that a
  // directory is there.
  if (DirectoryExists(native)) return true;
  errno = ENOTDIR;
  return false;
}

bool IsFileReadOnly(std::string_view path) {
  struct stat info {};
  return StatPath(path, info) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool SetFileReadOnly(std::string_view path, bool readOnly) {
  struct stat info {};
  if (!StatPath(path, info)) return false;
  // Clearing removes all three write bits, but restoring gives back the owner's only: 0664 becomes
  // 0444, then 0644.
  const mode_t mode =
      readOnly ? (info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (info.st_mode | S_IWUSR);
  // st_mode also holds the file type, which the mask strips before chmod.
  return ::chmod(NativePath(path).c_str(), mode & 07777) == 0;
}

std::string LastErrorText() {
  const int error = errno;
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not be in buffer.
  return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace tralvo
