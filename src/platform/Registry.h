// HKEY_LOCAL_MACHINE stand-in: one section per key path in the INI file
// $TRALVO_REGISTRY (default <WindowsDirectory>/registry.ini). A key path like
// "Software\Vorn Tools\Tralvo" is the section name; a leading "\" is ignored,
// "/" is read as "\". Every call reads the file again. Thread safe within the
// process (calls are serialised).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

// The registry file in use now.
std::string RegistryFileName();

// The value, or nullopt when the key or value does not exist.
std::optional<std::string> RegistryReadString(std::string_view keyPath, std::string_view valueName);

// Writes the value (creating the key); false when the file cannot be written.
bool RegistryWriteString(std::string_view keyPath, std::string_view valueName,
                         std::string_view value);

// The "name=value" lines of the key (comments left out); empty when missing.
std::vector<std::string> RegistryReadKey(std::string_view keyPath);

}  // namespace tralvo
