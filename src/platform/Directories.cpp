#include "platform/Directories.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace tralvo {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

[[noreturn]] void Fail(const std::string& path, const std::string& fault) {
  throw std::runtime_error("runtime directory " + path + ": " + fault);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Creates the directory with mode 0700 when missing, then refuses it unless it
// is a real directory of ours that nobody else could have put anything into:
// the mailslots and locks inside it must not be open to other accounts. One of
// ours that others could only read or enter (a directory made under umask 022)
// holds nothing planted, so it is closed to 0700 and used.
void EnsurePrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    Fail(path, "cannot create it: " + std::string(std::strerror(errno)));
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0)
    Fail(path, "cannot read it: " + std::string(std::strerror(errno)));
  if (!S_ISDIR(info.st_mode)) Fail(path, "not a directory");
  if (info.st_uid != ::geteuid())
    Fail(path, "owned by user " + std::to_string(info.st_uid) + ", not by us (" +
                   std::to_string(::geteuid()) + ")");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    Fail(path,
         "mode " + ModeText(info.st_mode) + " lets other users write into it; it must be 0700");
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
    Fail(path, "mode " + ModeText(info.st_mode) +
                   " and cannot close it to 0700: " + std::string(std::strerror(errno)));
}

}  // namespace

std::string WindowsDirectory() {
  std::string directory = Environment("TRALVO_WINDIR");
  if (directory.empty()) {
    const std::string home = Environment("HOME");
    directory = (home.empty() ? TemporaryDirectory() : home) + "/.config/tralvo";
  }
  directory = ExcludeTrailingDelimiter(directory);
  if (!DirectoryExists(directory) && !ForceDirectories(directory))
    throw std::runtime_error("Windows directory " + directory +
                             ": cannot create it: " + LastErrorText());
  return directory;
}

std::string SystemDirectory() {
  return WindowsDirectory();
}

std::string TemporaryDirectory() {
  const std::string directory = Environment("TMPDIR");
  return directory.empty() ? "/tmp" : ExcludeTrailingDelimiter(directory);
}

std::string RuntimeDirectory() {
  std::string directory = Environment("TRALVO_RUNTIME_DIR");
  if (directory.empty()) {
    const std::string xdg = Environment("XDG_RUNTIME_DIR");
    directory = xdg.empty() ? "/tmp/tralvo-" + std::to_string(::getuid())
                            : ExcludeTrailingDelimiter(xdg) + "/tralvo";
  }
  directory = ExcludeTrailingDelimiter(directory);
  EnsurePrivateDirectory(directory);
  return directory;
}

std::string RuntimeSubdirectory(const std::string& name) {
  const std::string directory = RuntimeDirectory() + "/" + name;
  EnsurePrivateDirectory(directory);
  return directory;
}

namespace {

// The settings the runtime directory depends on.
std::string RuntimeLocationKey() {
  return Environment("TRALVO_RUNTIME_DIR") + '\n' + Environment("XDG_RUNTIME_DIR");
}

struct CheckedSubdirectory {
  std::string location;
  std::string directory;
};

// Exit handlers may open mailslots after the thread's cache is gone; they
// then check the directory every time.
thread_local bool checkedCacheGone = false;

struct CheckedCache {
  std::map<std::string, CheckedSubdirectory> entries;
  ~CheckedCache() { checkedCacheGone = true; }
};

thread_local CheckedCache checkedSubdirectories;

}  // namespace

std::string CheckedRuntimeSubdirectory(const std::string& name) {
  if (checkedCacheGone) return RuntimeSubdirectory(name);
  std::string location = RuntimeLocationKey();
  CheckedSubdirectory& checked = checkedSubdirectories.entries[name];
  if (checked.directory.empty() || checked.location != location) {
    checked.directory = RuntimeSubdirectory(name);
    checked.location = std::move(location);
  }
  return checked.directory;
}

void ForgetCheckedRuntimeSubdirectory(const std::string& name) {
  if (!checkedCacheGone) checkedSubdirectories.entries.erase(name);
}

// The program of a process never changes (exec starts a new one), so it is
// asked for once: every line of the info log names it. Never destroyed:
// the exit handlers still log.
std::string ProgramPath() {
  static const std::string* path = [] {
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return new std::string(length > 0 ? std::string(buffer, static_cast<size_t>(length))
                                      : std::string());
  }();
  return *path;
}

std::string ProgramDirectory() {
  const std::string program = ProgramPath();
  if (program.empty()) return std::string();
  return ExcludeTrailingDelimiter(ExtractFilePath(program));
}

}  // namespace tralvo
