/*
 * Turns a root directory and a caller's path text into the resolved path of a regular file, and
 * separately loads files and names their content types. Both lookups resolve the root, build a
 * candidate path and pass it to one shared check, which compares the two resolved paths. By then
 * ".." and symbolic links are gone, so a plain prefix comparison is enough. The reader takes a
 * path as given, without any check against a root, so a path from a request goes through a lookup
 * first.
 */
#include "runner/ConfinedFiles.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/TextUtil.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

// realpath fails for a path that does not exist, so nullopt here also means that there is no such
// file or directory.
std::optional<std::string> RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

// The character after the prefix must be "/": for the root "/srv/www", "/srv/www/a" passes and
// "/srv/www2/a" does not. The root is not below itself. "/" is handled apart because it already
// ends with the delimiter.
bool IsBelow(const std::string& real, const std::string& rootReal) {
  if (rootReal == "/") return real.size() > 1;
  return real.size() > rootReal.size() && real.compare(0, rootReal.size(), rootReal) == 0 &&
         real[rootReal.size()] == '/';
}

std::optional<std::string> RegularFileBelow(const std::string& candidate,
                                            const std::string& rootReal) {
  const std::optional<std::string> real = RealPath(candidate);
  if (!real || !IsBelow(*real, rootReal)) return std::nullopt;
  struct stat info {};
  if (::stat(real->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return real;
}

}  // namespace

std::optional<std::string> ConfinedFile(std::string_view root, std::string_view relative) {
  // A NUL would end the path early at c_str(), so a text that holds one is refused.
  if (root.empty() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  const std::optional<std::string> rootReal = RealPath(NativePath(root));
  if (!rootReal) return std::nullopt;
  while (!relative.empty() && IsPathDelimiter(relative.front())) relative.remove_prefix(1);
  // A path of delimiters alone names the root itself, which is no file to send.
  if (relative.empty()) return std::nullopt;
  std::string native(relative);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return RegularFileBelow(*rootReal + "/" + native, *rootReal);
}

std::optional<std::string> ConfinedSendFile(std::string_view root, std::string_view path) {
  if (root.empty() || path.empty() || path.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::optional<std::string> rootReal = RealPath(NativePath(root));
  if (!rootReal) return std::nullopt;
  // An absolute text that fails here gets a second try: "/img/a.png" may still name "img/a.png"
  // below the root.
  if (IsAbsolutePath(path)) {
    if (auto file = RegularFileBelow(NativePath(path), *rootReal)) return file;
  }
  return ConfinedFile(root, path);
}

std::string ContentTypeOf(std::string_view path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".htm", "text/html"},       {".html", "text/html"},     {".txt", "text/plain"},
      {".css", "text/css"},        {".js", "text/javascript"}, {".json", "application/json"},
      {".xml", "application/xml"}, {".png", "image/png"},      {".gif", "image/gif"},
      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},    {".ico", "image/x-icon"},
      {".svg", "image/svg+xml"},   {".webp", "image/webp"},    {".pdf", "application/pdf"},
      {".zip", "application/zip"}, {".wav", "audio/wav"},      {".mp3", "audio/mpeg"},
      {".csv", "text/csv"},        {".wrl", "x-world/x-vrml"},
  };
  const std::string extension = ExtractFileExt(path);
  for (const auto& [known, type] : kTypes) {
    if (SameText(extension, known)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // Type and size are taken from the open descriptor, so they describe the file that is read
  // below, and the limit applies before any memory is allocated for it.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string content(static_cast<size_t>(info.st_size), '\0');
  size_t have = 0;
  // One read may deliver less than was asked for. A file that shrank after fstat ends the loop
  // early, and the resize then drops the unfilled zeros.
  while (have < content.size()) {
    const ssize_t got = ::read(fd, content.data() + have, content.size() - have);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  ::close(fd);
  content.resize(have);
  return content;
}

}  // namespace tralvo
