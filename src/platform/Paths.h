// Path texts as the system writes them ("C:\Temp.INI", "\chunks\home.htm")
// and the few file-system helpers that take such texts. Both "/" and "\"
// delimit; a text is turned into a native path only where it reaches the file
// system (NativePath). Pure text functions are thread safe; the file-system
// helpers are as thread safe as the calls they make.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// '/' or '\'.
bool IsPathDelimiter(char c);

// True when the path starts with a delimiter or has ':' as its second character.
bool IsAbsolutePath(std::string_view path);

// The native form: every "\" becomes "/", and a drive prefix "X:" becomes the
// directory $TRALVO_DRIVE_X names (any letter case of X), by default
// TemporaryDirectory(). "C:Temp.INI" and "C:\Temp.INI" both land in that
// directory. Other texts only get their delimiters changed.
std::string NativePath(std::string_view path);

// The path with a trailing delimiter: the style it already uses ("\" when it
// has a drive prefix or contains only backslashes, else "/"); unchanged when
// it already ends with a delimiter. An empty path stays empty.
std::string IncludeTrailingDelimiter(std::string_view path);

// The path without its trailing delimiters (a lone root "/" stays).
std::string ExcludeTrailingDelimiter(std::string_view path);

// Up to and including the last delimiter (or the "X:" of "X:name"); empty
// when the path has neither.
std::string ExtractFilePath(std::string_view path);

// What follows the last delimiter (or the "X:" prefix).
std::string ExtractFileName(std::string_view path);

// The extension of the file name with its dot (".ini"); empty when the file
// name has none. A dot in a directory name does not count.
std::string ExtractFileExt(std::string_view path);

// The path with the extension of its file name replaced by ext (which
// carries its own dot, or is empty to remove the extension).
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// File system helpers; all take system-style paths and apply NativePath
// themselves. Failures set errno, readable through LastErrorText().

// True when the path names an existing file that is not a directory.
bool FileExists(std::string_view path);
// True when the path names an existing directory.
bool DirectoryExists(std::string_view path);
// Creates the directory and its missing parents; true when it exists afterwards.
bool ForceDirectories(std::string_view path);
// True when the file exists and has no write permission bit at all.
bool IsFileReadOnly(std::string_view path);
// Clears (readOnly) or restores (owner write) the write permission; false on failure.
bool SetFileReadOnly(std::string_view path, bool readOnly);

// strerror(errno) of the last failed call of this thread.
std::string LastErrorText();

}  // namespace tralvo
