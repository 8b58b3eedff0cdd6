/*
 * Writes and reads the header in front of a component stream, byte by byte in little-endian order,
 * so the result does not depend on the machine. A writer can append the header with a provisional
 * length and patch it once the stream's size is known.
 */
#include "sessions/ResourceRecord.h"

#include "base/TextUtil.h"
#include "sessions/StreamFormat.h"

namespace tralvo {

namespace {

// Returns the end of what it put at `at`.
char* PutLittleEndian(char* at, uint32_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) *at++ = static_cast<char>(value >> (8 * i));
  return at;
}

uint32_t LittleEndianAt(std::string_view bytes, size_t at, int byteCount) {
  uint32_t value = 0;
  for (int i = 0; i < byteCount; ++i)
    value |= uint32_t{static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)])} << (8 * i);
  return value;
}

}  // namespace

void AppendResourceHeader(std::string& out, std::string_view className, uint32_t streamLength) {
  // Put together on the stack and appended at once: one per save.
  char header[1 + 2 + kMaxResourceNameLength + 1 + 2 + 4];
  char* end = header;
  *end++ = static_cast<char>(kResourceMarker);
  end = PutLittleEndian(end, kResourceTypeData, 2);
  // The cut at 63 characters also keeps the name within the stack buffer, which has room for just
  // that many.
  for (const char c : className.substr(0, kMaxResourceNameLength)) *end++ = UpCase(c);
  *end++ = '\0';
  end = PutLittleEndian(end, kResourceFlags, 2);
  end = PutLittleEndian(end, streamLength, 4);
  out.append(header, static_cast<size_t>(end - header));
}

void PatchResourceLength(std::string& out, size_t headerStart, uint32_t streamLength) {
  // The search starts behind the marker and the type, because the type 10 is stored as 0A 00 and
  // its zero byte would pass for the end of the name. For the name "TFOO" at headerStart 0 the end
  // is at 7 and the length at 10.
  const size_t nameEnd = out.find('\0', headerStart + 3);
  for (int i = 0; i < 4; ++i)
    out[nameEnd + 3 + static_cast<size_t>(i)] = static_cast<char>(streamLength >> (8 * i));
}

ResourceRecord ReadResourceRecord(std::string_view bytes) {
  if (bytes.size() < 3 || static_cast<uint8_t>(bytes[0]) != kResourceMarker ||
      LittleEndianAt(bytes, 1, 2) != kResourceTypeData)
    throw EReadError(0, {}, "Invalid stream format");
  const size_t nameEnd = bytes.find('\0', 3);
  if (nameEnd == std::string_view::npos || nameEnd - 3 > kMaxResourceNameLength)
    throw EReadError(3, {}, "Invalid stream format");
  // Skips the zero byte and the two bytes of flags, whose value is not checked.
  const size_t lengthAt = nameEnd + 3;
  if (bytes.size() < lengthAt + 4) throw EReadError(nameEnd + 1, {}, "record header cut short");
  const uint32_t length = LittleEndianAt(bytes, lengthAt, 4);
  const size_t streamAt = lengthAt + 4;
  // The subtraction can't wrap, as the check above has made sure that the length field lies within
  // bytes.
  if (length > bytes.size() - streamAt)
    throw EReadError(lengthAt, {},
                     "stream length " + std::to_string(length) + ", only " +
                         std::to_string(bytes.size() - streamAt) + " bytes left");
  // Both views point into bytes, which must outlive the record.
  return {bytes.substr(3, nameEnd - 3), bytes.substr(streamAt, length)};
}

}  // namespace tralvo
