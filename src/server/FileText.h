// Reads a whole file for the request reader without ever blocking on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tralvo {

// The content of a regular file of at most maxBytes at the native path;
// nullopt when it cannot be opened or read, is no regular file (FIFOs and
// devices are never waited on), is a symbolic link (when refuseLinks) or is
// larger.
std::optional<std::string> ReadRegularFile(const std::string& nativePath, size_t maxBytes,
                                           bool refuseLinks = false);

}  // namespace tralvo
