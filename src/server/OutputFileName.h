// Names of response files: fresh temporary names and the test that tells
// the system's own numbered temporary files from any other file. Any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// Makes a new empty file "tmp<number>.htm" in the temporary directory and
// returns its path. The number is random (not guessable by another
// account) and the file is created exclusively, so two callers never get
// the same name. Empty when no file could be made.
std::string FreshTemporaryFileName();

// True when the letters of the name equal (ignoring case) the letters of
// the temporary directory followed by "tmphtm": one of the numbered files
// that FreshTemporaryFileName makes.
bool IsOwnTemporaryFileName(std::string_view name);

// True for a name of the form "tmp" + digits + ".htm" (ignoring case).
bool IsTemporaryResponseFileName(std::string_view fileName);

}  // namespace tralvo
