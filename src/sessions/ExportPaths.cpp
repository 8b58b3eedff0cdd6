/*
 * Turns a target URL into one relative to a source document by splitting both into origin and
 * path, dropping the directories they share, climbing out of the source's remaining ones and
 * descending into the target's. Where no relative form can be made, the target comes back as it
 * was.
 */
#include "sessions/ExportPaths.h"

#include <vector>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

// Both views point into the URL given to PartsOf, or to a literal, so that URL's text must outlive
// them.
struct UrlParts {
  std::string_view origin;  // "http://host" or empty
  std::string_view path;    // from the first "/" of the path on
};

UrlParts PartsOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {{}, url};
  const size_t pathStart = url.find('/', scheme + 3);
  if (pathStart == std::string_view::npos) return {url, "/"};
  return {url.substr(0, pathStart), url.substr(pathStart)};
}

// The names before the last slash, without the file name: "/site/a/here.htm" gives "site" and "a",
// "/here.htm" gives none. Empty parts are skipped, so a doubled slash adds no level.
std::vector<std::string_view> Directories(std::string_view path) {
  std::vector<std::string_view> directories;
  const size_t last = path.rfind('/');
  if (last == std::string_view::npos) return directories;
  std::string_view dirs = path.substr(0, last);
  while (!dirs.empty()) {
    const size_t slash = dirs.find('/');
    const std::string_view part = dirs.substr(0, slash);
    if (!part.empty()) directories.push_back(part);
    if (slash == std::string_view::npos) break;
    dirs.remove_prefix(slash + 1);
  }
  return directories;
}

}  // namespace

std::string RelativeUrl(std::string_view from, std::string_view to) {
  const UrlParts source = PartsOf(from);
  const UrlParts target = PartsOf(to);
  if (!SameText(source.origin, target.origin)) return std::string(to);
  if (source.path.empty() || source.path.front() != '/' || target.path.empty() ||
      target.path.front() != '/')
    return std::string(to);

  // Only the path decides; what follows "?" or "#" rides along.
  const size_t tail = target.path.find_first_of("?#");
  const std::string_view targetPath = target.path.substr(0, tail);
  const std::string_view rest =
      tail == std::string_view::npos ? std::string_view() : target.path.substr(tail);

  // The source's query is cut off first, since a slash inside it would count as a directory and
  // add a "../" too many.
  const std::vector<std::string_view> fromDirs =
      Directories(source.path.substr(0, source.path.find_first_of("?#")));
  const std::vector<std::string_view> toDirs = Directories(targetPath);
  size_t common = 0;
  while (common < fromDirs.size() && common < toDirs.size() && fromDirs[common] == toDirs[common])
    ++common;

  std::string relative;
  for (size_t i = common; i < fromDirs.size(); ++i) relative += "../";
  for (size_t i = common; i < toDirs.size(); ++i) {
    relative += toDirs[i];
    relative += '/';
  }
  // The target path starts with "/", so rfind finds a slash; a path ending in one adds nothing
  // here.
  relative += targetPath.substr(targetPath.rfind('/') + 1);
  // From "/site/a/here.htm" to "/site/a/" nothing is left, and an empty reference would mean the
  // current document instead of its directory.
  if (relative.empty()) relative = "./";
  return relative + std::string(rest);
}

}  // namespace tralvo
