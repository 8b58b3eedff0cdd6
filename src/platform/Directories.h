// The directories the system asks the platform for (Windows directory,
// temporary directory, runtime directory, program directory). Every call reads
// the environment again: nothing is cached, so tests can move them. Paths come
// back without a trailing delimiter. Thread safe as far as the environment is
// not changed at the same time.
#pragma once

#include <string>

namespace tralvo {

// $TRALVO_WINDIR, else $HOME/.config/tralvo; created (with its parents) when
// missing. Throws std::runtime_error naming the path when it cannot be created.
std::string WindowsDirectory();

// Same as WindowsDirectory().
std::string SystemDirectory();

// $TMPDIR, else /tmp.
std::string TemporaryDirectory();

// $TRALVO_RUNTIME_DIR, else $XDG_RUNTIME_DIR/tralvo, else /tmp/tralvo-<uid>;
// created with mode 0700 when missing. Only the installation's account may
// reach the mailslots and locks in it, so an existing one is refused (throws
// std::runtime_error naming the path and the fault) when it is not a
// directory (a symbolic link included), is owned by another user, or lets
// group or others write into it. One of ours that others could only read or
// enter is closed to 0700 and used.
std::string RuntimeDirectory();

// RuntimeDirectory() + "/" + name, created with mode 0700 when missing and
// checked like RuntimeDirectory() ("locks", "mailslot"). Throws
// std::runtime_error naming the path on failure.
std::string RuntimeSubdirectory(const std::string& name);

// RuntimeSubdirectory(name), checked once per thread and runtime location:
// mailslots and locks are opened several times per request, and the check
// costs a handful of system calls. A caller that finds the directory gone
// calls ForgetCheckedRuntimeSubdirectory and asks again.
std::string CheckedRuntimeSubdirectory(const std::string& name);
void ForgetCheckedRuntimeSubdirectory(const std::string& name);

// Full path of the running program (/proc/self/exe); empty when unknown.
std::string ProgramPath();

// The directory of ProgramPath(); empty when unknown.
std::string ProgramDirectory();

}  // namespace tralvo
