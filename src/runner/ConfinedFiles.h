// Files a runner sends from its directories (static files below the
// document root, SENDFILE targets): a request path or a SENDFILE text never
// reaches a file outside the directory, neither through ".." nor through a
// symbolic link, and only regular files are sent. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tralvo {

// The real path of the regular file that `relative` (a URL path, "/" or
// "\" delimited, already percent-decoded) names below `root`; nullopt when
// there is none or it lies outside.
std::optional<std::string> ConfinedFile(std::string_view root, std::string_view relative);

// A SENDFILE text: an absolute path that lies below `root`, or else a path
// taken relative to `root`; nullopt for anything else.
std::optional<std::string> ConfinedSendFile(std::string_view root, std::string_view path);

// The content type of a file by its extension; application/octet-stream
// when unknown.
std::string ContentTypeOf(std::string_view path);

// Reads a whole file of at most maxBytes; nullopt when it cannot be read or
// is larger.
std::optional<std::string> ReadWholeFile(const std::string& path, size_t maxBytes);

}  // namespace tralvo
