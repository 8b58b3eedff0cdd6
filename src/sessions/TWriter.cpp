/*
 * Turns a component and the components below it into the binary component stream, driven by the
 * property table of each class. WriteRootComponent puts down the signature, then WriteComponent
 * recurses through the tree and hands each object's properties to WriteProperties, which leaves
 * out values equal to their default. All bytes pass through one buffer: either a block flushed to
 * a ByteSink or the tail of a caller's string, with MakeRoom and FlushBuffer hiding the
 * difference. In string mode the target has its true size only after FlushBuffer or the
 * destructor. A value that cannot be represented throws EWriteError midway, with the bytes before
 * it already written.
 */
#include "sessions/TWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/TextUtil.h"
#include "server/TWebListCollection.h"
#include "sessions/ExtendedFloat.h"
#include "sessions/NestedObjectKind.h"

namespace tralvo {

// bufferSize must be at least 1, because in this mode room is made only by emptying the buffer,
// never by enlarging it.
TWriter::TWriter(ByteSink& sink, size_t bufferSize)
    : sink_(&sink),
      ownBuffer_(std::make_unique_for_overwrite<char[]>(bufferSize)),
      buffer_(ownBuffer_.get()),
      bufferSize_(bufferSize) {}

// Appends after whatever target already holds. The string must outlive the writer and stay
// untouched between flushes, as buffer_ points into it.
TWriter::TWriter(std::string& target) : target_(&target), targetStart_(target.size()) {
  MakeRoom();
}

TWriter::~TWriter() {
  FlushBuffer();
}

void TWriter::FlushBuffer() {
  if (target_ != nullptr) {
    // What is written is kept; the room beyond it goes until the next write.
    targetStart_ += used_;
    target_->resize(targetStart_);
    buffer_ = target_->data() + targetStart_;
    // With no room left, the next write goes through MakeRoom, which grows the string again and
    // sets buffer_ anew.
    bufferSize_ = 0;
    used_ = 0;
    return;
  }
  if (used_ == 0) return;
  sink_->Append(buffer_, used_);
  used_ = 0;
}

// The buffer is full: flushed to the sink, or the target grown (the
// capacity it was given first, then doubled).
void TWriter::MakeRoom() {
  if (target_ == nullptr) return FlushBuffer();
  // used_ stays as it is, since growing the string keeps the bytes already written. The 256 gives
  // an empty string a start: with little capacity it grows to 256, and once that is full to 2 *
  // 256 + 256 = 768.
  const size_t size = std::max(target_->capacity(), 2 * (targetStart_ + used_) + 256);
  target_->resize(size);
  // Growing may have moved the string's storage, so the old pointer is no longer valid.
  buffer_ = target_->data() + targetStart_;
  bufferSize_ = size - targetStart_;
}

void TWriter::WriteBytes(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // Data larger than the free room goes out in pieces, with MakeRoom called between them, so size
  // may exceed the whole buffer.
  while (size > 0) {
    if (used_ == bufferSize_) MakeRoom();
    const size_t chunk = std::min(size, bufferSize_ - used_);
    std::memcpy(buffer_ + used_, bytes, chunk);
    used_ += chunk;
    bytes += chunk;
    size -= chunk;
  }
}

void TWriter::WriteByte(uint8_t byte) {
  if (used_ == bufferSize_) MakeRoom();
  buffer_[used_++] = static_cast<char>(byte);
}

// Writes the low byteCount bytes (at most 8), lowest first whatever the host's byte order: 300 in
// two bytes is 2C 01. Higher bytes are dropped, so the caller picks a width that fits.
void TWriter::WriteLittleEndian(uint64_t value, int byteCount) {
  char bytes[8];
  for (int i = 0; i < byteCount; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  WriteBytes(bytes, static_cast<size_t>(byteCount));
}

void TWriter::WriteShortString(std::string_view text) {
  if (text.size() > 255) throw EWriteError("Name too long for the stream: " + std::string(text));
  WriteByte(static_cast<uint8_t>(text.size()));
  WriteBytes(text.data(), text.size());
}

// Uses the narrowest tag that holds the signed value: 127 is an Int8, 128 already an Int16 with
// bytes 80 00. The cast to unsigned keeps the two's complement bits, so -1 becomes the single byte
// FF.
void TWriter::WriteInteger(int64_t value) {
  if (value >= -128 && value <= 127) {
    WriteTag(ValueTag::Int8);
    WriteLittleEndian(static_cast<uint64_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    WriteTag(ValueTag::Int16);
    WriteLittleEndian(static_cast<uint64_t>(value), 2);
  } else if (value >= std::numeric_limits<int32_t>::min() &&
             value <= std::numeric_limits<int32_t>::max()) {
    WriteTag(ValueTag::Int32);
    WriteLittleEndian(static_cast<uint64_t>(value), 4);
  } else {
    WriteTag(ValueTag::Int64);
    WriteLittleEndian(static_cast<uint64_t>(value), 8);
  }
}

void TWriter::WriteString(std::string_view text) {
  // One length byte reaches 255; from 256 characters on, the LString form with a four-byte length
  // is needed.
  if (text.size() <= 255) {
    WriteTag(ValueTag::String);
    WriteShortString(text);
    return;
  }
  if (text.size() > std::numeric_limits<uint32_t>::max())
    throw EWriteError("String too long for the stream");
  WriteTag(ValueTag::LString);
  WriteLittleEndian(text.size(), 4);
  WriteBytes(text.data(), text.size());
}

// The four words the format keeps as plain tags.
void TWriter::WriteIdent(std::string_view ident) {
  // Handler names, references and enumeration members all come through here, so one that matches
  // these words is written as the bare tag, without its text.
  if (SameText(ident, "False")) {
    WriteTag(ValueTag::False);
  } else if (SameText(ident, "True")) {
    WriteTag(ValueTag::True);
  } else if (SameText(ident, "Null")) {
    WriteTag(ValueTag::Null);
  } else if (SameText(ident, "nil")) {
    WriteTag(ValueTag::Nil);
  } else {
    WriteTag(ValueTag::Ident);
    WriteShortString(ident);
  }
}

// Extended goes through DoubleToExtended; any other tag is followed by the eight raw bytes of the
// double.
void TWriter::WriteDouble(ValueTag tag, double value) {
  WriteTag(tag);
  if (tag == ValueTag::Extended) {
    const ExtendedBytes bytes = DoubleToExtended(value);
    WriteBytes(bytes.data(), bytes.size());
  } else {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    WriteLittleEndian(bits, 8);
  }
}

void TWriter::WriteRootComponent(const TComponent& root) {
  // WriteObjectProperty names references relative to this root, so it must be set before any
  // property is written.
  root_ = &root;
  WriteBytes(kStreamSignature, 4);
  WriteComponent(root, 1);
  root_ = nullptr;
}

// An object is its class name, its name, its properties, a Null tag, its children and another Null
// tag. Both end tags are written even when there are no properties or children.
void TWriter::WriteComponent(const TComponent& component, int depth) {
  if (depth > kMaxNestingDepth) throw EWriteError("Components nested too deep for the stream");
  WriteShortString(component.ClassName());
  WriteShortString(component.Name());
  WriteProperties(component, {}, depth);
  WriteTag(ValueTag::Null);
  for (int i = 0; i < component.ComponentCount(); ++i)
    WriteComponent(*component.Components(i), depth + 1);
  WriteTag(ValueTag::Null);
}

// prefix is the dotted path to a nested object, empty for the component itself. The depth limit
// also stops a chain of nested objects that leads back to itself.
void TWriter::WriteProperties(const TPersistent& object, const std::string& prefix, int depth) {
  if (depth > kMaxNestingDepth)
    throw EWriteError("Objects nested too deep for the stream: " + prefix);
  for (const PropertyInfo& property : object.ClassType().Properties())
    if (property.IsStored(object)) WriteProperty(object, property, prefix, depth);
}

namespace {

// The default a property has when its table names none.
bool IsImplicitDefault(const PropertyInfo& property, const Value& value) {
  switch (property.kind) {
    case PropertyKind::String:
      return std::get<std::string>(value).empty();
    case PropertyKind::Float:
    case PropertyKind::DateTime:
      return std::get<double>(value) == 0;
    default:
      // Integers, booleans, enumerations and sets without a default in the table are therefore
      // written even when zero.
      return false;
  }
}

}  // namespace

void TWriter::WriteProperty(const TPersistent& object, const PropertyInfo& property,
                            const std::string& prefix, int depth) {
  // Read-only objects and events pass this check: a nested object's contents can be written
  // without replacing the object itself. WriteObjectProperty turns away read-only component
  // references later.
  const bool scalar =
      property.kind != PropertyKind::Object && property.kind != PropertyKind::Method;
  if (scalar && property.IsReadOnly()) return;
  const Value value = property.read(object);
  if (property.kind == PropertyKind::Object) {
    if (TPersistent* const* target = std::get_if<TPersistent*>(&value))
      if (*target != nullptr) WriteObjectProperty(property, *target, prefix, depth);
    return;
  }
  if (property.kind == PropertyKind::Method) {
    const std::string& handler = std::get<std::string>(value);
    if (handler.empty()) return;
    WritePropertyName(prefix, property.name);
    WriteIdent(handler);
    return;
  }
  if (StreamSkipsValue(property, value)) return;
  WritePropertyName(prefix, property.name);
  WriteScalar(property, value);
}

// prefix + name + suffix as a short string, without putting it together.
void TWriter::WritePropertyName(std::string_view prefix, std::string_view name,
                                std::string_view suffix) {
  const size_t length = prefix.size() + name.size() + suffix.size();
  // The limit applies to the joined path, since a single length byte covers it: "Font." and "Size"
  // give 9.
  if (length > 255)
    throw EWriteError("Name too long for the stream: " + std::string(prefix) + std::string(name) +
                      std::string(suffix));
  WriteByte(static_cast<uint8_t>(length));
  WriteBytes(prefix.data(), prefix.size());
  WriteBytes(name.data(), name.size());
  WriteBytes(suffix.data(), suffix.size());
}

// A default in the table replaces the implicit one: with the default "x", an empty string is
// written and "x" is not. The default must have the same variant type as the value, as different
// alternatives never compare equal.
bool StreamSkipsValue(const PropertyInfo& property, const Value& value) {
  if (!std::holds_alternative<std::monostate>(property.defaultValue))
    return value == property.defaultValue;
  return IsImplicitDefault(property, value);
}

void TWriter::WriteObjectProperty(const PropertyInfo& property, TPersistent* value,
                                  const std::string& prefix, int depth) {
  switch (KindOfNestedObject(*value)) {
    case NestedObjectKind::Component: {
      if (property.IsReadOnly()) return;
      // A component is written as a reference, never with its contents. A target without a usable
      // name gives an empty string, and the property is then left out.
      const std::string name = ReferenceName(static_cast<const TComponent&>(*value), *root_);
      if (name.empty()) return;
      WritePropertyName(prefix, property.name);
      WriteIdent(name);
      return;
    }
    case NestedObjectKind::StringList: {
      const auto& list = static_cast<const TStringList&>(*value);
      if (list.Empty()) return;
      WritePropertyName(prefix, property.name, ".Strings");
      WriteStringList(list);
      return;
    }
    case NestedObjectKind::ListCollection: {
      const auto& collection = static_cast<const TWebListCollection&>(*value);
      if (collection.Empty()) return;
      WritePropertyName(prefix, property.name);
      WriteTag(ValueTag::Collection);
      // Each item is a property list of its own: the list tag, Name and
      // List.Strings, the end tag.
      for (int i = 0; i < collection.Count(); ++i) {
        const TWebListCollectionItem& item = collection.Items(i);
        WriteTag(ValueTag::List);
        // An item with neither name nor lines still writes its List and Null tags, so the number
        // and order of items survive.
        if (!item.Name().empty()) {
          WriteShortString("Name");
          WriteString(item.Name());
        }
        if (!item.List().Empty()) {
          WriteShortString("List.Strings");
          WriteStringList(item.List());
        }
        WriteTag(ValueTag::Null);
      }
      WriteTag(ValueTag::Null);
      return;
    }
    case NestedObjectKind::Properties:
      // Writes no entry for the object itself; its properties join the owner's list under names
      // such as "Font.Size".
      WriteProperties(*value, prefix + property.name + ".", depth + 1);
      return;
  }
}

// Only the text of each entry is written, not the object attached to it.
void TWriter::WriteStringList(const TStringList& list) {
  WriteTag(ValueTag::List);
  for (const TStringEntry& entry : list.Entries()) {
    const std::string& text = entry.text;
    // Lines are mostly short strings with room in the buffer: tag, length
    // and text in one step.
    if (text.size() > 255 || bufferSize_ - used_ < text.size() + 2) {
      // Also handles short lines that don't fit the room left, as it can make room midway. The
      // direct path below must produce the same bytes as this call.
      WriteString(text);
      continue;
    }
    char* out = buffer_ + used_;
    out[0] = static_cast<char>(ValueTag::String);
    out[1] = static_cast<char>(text.size());
    std::memcpy(out + 2, text.data(), text.size());
    used_ += text.size() + 2;
  }
  WriteTag(ValueTag::Null);
}

void TWriter::WriteScalar(const PropertyInfo& property, const Value& value) {
  switch (property.kind) {
    case PropertyKind::Integer:
    case PropertyKind::Int64:
      WriteInteger(std::get<int64_t>(value));
      break;
    case PropertyKind::Boolean:
      WriteTag(std::get<bool>(value) ? ValueTag::True : ValueTag::False);
      break;
    case PropertyKind::String:
      WriteString(std::get<std::string>(value));
      break;
    case PropertyKind::Enumeration: {
      const int64_t ordinal = std::get<int64_t>(value);
      const std::string name = property.enumInfo ? property.enumInfo->NameOf(ordinal) : "";
      // Enumerations are stored by name only, so an ordinal without one, or a property without
      // enumInfo, ends the write.
      if (name.empty())
        throw EWriteError(property.name + ": value " + std::to_string(ordinal) + " has no name");
      WriteIdent(name);
      break;
    }
    case PropertyKind::Set: {
      const uint64_t bits = static_cast<uint64_t>(std::get<int64_t>(value));
      WriteTag(ValueTag::Set);
      // Bit i stands for the member with ordinal i: bits 5 writes the names of members 0 and 2. An
      // empty short string ends the list, so no member may have an empty name; an empty set is
      // just the tag and that string.
      for (int i = 0; i < 64; ++i) {
        if (((bits >> i) & 1u) == 0) continue;
        const std::string name = property.enumInfo ? property.enumInfo->NameOf(i) : "";
        if (name.empty())
          throw EWriteError(property.name + ": set member " + std::to_string(i) + " has no name");
        WriteShortString(name);
      }
      WriteShortString({});
      break;
    }
    case PropertyKind::Float:
      WriteDouble(ValueTag::Extended, std::get<double>(value));
      break;
    case PropertyKind::DateTime:
      WriteDouble(ValueTag::Date, std::get<double>(value));
      break;
    case PropertyKind::Object:
    case PropertyKind::Method:
      break;  // handled by WriteProperty
  }
}

// The root is "Owner", a component directly in the root its bare name, and one owned elsewhere
// "Module1.Grid1". A component with no owner, or a nameless one, becomes "Module1.Owner". The
// order matters: the root is matched before its name is looked at, so it may be nameless.
std::string TWriter::ReferenceName(const TComponent& target, const TComponent& root) {
  if (&target == &root) return "Owner";
  if (target.Name().empty()) return {};
  const TComponent* owner = target.Owner();
  if (owner == &root) return target.Name();
  if (owner == nullptr || owner->Name().empty()) return target.Name() + ".Owner";
  return owner->Name() + "." + target.Name();
}

std::string WriteComponentStream(const TComponent& root) {
  std::string stream;
  TWriter writer(stream);
  writer.WriteRootComponent(root);
  // Must come before the return: the string may be moved out before the writer's destructor runs,
  // and would then still carry the unused room at its end.
  writer.FlushBuffer();
  return stream;
}

}  // namespace tralvo
