// The resource record that wraps a component stream in a session file:
// 0xFF, the type 10, the upper-case class name ended by a zero byte, the
// flags 0x1030 and the stream's length. Layout: docs/formats/session-file.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tralvo {

constexpr uint8_t kResourceMarker = 0xFF;
constexpr uint16_t kResourceTypeData = 10;
constexpr uint16_t kResourceFlags = 0x1030;
constexpr size_t kMaxResourceNameLength = 63;

// Appends a record header for a stream of streamLength bytes; the class
// name is upper-cased and cut to 63 characters.
void AppendResourceHeader(std::string& out, std::string_view className, uint32_t streamLength);
// Rewrites the length field of a header appended at headerStart.
void PatchResourceLength(std::string& out, size_t headerStart, uint32_t streamLength);

struct ResourceRecord {
  std::string_view className;  // as stored: upper case
  std::string_view stream;     // exactly the length the header gives
};

// Splits a record. Throws EReadError: "Invalid stream format" when the
// record does not begin with 0xFF and 10 or its name has no end within 63
// characters; a length beyond the bytes left is named with both numbers.
// Bytes after the stream are ignored (a save that was cut short of its
// final truncation leaves the old tail there).
ResourceRecord ReadResourceRecord(std::string_view bytes);

}  // namespace tralvo
