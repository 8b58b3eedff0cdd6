/*
 * Reads a binary component stream into an existing component in two passes over the same bytes.
 * The first walks the stream to check its framing, nesting and class names and changes no
 * component; it is left out when writtenHere is set and holds true. The second starts again at the
 * signature and assigns properties, creating children or reusing them. Both move the one cursor
 * pos_, while objectPath_ and propertyPath_ follow it so that errors and skip notes can name a
 * place. A value that does not fit its property is passed over and noted, whereas broken framing
 * throws. References wait until all objects are read, and Loaded runs last.
 */
#include "sessions/TReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/TextUtil.h"
#include "server/TWebListCollection.h"
#include "sessions/ExtendedFloat.h"
#include "sessions/NestedObjectKind.h"

namespace tralvo {

// The base class is built before the members, so path is still whole when the message uses it and
// is moved only afterwards. An empty path drops its part: "offset 12: message".
EReadError::EReadError(size_t offset, std::string path, const std::string& message)
    : Exception("offset " + std::to_string(offset) + (path.empty() ? "" : ": " + path) + ": " +
                message),
      offset_(offset),
      path_(std::move(path)) {}

namespace {

bool IsStringTag(ValueTag tag) {
  return tag == ValueTag::String || tag == ValueTag::LString || tag == ValueTag::WString;
}

// The properties the last streams read named for a few classes, by their
// place in the object's list: a session's file names the same properties
// in the same order on every save, so the name read at a place is compared
// with the one read there before instead of looked up in the class's table.
// A name that differs is looked up and takes the place. Class tables live
// as long as the process, so the properties kept never go away.
class PropertyPlaces {
 public:
  // A hit needs the same spelling at the same place. A null result is kept too, so a name the
  // class does not have costs one lookup, not one per stream. Places from 64 on go to the table
  // each time, which bounds the memory.
  const PropertyInfo* Find(const ClassInfo& type, size_t place, std::string_view name) {
    if (place >= kMaxPlaces) return type.FindProperty(name);
    std::vector<Place>& places = PlacesOf(type);
    if (place < places.size() && places[place].name == name) return places[place].property;
    const PropertyInfo* property = type.FindProperty(name);
    // Dotted paths are looked up elsewhere, so places may be passed over and left as gaps. A gap's
    // empty name matches nothing, because an empty name ends the property list and is never looked
    // up.
    if (places.size() <= place) places.resize(place + 1);
    places[place].name.assign(name);
    places[place].property = property;
    return property;
  }

 private:
  static constexpr size_t kClasses = 4;
  static constexpr size_t kMaxPlaces = 64;
  struct Place {
    std::string name;
    const PropertyInfo* property = nullptr;
  };
  struct Class {
    const ClassInfo* type = nullptr;
    std::vector<Place> places;
  };

  // Slots are replaced in turn: a fifth class takes the slot of the first. The old places must be
  // cleared with it, or a name shared by both classes would yield a property of the wrong class.
  std::vector<Place>& PlacesOf(const ClassInfo& type) {
    for (Class& known : classes_)
      if (known.type == &type) return known.places;
    Class& replaced = classes_[next_];
    next_ = (next_ + 1) % kClasses;
    replaced.type = &type;
    replaced.places.clear();
    return replaced.places;
  }

  Class classes_[kClasses];
  size_t next_ = 0;
};

// Each thread keeps its own cache, so Find needs no lock.
thread_local PropertyPlaces propertyPlaces;

}  // namespace

// A decoded value of any tag that carries no nested values.
struct TReader::Scalar {
  ValueTag tag = ValueTag::Null;
  // Sign-extended from the width of the tag it was read with.
  int64_t integer = 0;
  double real = 0;
  std::string text;  // strings and identifiers
  std::vector<std::string> members;
  bool IsInteger() const {
    return tag == ValueTag::Int8 || tag == ValueTag::Int16 || tag == ValueTag::Int32 ||
           tag == ValueTag::Int64;
  }
  bool IsReal() const {
    return tag == ValueTag::Extended || tag == ValueTag::Single || tag == ValueTag::Currency ||
           tag == ValueTag::Date;
  }
  bool IsString() const { return IsStringTag(tag); }
  // False, True, Null and nil are identifiers written as bare tags.
  std::optional<std::string> Ident() const {
    // An enumeration may have a value spelled like one of these words, so the bare tags are turned
    // back into text before the name is looked up.
    switch (tag) {
      case ValueTag::Ident:
        return text;
      case ValueTag::False:
        return "False";
      case ValueTag::True:
        return "True";
      case ValueTag::Null:
        return "Null";
      case ValueTag::Nil:
        return "nil";
      default:
        return std::nullopt;
    }
  }
};

// What a property path names: a property of an object, or the lines of a list.
struct TReader::Target {
  // With list set the other two are null. With property null the path led nowhere, whether or not
  // object is set. ReadProperty therefore tests list first, then property.
  TPersistent* object = nullptr;
  const PropertyInfo* property = nullptr;
  TStringList* list = nullptr;
};

// baseOffset is added to reported offsets only, so that an error can name a position in a larger
// file of which this stream is a part. Reading itself counts from 0.
TReader::TReader(std::string_view stream, ReadOptions options, size_t baseOffset)
    : data_(stream), options_(std::move(options)), baseOffset_(baseOffset) {}

// --- bytes

void TReader::Fail(size_t offset, const std::string& message) const {
  std::string path = objectPath_;
  if (!propertyPath_.empty()) path += (path.empty() ? "" : ".") + propertyPath_;
  throw EReadError(baseOffset_ + offset, std::move(path), message);
}

// Kept out of line: the checks below run for every byte read.
void TReader::FailShort(size_t count, const char* what) const {
  Fail(pos_, std::string(what) + " of " + std::to_string(count) + " bytes, only " +
                 std::to_string(data_.size() - pos_) + " left");
}

// Compared by subtraction because pos_ + count could wrap for a huge count; this relies on pos_
// never passing the end. With 10 bytes and pos_ at 8, a count of 4 fails as 4 > 2.
inline void TReader::Need(size_t count, const char* what) const {
  if (count > data_.size() - pos_) [[unlikely]]
    FailShort(count, what);
}

inline uint8_t TReader::PeekByte() const {
  Need(1, "byte");
  return static_cast<uint8_t>(data_[pos_]);
}

inline uint8_t TReader::ReadByte() {
  const uint8_t byte = PeekByte();
  ++pos_;
  return byte;
}

// Lowest byte first: 34 12 gives 0x1234. The result is not sign-extended, so callers cast it to
// the signed type of the width they read.
inline uint64_t TReader::ReadLittleEndian(int byteCount) {
  Need(static_cast<size_t>(byteCount), "number");
  uint64_t value = 0;
  for (int i = 0; i < byteCount; ++i)
    value |= uint64_t{static_cast<uint8_t>(data_[pos_ + static_cast<size_t>(i)])} << (8 * i);
  pos_ += static_cast<size_t>(byteCount);
  return value;
}

// The result is a view into the stream, not a copy; it holds only as long as the stream's bytes
// do.
inline std::string_view TReader::ReadBytes(size_t count, const char* what) {
  Need(count, what);
  const std::string_view bytes = data_.substr(pos_, count);
  pos_ += count;
  return bytes;
}

// The length is one byte, so at most 255. A length of 0 gives the empty string that ends property
// lists and sets.
inline std::string_view TReader::ReadShortString() {
  const size_t length = ReadByte();
  return ReadBytes(length, "short string");
}

void TReader::FailTag(size_t offset, uint8_t tag) const {
  Fail(offset, "invalid value tag " + std::to_string(tag));
}

// The offset is taken before the read so that an error points at the tag itself. Turning away
// values above the last tag lets the switches over ValueTag do without a default case.
inline ValueTag TReader::ReadTag() {
  const size_t at = pos_;
  const uint8_t tag = ReadByte();
  if (tag > kLastValueTag) [[unlikely]]
    FailTag(at, tag);
  return static_cast<ValueTag>(tag);
}

// A 4-byte count of units, checked against the bytes left before anything
// is allocated.
uint32_t TReader::ReadLength(size_t unitSize, const char* what) {
  const size_t at = pos_;
  const uint32_t count = static_cast<uint32_t>(ReadLittleEndian(4));
  const size_t left = data_.size() - pos_;
  // Dividing the bytes left avoids an overflow that multiplying the count could cause. With 5
  // bytes left and units of 2, a count of 3 fails because 5 / 2 is 2.
  if (count > left / unitSize)
    Fail(at, std::string(what) + " length " + std::to_string(count) + ", only " +
                 std::to_string(left) + " bytes left");
  return count;
}

// Tests the depth the caller passes and keeps no counter, so nothing has to be undone on the way
// out. The root is depth 1; 32 passes and 33 fails.
void TReader::EnterDepth(int depth) const {
  if (depth > kMaxNestingDepth)
    Fail(pos_, "nesting deeper than " + std::to_string(kMaxNestingDepth));
}

// --- both passes

void TReader::ReadSignature() {
  if (data_.size() - pos_ < 4 || data_.substr(pos_, 4) != kStreamSignature)
    Fail(pos_, "Invalid stream format");
  pos_ += 4;
}

// The optional flags byte; a child position after it is read and ignored
// (owned components keep the order of the stream).
void TReader::ReadObjectPrefix() {
  // Only peeked at, because without a prefix this byte is already the length of the class name. A
  // byte of 0xF2 has the prefix bits and flag 2, so a child position follows it.
  if ((PeekByte() & kObjectFlagsPrefix) != kObjectFlagsPrefix) return;
  const uint8_t flags = ReadByte() & 0x0F;
  if ((flags & kFlagChildPos) == 0) return;
  const size_t at = pos_;
  const ValueTag tag = ReadTag();
  if (tag != ValueTag::Int8 && tag != ValueTag::Int16 && tag != ValueTag::Int32)
    Fail(at, "child position is not an integer");
  SkipValue(tag, 0);
}

// Moves the cursor past a value whose tag has already been read. This is also how the checking
// pass checks values, so it has to consume exactly the bytes the assigning pass would. depth is
// that of the enclosing object, list or collection.
void TReader::SkipValue(ValueTag tag, int depth) {
  switch (tag) {
    case ValueTag::Null:
    case ValueTag::False:
    case ValueTag::True:
    case ValueTag::Nil:
      return;
    case ValueTag::List:
      EnterDepth(depth + 1);
      for (ValueTag item = ReadTag(); item != ValueTag::Null; item = ReadTag()) {
        // The lines of a string list, nearly every item there is: passed
        // over here instead of a call each.
        if (item == ValueTag::String)
          ReadShortString();
        else
          SkipValue(item, depth + 1);
      }
      return;
    case ValueTag::Int8:
      ReadBytes(1, "integer");
      return;
    case ValueTag::Int16:
      ReadBytes(2, "integer");
      return;
    case ValueTag::Int32:
    case ValueTag::Single:
      ReadBytes(4, "number");
      return;
    case ValueTag::Extended:
      ReadBytes(10, "extended");
      return;
    case ValueTag::Currency:
    case ValueTag::Date:
    case ValueTag::Int64:
      ReadBytes(8, "number");
      return;
    case ValueTag::String:
    case ValueTag::Ident:
      ReadShortString();
      return;
    case ValueTag::Binary:
      ReadBytes(ReadLength(1, "binary"), "binary");
      return;
    case ValueTag::LString:
      ReadBytes(ReadLength(1, "string"), "string");
      return;
    case ValueTag::WString:
      // Widened to size_t before doubling, since twice a large 32-bit count would not fit in 32
      // bits.
      ReadBytes(size_t{ReadLength(2, "wide string")} * 2, "wide string");
      return;
    case ValueTag::Set:
      while (!ReadShortString().empty()) {
      }
      return;
    case ValueTag::Collection:
      SkipCollection(depth + 1);
      return;
  }
}

// Items: an optional integer index, the list tag, properties up to an empty
// name; a 0 ends the collection.
void TReader::SkipCollection(int depth) {
  EnterDepth(depth);
  for (;;) {
    size_t at = pos_;
    ValueTag tag = ReadTag();
    if (tag == ValueTag::Null) return;
    // The index may be missing, so this tag is either the index or already the list tag. After an
    // index, at moves on so that an error names the tag that is wrong.
    if (tag == ValueTag::Int8 || tag == ValueTag::Int16 || tag == ValueTag::Int32) {
      SkipValue(tag, depth);
      at = pos_;
      tag = ReadTag();
    }
    if (tag != ValueTag::List) Fail(at, "collection item does not start with a list tag");
    while (!ReadShortString().empty()) SkipValue(ReadTag(), depth);
  }
}

// --- checking pass

void TReader::CheckObject(const TComponent* existing, int depth) {
  // Follows the steps of ReadObject and ReadChild without creating anything. On entry existing is
  // the component that would own this object, or the root itself at depth 1; it is null when that
  // owner has yet to be created.
  EnterDepth(depth);
  ReadObjectPrefix();
  const size_t classAt = pos_;
  const std::string_view className = ReadShortString();
  if (className.empty()) Fail(classAt, "object without a class name");
  const std::string_view name = ReadShortString();
  if (depth > 1) {
    const TComponent* reused = nullptr;
    if (existing != nullptr) {
      reused = existing->FindComponent(name);
      // ReadChild reuses a child only if both name and class match, so the same test is made here.
      // Otherwise the class must be registered and creatable, and a missing one is found before
      // anything is assigned.
      if (reused != nullptr && !SameText(reused->ClassName(), className)) reused = nullptr;
    }
    const ClassInfo* info = ComponentClasses().Find(className);
    if (reused == nullptr && (info == nullptr || !info->CanCreate()))
      Fail(classAt, "Class " + std::string(className) + " not found");
    // From here on it stands for this object, as the owner of the children below. For an object
    // yet to be created it is null, so the class of each child must be creatable.
    existing = reused;
  }
  const std::string outerPath = objectPath_;
  if (depth > 1)
    objectPath_ += (objectPath_.empty() ? "" : ".") + std::string(name);
  else
    objectPath_ = std::string(name);
  for (std::string_view property = ReadShortString(); !property.empty();
       property = ReadShortString()) {
    propertyPath_.assign(property);
    SkipValue(ReadTag(), depth);
  }
  propertyPath_.clear();
  while (PeekByte() != 0) CheckObject(existing, depth + 1);
  // Steps over the 0 that ends the child list; the loop only peeked at it.
  ++pos_;
  objectPath_ = outerPath;
}

// --- assigning pass

void TReader::ReadRootComponent(TComponent& root) {
  pos_ = 0;
  ReadSignature();
  // Without the checking pass a framing error comes up in the middle of assigning. Created
  // children are then freed, but properties already set on the root keep their new values.
  if (options_.writtenHere == nullptr || !*options_.writtenHere) {
    CheckObject(&root, 1);
    pos_ = 0;
    ReadSignature();
  }
  skipped_.clear();
  fixups_.clear();
  loaded_.clear();
  created_.clear();
  try {
    ReadObjectPrefix();
    ReadShortString();  // the class: the root keeps its own
    ReadShortString();  // the name: the root keeps its own
    ReadObject(root, 1);
    // Done before any Loaded call, so that a component finds its references in place when Loaded
    // runs.
    ResolveFixups(root);
  } catch (...) {
    // Created children go; the rest leave the loading state.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      // Going backwards frees a created child before a created owner. Each is taken out of loaded_
      // first, or the loop below would call Loaded on a freed component.
      loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), *it), loaded_.end());
      TComponent::Free(*it);
    }
    for (TComponent* component : loaded_) component->Loaded();
    throw;
  }
  for (TComponent* component : loaded_) component->Loaded();
}

void TReader::ReadObject(TComponent& object, int depth) {
  // Comes before the first property, so that setters already find the component in the loading
  // state.
  object.BeginLoading();
  const std::string outerPath = objectPath_;
  if (depth > 1)
    objectPath_ += (objectPath_.empty() ? "" : ".") + object.Name();
  else
    objectPath_ = object.Name();
  // place counts every entry of this object's list, skipped ones included, since PropertyPlaces
  // compares names by their position in the stream.
  for (size_t place = 0; PeekByte() != 0; ++place) ReadProperty(object, place, depth);
  ++pos_;
  while (PeekByte() != 0) {
    TComponent& child = ReadChild(object);
    ReadObject(child, depth + 1);
  }
  ++pos_;
  // Added after its children, so Loaded runs on children before their owner and on the root last.
  loaded_.push_back(&object);
  objectPath_ = outerPath;
}

TComponent& TReader::ReadChild(TComponent& owner) {
  ReadObjectPrefix();
  const std::string className(ReadShortString());
  std::string name(ReadShortString());
  TComponent* reused = owner.FindComponent(name);
  // A component with the same name but another class is left alone, and a new one is created
  // beside it.
  if (reused != nullptr && SameText(reused->ClassName(), className)) return *reused;
  const ClassInfo* info = ComponentClasses().Find(className);
  TComponent* child = info != nullptr ? info->Create(&owner) : nullptr;
  if (child == nullptr) Fail(pos_, "Class " + className + " not found");
  // Recorded before the name is set, so that the child is freed by ReadRootComponent if SetName
  // throws.
  created_.push_back(child);
  child->SetName(std::move(name));
  return *child;
}

// Only makes a note, such as "Main.Caption: unknown property". It does not move the cursor, so the
// caller must also have consumed the value.
void TReader::Skip(const std::string& reason) {
  std::string path = objectPath_;
  path += (path.empty() ? "" : ".") + propertyPath_;
  skipped_.push_back(path + ": " + reason);
}

// Walks a dotted path from object inwards. For "Lines.Strings", "Lines" must be an object property
// holding a string list, and the rest "Strings" then yields the list. For "Font.Size" the walk
// moves on to the object in "Font" and looks up "Size" in that object's class. An empty Target is
// reported as an unknown property.
TReader::Target TReader::ResolvePath(TPersistent& object, size_t place,
                                     std::string_view path) const {
  TPersistent* current = &object;
  for (;;) {
    const size_t dot = path.find('.');
    const std::string_view segment = path.substr(0, dot);
    if (dot == std::string_view::npos) {
      // Only an undotted name belongs to the class of the object being read, which is what the
      // places are kept by. Names further in use their own class's table.
      if (current == &object)
        return {current, propertyPlaces.Find(current->ClassType(), place, segment), nullptr};
      return {current, current->ClassType().FindProperty(segment), nullptr};
    }
    const PropertyInfo* property = current->ClassType().FindProperty(segment);
    if (property == nullptr || property->kind != PropertyKind::Object) return {};
    const Value value = property->read(*current);
    TPersistent* const* nested = std::get_if<TPersistent*>(&value);
    if (nested == nullptr || *nested == nullptr) return {};
    const NestedObjectKind kind = KindOfNestedObject(**nested);
    if (kind == NestedObjectKind::Component) return {};
    path.remove_prefix(dot + 1);
    if (kind == NestedObjectKind::StringList) {
      if (SameText(path, "Strings")) return {nullptr, nullptr, static_cast<TStringList*>(*nested)};
      return {};
    }
    current = *nested;
  }
}

void TReader::ReadProperty(TPersistent& object, size_t place, int depth) {
  // Copied into the member so that Fail and Skip can name the property while its value is read.
  propertyPath_.assign(ReadShortString());
  const size_t valueAt = pos_;
  const ValueTag tag = ReadTag();
  const Target target = ResolvePath(object, place, propertyPath_);
  if (target.list != nullptr) {
    ReadStrings(*target.list, tag, depth);
  } else if (target.property == nullptr) {
    SkipValue(tag, depth);
    Skip("unknown property");
  } else if (!target.property->stored) {
    SkipValue(tag, depth);
    Skip("property is not stored");
  } else if (target.property->kind == PropertyKind::Object) {
    // Objects are handled before the read-only test below, because a collection in a read-only
    // property is still filled in place.
    ReadObjectValue(*target.object, *target.property, tag, depth);
  } else if (target.property->kind == PropertyKind::Method) {
    ReadEventValue(*target.object, *target.property, tag, depth);
  } else if (target.property->IsReadOnly()) {
    SkipValue(tag, depth);
    Skip("property is read-only");
  } else if (tag == ValueTag::List || tag == ValueTag::Collection || tag == ValueTag::Binary) {
    // ReadScalar throws on these three tags. Catching them here costs one property instead of the
    // whole stream.
    SkipValue(tag, depth);
    Skip("value does not fit the property");
  } else {
    // Goes back to the tag, since ReadScalar is given a freshly read one.
    pos_ = valueAt;
    Scalar scalar = ReadScalar(ReadTag());
    const PropertyInfo& property = *target.property;
    // Stays empty when the tag does not suit the kind, which is noted below. A value that suits it
    // may still be refused by the setter.
    std::optional<Value> value;
    switch (property.kind) {
      case PropertyKind::Integer:
      case PropertyKind::Int64:
        if (scalar.IsInteger()) value = scalar.integer;
        break;
      case PropertyKind::Boolean:
        if (scalar.tag == ValueTag::False || scalar.tag == ValueTag::True)
          value = scalar.tag == ValueTag::True;
        break;
      case PropertyKind::String:
        if (scalar.IsString()) value = std::move(scalar.text);
        break;
      case PropertyKind::Enumeration:
        if (std::optional<std::string> ident = scalar.Ident(); ident && property.enumInfo)
          if (std::optional<int> ordinal = property.enumInfo->OrdinalOf(*ident))
            value = int64_t{*ordinal};
        break;
      case PropertyKind::Set:
        // One unknown member, or one whose ordinal does not fit in 64 bits, drops the whole set
        // rather than storing part of it. Members with ordinals 0 and 3 give 1 | 8 = 9.
        if (scalar.tag == ValueTag::Set && property.enumInfo) {
          uint64_t bits = 0;
          bool named = true;
          for (const std::string& member : scalar.members) {
            const std::optional<int> ordinal = property.enumInfo->OrdinalOf(member);
            if (!ordinal || *ordinal >= 64)
              named = false;
            else
              bits |= uint64_t{1} << *ordinal;
          }
          if (named) value = static_cast<int64_t>(bits);
        }
        break;
      case PropertyKind::Float:
      case PropertyKind::DateTime:
        // Whole numbers are accepted too, so an Int8 of 2 is stored as 2.0.
        if (scalar.IsReal())
          value = scalar.real;
        else if (scalar.IsInteger())
          value = static_cast<double>(scalar.integer);
        break;
      case PropertyKind::Object:
      case PropertyKind::Method:
        break;
    }
    if (!value)
      Skip("value does not fit the property");
    else if (!property.write(*target.object, *value))
      Skip("value refused");
  }
  propertyPath_.clear();
}

void TReader::ReadObjectValue(TPersistent& object, const PropertyInfo& property, ValueTag tag,
                              int depth) {
  const Value current = property.read(object);
  TPersistent* const* held = std::get_if<TPersistent*>(&current);
  TPersistent* target = held != nullptr ? *held : nullptr;
  // A property that holds nothing counts as a component reference, so that one still empty can be
  // given its component.
  const NestedObjectKind kind =
      target != nullptr ? KindOfNestedObject(*target) : NestedObjectKind::Component;
  if (tag == ValueTag::Collection && kind == NestedObjectKind::ListCollection) {
    ReadCollection(static_cast<TWebListCollection&>(*target), depth + 1);
    return;
  }
  const bool reference = kind == NestedObjectKind::Component;
  if (reference && !property.IsReadOnly()) {
    if (tag == ValueTag::Nil) {
      if (!property.write(object, Value{static_cast<TPersistent*>(nullptr)})) Skip("value refused");
      return;
    }
    if (tag == ValueTag::Ident) {
      // The component named may come later in the stream, so the write waits for ResolveFixups.
      // The path is saved with it because the current one will have moved on by then.
      fixups_.push_back({&object, &property, std::string(ReadShortString()),
                         objectPath_ + (objectPath_.empty() ? "" : ".") + propertyPath_});
      return;
    }
  }
  SkipValue(tag, depth);
  Skip("value does not fit the property");
}

void TReader::ReadEventValue(TPersistent& object, const PropertyInfo& property, ValueTag tag,
                             int depth) {
  // Nil leaves the event as it is; no handler is cleared.
  if (tag == ValueTag::Nil) return;
  if (tag != ValueTag::Ident) {
    SkipValue(tag, depth);
    Skip("value does not fit the event");
    return;
  }
  const std::string handler(ReadShortString());
  if (options_.bindHandler && !options_.bindHandler(object, property, handler))
    Skip("no handler named " + handler);
}

void TReader::ReadStrings(TStringList& list, ValueTag tag, int depth) {
  if (tag != ValueTag::List) {
    SkipValue(tag, depth);
    Skip("value is not a list");
    return;
  }
  // When takeLines returns true the lines are passed over and this method does not touch the list.
  if (options_.takeLines && options_.takeLines(list)) {
    SkipValue(tag, depth);
    return;
  }
  // Straight into the list: the checking pass has seen the whole list.
  if (!options_.putLines) {
    list.Clear();
    ReadStringItems(depth + 1, [&](ValueTag tag) { list.Add(ReadStringValue(tag)); });
    return;
  }
  // Each line read into its place: short strings are not moved twice.
  std::vector<TStringEntry> lines;
  ReadStringItems(depth + 1, [&](ValueTag tag) { ReadStringInto(tag, lines.emplace_back().text); });
  // If putLines returns false, the lines are added below, so it must then have left their texts in
  // place.
  if (options_.putLines(list, lines)) return;
  list.Clear();
  for (TStringEntry& line : lines) list.Add(std::move(line.text));
}

// The strings of a list up to its end tag, each handed to consume by its
// tag to be read; other values are skipped.
template <class Consumer>
void TReader::ReadStringItems(int depth, Consumer&& consume) {
  // consume must read exactly the value of the tag it is given, because the next byte is taken as
  // the next tag.
  EnterDepth(depth);
  for (ValueTag tag = ReadTag(); tag != ValueTag::Null; tag = ReadTag()) {
    if (IsStringTag(tag)) {
      consume(tag);
    } else {
      SkipValue(tag, depth);
      Skip("list item is not a string");
    }
  }
}

void TReader::ReadCollection(TWebListCollection& collection, int depth) {
  EnterDepth(depth);
  struct Item {
    std::string name;
    std::vector<std::string> lines;
  };
  // Gathered here first, so that an error part way through leaves the collection as it was.
  std::vector<Item> items;
  for (;;) {
    size_t at = pos_;
    ValueTag tag = ReadTag();
    if (tag == ValueTag::Null) break;
    if (tag == ValueTag::Int8 || tag == ValueTag::Int16 || tag == ValueTag::Int32) {
      SkipValue(tag, depth);  // the index: items keep the stream's order
      at = pos_;
      tag = ReadTag();
    }
    if (tag != ValueTag::List) Fail(at, "collection item does not start with a list tag");
    Item& item = items.emplace_back();
    for (std::string_view name = ReadShortString(); !name.empty(); name = ReadShortString()) {
      const ValueTag valueTag = ReadTag();
      // A name with a tag of the wrong kind falls through to the last branch and is skipped. An
      // item without a name or lines keeps them empty.
      if (SameText(name, "Name") && IsStringTag(valueTag)) {
        item.name = ReadStringValue(valueTag);
      } else if (SameText(name, "List.Strings") && valueTag == ValueTag::List) {
        ReadStringItems(depth + 1,
                        [&](ValueTag tag) { item.lines.push_back(ReadStringValue(tag)); });
      } else {
        SkipValue(valueTag, depth);
        Skip("item property " + std::string(name) + " is unknown");
      }
    }
  }
  collection.Clear();
  for (Item& item : items) {
    TWebListCollectionItem& added = collection.Add(std::move(item.name));
    for (std::string& line : item.lines) added.List().Add(std::move(line));
  }
}

std::string TReader::ReadStringValue(ValueTag tag) {
  std::string text;
  ReadStringInto(tag, text);
  return text;
}

// Any tag other than String and LString is read as a wide string, so callers must have made sure
// that it is a string tag.
void TReader::ReadStringInto(ValueTag tag, std::string& text) {
  if (tag == ValueTag::String) {
    text.assign(ReadShortString());
    return;
  }
  if (tag == ValueTag::LString) {
    text.assign(ReadBytes(ReadLength(1, "string"), "string"));
    return;
  }
  // Texts are single bytes: characters beyond one byte become "?".
  const std::string_view units = ReadBytes(size_t{ReadLength(2, "wide string")} * 2, "wide string");
  text.clear();
  text.reserve(units.size() / 2);
  for (size_t i = 0; i < units.size(); i += 2) {
    // Low byte first: 41 00 is 0x41 and stays "A", while AC 20 is 0x20AC and becomes "?". The size
    // is always even, so i + 1 stays within the view.
    const unsigned unit =
        static_cast<uint8_t>(units[i]) | (static_cast<uint8_t>(units[i + 1]) << 8);
    text += unit < 256 ? static_cast<char>(unit) : '?';
  }
}

TReader::Scalar TReader::ReadScalar(ValueTag tag) {
  Scalar scalar;
  scalar.tag = tag;
  switch (tag) {
    case ValueTag::Int8:
      // The cast to the signed type of the same width makes FF become -1, not 255.
      scalar.integer = static_cast<int8_t>(ReadLittleEndian(1));
      break;
    case ValueTag::Int16:
      scalar.integer = static_cast<int16_t>(ReadLittleEndian(2));
      break;
    case ValueTag::Int32:
      scalar.integer = static_cast<int32_t>(ReadLittleEndian(4));
      break;
    case ValueTag::Int64:
      scalar.integer = static_cast<int64_t>(ReadLittleEndian(8));
      break;
    case ValueTag::Extended: {
      ExtendedBytes bytes;
      std::memcpy(bytes.data(), ReadBytes(bytes.size(), "extended").data(), bytes.size());
      scalar.real = ExtendedToDouble(bytes);
      break;
    }
    case ValueTag::Single: {
      const uint32_t bits = static_cast<uint32_t>(ReadLittleEndian(4));
      float value;
      std::memcpy(&value, &bits, sizeof value);
      scalar.real = value;
      break;
    }
    case ValueTag::Currency:  // fixed point, four decimals
      // Made signed before the division so that negative amounts survive; a stored 12345 becomes
      // 1.2345.
      scalar.real = static_cast<double>(static_cast<int64_t>(ReadLittleEndian(8))) / 10000.0;
      break;
    case ValueTag::Date: {
      const uint64_t bits = ReadLittleEndian(8);
      // The eight bytes are the bit pattern of a double, so they are copied rather than converted.
      std::memcpy(&scalar.real, &bits, sizeof scalar.real);
      break;
    }
    case ValueTag::Ident:
      scalar.text = std::string(ReadShortString());
      break;
    case ValueTag::String:
    case ValueTag::LString:
    case ValueTag::WString:
      scalar.text = ReadStringValue(tag);
      break;
    case ValueTag::Set:
      for (std::string_view member = ReadShortString(); !member.empty(); member = ReadShortString())
        scalar.members.emplace_back(member);
      break;
    case ValueTag::Null:
    case ValueTag::False:
    case ValueTag::True:
    case ValueTag::Nil:
      break;
    case ValueTag::List:
    case ValueTag::Binary:
    case ValueTag::Collection:
      Fail(pos_, "nested value where a plain one belongs");
  }
  return scalar;
}

// --- references

void TReader::ResolveFixups(TComponent& root) {
  // A reference that cannot be resolved or is refused is only noted. The saved path is used
  // instead of Skip, which would name the place where reading ended.
  for (const Fixup& fixup : fixups_) {
    TComponent* target = FindReference(root, fixup.name);
    if (target == nullptr) {
      skipped_.push_back(fixup.path + ": no component named " + fixup.name);
    } else if (!fixup.property->write(*fixup.object, Value{static_cast<TPersistent*>(target)})) {
      skipped_.push_back(fixup.path + ": " + fixup.name + " does not fit the property");
    }
  }
  fixups_.clear();
}

// The names TWriter::ReferenceName writes: "Owner", a name the root owns,
// "<owner>.<name>", "<name>.Owner".
TComponent* TReader::FindReference(TComponent& root, std::string_view name) const {
  if (SameText(name, "Owner")) return &root;
  TComponent* outer = root.Owner();
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    // A component the root owns wins over a global one of the same name.
    if (TComponent* own = root.FindComponent(name)) return own;
    return options_.findGlobalComponent ? options_.findGlobalComponent(name) : nullptr;
  }
  const std::string_view first = name.substr(0, dot);
  const std::string_view second = name.substr(dot + 1);
  // Names a component that belongs to the root's owner, so it finds nothing when the root has no
  // owner.
  if (SameText(second, "Owner")) return outer != nullptr ? outer->FindComponent(first) : nullptr;
  TComponent* owner = nullptr;
  // The part before the dot is tried as the root's own name, then its owner's, then that of a
  // component beside the root, and last as a global name. Once an owner is found, a missing second
  // part gives null without trying the others.
  if (SameText(root.Name(), first))
    owner = &root;
  else if (outer != nullptr && SameText(outer->Name(), first))
    owner = outer;
  else if (outer != nullptr)
    owner = outer->FindComponent(first);
  if (owner == nullptr && options_.findGlobalComponent) owner = options_.findGlobalComponent(first);
  return owner != nullptr ? owner->FindComponent(second) : nullptr;
}

ReadResult ReadComponentStream(std::string_view stream, TComponent& root,
                               const ReadOptions& options, size_t baseOffset) {
  ReadResult result;
  TReader reader(stream, options, baseOffset);
  try {
    reader.ReadRootComponent(root);
    result.ok = true;
  } catch (const std::exception& error) {
    result.error = error.what();
  }
  // Filled in after a failure as well, with the notes made up to that point. After a failed check
  // there are none, since only the assigning pass makes them.
  result.skipped = reader.Skipped();
  return result;
}

}  // namespace tralvo
