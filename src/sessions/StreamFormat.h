// The value tags and limits of the binary component stream that session
// files and clones use. Layout and limits: docs/formats/session-file.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/Exception.h"

namespace tralvo {

enum class ValueTag : uint8_t {
  Null = 0,  // also ends lists, property lists and object lists
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,  // 80-bit floating point
  String = 6,    // length byte, bytes
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LString = 12,  // 4-byte length, bytes
  Nil = 13,
  Collection = 14,
  Single = 15,
  Currency = 16,
  Date = 17,
  WString = 18,  // 4-byte count of 2-byte characters
  Int64 = 19,
};
constexpr uint8_t kLastValueTag = 19;

// "TPF0", the signature every component stream starts with.
constexpr char kStreamSignature[] = "TPF0";
// The object prefix byte: 0xF0 combined with the filer flags.
constexpr uint8_t kObjectFlagsPrefix = 0xF0;
constexpr uint8_t kFlagChildPos = 2;

// The buffer of the stream writer.
constexpr size_t kFilerBufferSize = 4096;
// Objects, lists and collections nested within each other, root included.
constexpr int kMaxNestingDepth = 32;
// Whole session files above this are not read.
constexpr size_t kMaxStreamBytes = 64u << 20;

// A stream that cannot be read: the message names the place (byte offset
// and, where known, the property path).
class EReadError : public Exception {
 public:
  EReadError(size_t offset, std::string path, const std::string& message);
  size_t Offset() const { return offset_; }
  const std::string& Path() const { return path_; }

 private:
  size_t offset_;
  std::string path_;
};

// A component that cannot be written (a class name or a property name too
// long for a short string, nesting beyond the limit).
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace tralvo
