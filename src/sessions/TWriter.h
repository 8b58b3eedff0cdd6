// TWriter: writes components in the binary component stream, generically
// over their property tables. Main thread only (it reads live components).
// Layout and limits: docs/formats/session-file.md.
//
// What is written, per object: class name, name, then every property of the
// class chain (parent rows first) that is stored and differs from its
// default, then the owned components, each in the same form:
//  - scalars with the smallest value tag that holds them; read-only scalars
//    are not written (they could not be read back);
//  - Object properties that hold a string list as "<prop>.Strings" (a list
//    of strings), a TWebListCollection as a collection (tag 14), any other
//    persistent object as its own properties under "<prop>.<sub>", and a
//    component as a reference identifier (see ReferenceName);
//  - events as the identifier of the handler's name.
// Without a default in the table, an empty string and a zero float count as
// the default; integers, booleans and enumerations are then always written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/TComponent.h"
#include "core/StringList.h"
#include "sessions/StreamFormat.h"

namespace tralvo {

// Where the writer's buffer goes when it is full or flushed.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Append(const char* data, size_t size) = 0;
};

// Appends to a string the caller owns.
class StringSink : public ByteSink {
 public:
  explicit StringSink(std::string& target) : target_(target) {}
  void Append(const char* data, size_t size) override { target_.append(data, size); }

 private:
  std::string& target_;
};

class TWriter {
 public:
  explicit TWriter(ByteSink& sink, size_t bufferSize = kFilerBufferSize);
  // Appends to target, writing into its own storage: no buffer of its own,
  // and no second copy of the bytes.
  explicit TWriter(std::string& target);
  ~TWriter();  // flushes what is left
  TWriter(const TWriter&) = delete;
  TWriter& operator=(const TWriter&) = delete;

  // "TPF0" followed by the root object with all its owned components.
  // Throws EWriteError for what the format cannot hold.
  void WriteRootComponent(const TComponent& root);
  void FlushBuffer();

  // The identifier a reference from inside `root` is written as: the name
  // of a component `root` owns, "Owner" for root itself, "<owner>.<name>"
  // for a component of another owner, "<name>.Owner" when that owner has no
  // name; empty (nothing written) for a component without a name.
  static std::string ReferenceName(const TComponent& target, const TComponent& root);

 private:
  void WriteComponent(const TComponent& component, int depth);
  void WriteProperties(const TPersistent& object, const std::string& prefix, int depth);
  void WriteProperty(const TPersistent& object, const PropertyInfo& property,
                     const std::string& prefix, int depth);
  void WriteObjectProperty(const PropertyInfo& property, TPersistent* value,
                           const std::string& prefix, int depth);
  void WritePropertyName(std::string_view prefix, std::string_view name,
                         std::string_view suffix = {});
  void WriteScalar(const PropertyInfo& property, const Value& value);
  void WriteStringList(const TStringList& list);

  void MakeRoom();
  void WriteByte(uint8_t byte);
  void WriteBytes(const void* data, size_t size);
  void WriteTag(ValueTag tag) { WriteByte(static_cast<uint8_t>(tag)); }
  void WriteLittleEndian(uint64_t value, int byteCount);
  void WriteShortString(std::string_view text);
  void WriteInteger(int64_t value);
  void WriteString(std::string_view text);
  void WriteIdent(std::string_view ident);
  void WriteDouble(ValueTag tag, double value);

  ByteSink* sink_ = nullptr;
  // Left uninitialised: only the bytes written are ever read.
  std::unique_ptr<char[]> ownBuffer_;
  // Without a sink: the target, and where the bytes not yet kept start in it.
  std::string* target_ = nullptr;
  size_t targetStart_ = 0;
  // The own buffer, or the room in the target beyond targetStart_.
  char* buffer_ = nullptr;
  size_t bufferSize_ = 0;
  size_t used_ = 0;
  const TComponent* root_ = nullptr;
};

// The component stream of root as one string (writer buffer of 4096 bytes).
std::string WriteComponentStream(const TComponent& root);

// True when the stream leaves a scalar property's value out: it equals the
// property's default, or, without one, it is an empty string or a zero
// float or date. The direct copy of a template follows the same rule.
bool StreamSkipsValue(const PropertyInfo& property, const Value& value);

}  // namespace tralvo
