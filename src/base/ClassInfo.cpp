/*
 * Looks up properties, methods and classes by name, reads and writes published properties, and
 * turns their values into text and back. ReadProperty, WriteProperty and CallPublishedMethod start
 * from the object's ClassType(), find the row there and call the function stored in it. Property
 * lookup runs through a hash index, which BuildPropertyIndex has to fill first. Unknown names and
 * texts that do not parse come back as nullptr, nullopt or false, while names published or
 * registered twice throw std::logic_error.
 */
#include "base/ClassInfo.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/TComponent.h"
#include "base/TextUtil.h"

namespace tralvo {

// A storedWhen function decides per object and overrides the fixed flag.
bool PropertyInfo::IsStored(const TPersistent& object) const {
  return storedWhen ? storedWhen(object) : stored;
}

bool PropertyInfo::HoldsDefault(const TPersistent& object) const {
  // An empty defaultValue means that no default was declared, so no value counts as the default
  // and the property is not read.
  if (std::holds_alternative<std::monostate>(defaultValue)) return false;
  return read(object) == defaultValue;
}

// A class counts as its own ancestor. The test compares addresses, so two infos with the same name
// stay different classes.
bool ClassInfo::InheritsFrom(const ClassInfo& ancestor) const {
  for (const ClassInfo* info = this; info != nullptr; info = info->parent_)
    if (info == &ancestor) return true;
  return false;
}

namespace {

// FNV-1a over the ASCII lower case of the name.
uint32_t NameHash(std::string_view name) {
  uint32_t hash = 2166136261u;
  for (char c : name) {
    // Names that differ only in ASCII case must hash alike, or FindProperty would miss a row
    // before SameText could compare it.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

}  // namespace

// Open addressing with linear probing. The size is a power of two, so that the mask can replace a
// modulo, and at least twice the number of rows: 4 rows get 8 slots, 5 rows get 16. Half the slots
// or more stay empty, which is what ends each probe. Rows added later are not found until this
// runs again.
void ClassInfo::BuildPropertyIndex() {
  size_t size = 8;
  while (size < properties_.size() * 2) size *= 2;
  propertySlots_.assign(size, PropertySlot{});
  const size_t mask = size - 1;
  for (size_t i = 0; i < properties_.size(); ++i) {
    const uint32_t hash = NameHash(properties_[i].name);
    size_t slot = hash & mask;
    while (propertySlots_[slot].row != 0) slot = (slot + 1) & mask;
    // The row is kept plus one, because 0 marks an empty slot.
    propertySlots_[slot] = {hash, static_cast<uint32_t>(i + 1)};
  }
}

const PropertyInfo* ClassInfo::FindProperty(std::string_view name) const {
  // Before the index is built no name is found, even when there are rows.
  if (propertySlots_.empty()) return nullptr;
  const size_t mask = propertySlots_.size() - 1;
  const uint32_t hash = NameHash(name);
  for (size_t slot = hash & mask; propertySlots_[slot].row != 0; slot = (slot + 1) & mask) {
    // The full hash is compared first, so the text comparison runs only for likely matches.
    if (propertySlots_[slot].hash != hash) continue;
    const PropertyInfo& property = properties_[propertySlots_[slot].row - 1];
    if (SameText(property.name, name)) return &property;
  }
  return nullptr;
}

// Unlike property names, method names must match in case.
const MethodInfo* ClassInfo::FindMethod(std::string_view name) const {
  // Newest first, so a class's own method hides an inherited one.
  for (auto it = methods_.rbegin(); it != methods_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// A class without a creator function yields nullptr, so callers have to test the result.
TComponent* ClassInfo::Create(TComponent* owner) const {
  return creator_ ? creator_(owner) : nullptr;
}

// Compares each pair of rows without regard to case, as FindProperty does; of two such rows the
// lookup would only ever reach the first.
void CheckClassInfo(const ClassInfo& info) {
  const auto& rows = info.Properties();
  for (size_t i = 0; i < rows.size(); ++i)
    for (size_t j = i + 1; j < rows.size(); ++j)
      if (SameText(rows[i].name, rows[j].name))
        throw std::logic_error(info.Name() + ": property " + rows[j].name + " is published twice");
}

// Registering the same object again does nothing; a different object under a known name throws.
// Only the pointer is kept, so the info must outlive the registry.
void ClassRegistry::Register(const ClassInfo& info) {
  const ClassInfo* known = Find(info.Name());
  if (known == &info) return;
  if (known != nullptr) throw std::logic_error("class " + info.Name() + " is registered twice");
  classes_.push_back(&info);
}

const ClassInfo* ClassRegistry::Find(std::string_view name) const {
  for (const ClassInfo* info : classes_)
    if (SameText(info->Name(), name)) return info;
  return nullptr;
}

ClassRegistry& ComponentClasses() {
  // Built on the first call, so static initialisers in other source files can register classes
  // whatever their order.
  static ClassRegistry registry;
  return registry;
}

std::optional<Value> ReadProperty(const TPersistent& object, std::string_view name) {
  const PropertyInfo* property = object.ClassType().FindProperty(name);
  if (property == nullptr) return std::nullopt;
  return property->read(object);
}

// False means an unknown or read-only property, or a write function that refused the value.
bool WriteProperty(TPersistent& object, std::string_view name, const Value& value) {
  const PropertyInfo* property = object.ClassType().FindProperty(name);
  if (property == nullptr || property->IsReadOnly()) return false;
  return property->write(object, value);
}

namespace {

std::string SetText(const EnumInfo* names, uint64_t bits) {
  std::string text = "[";
  for (int i = 0; i < 64; ++i) {
    if (((bits >> i) & 1u) == 0) continue;
    // A length above 1 means that an item already follows the bracket. Bits 0 and 2 without names
    // give "[0,2]", and no bits give "[]".
    if (text.size() > 1) text += ',';
    text += names != nullptr ? names->NameOf(i) : std::to_string(i);
  }
  return text + "]";
}

std::string FloatText(double value) {
  char buffer[64];
  // Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  text = TrimView(text);
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // The whole trimmed text must be one number within 64 bits. "12x" stops early, and from_chars
  // takes no leading plus sign, so "+5" fails too.
  if (error != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

std::optional<uint64_t> ParseSet(const EnumInfo* names, std::string_view text) {
  text = TrimView(text);
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  uint64_t bits = 0;
  // A blank rest ends the list, so "[]" gives 0 and a comma after the last item is accepted.
  while (!TrimView(text).empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = TrimView(text.substr(0, comma));
    std::optional<int> ordinal = names != nullptr ? names->OrdinalOf(item) : std::nullopt;
    if (!ordinal) return std::nullopt;
    bits |= uint64_t{1} << *ordinal;
    // Needed for the last item: npos + 1 wraps to 0, so nothing would be removed and the loop
    // would never end.
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return bits;
}

}  // namespace

// The type held in the value picks the format; the property's kind only tells apart kinds that
// share a type, such as sets and integers. An empty value gives empty text.
std::string ValueText(const PropertyInfo& property, const Value& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const double* d = std::get_if<double>(&value))
    return property.kind == PropertyKind::DateTime ? DateTimeText(DateTime{*d}) : FloatText(*d);
  if (const int64_t* i = std::get_if<int64_t>(&value)) {
    if (property.kind == PropertyKind::Enumeration && property.enumInfo != nullptr)
      return property.enumInfo->NameOf(*i);
    if (property.kind == PropertyKind::Set)
      return SetText(property.enumInfo, static_cast<uint64_t>(*i));
    return std::to_string(*i);
  }
  if (TPersistent* const* p = std::get_if<TPersistent*>(&value)) {
    // The cast gives nullptr for a null reference and for an object that is not a component; both
    // end as empty text.
    if (const auto* component = dynamic_cast<const TComponent*>(*p)) return component->Name();
  }
  return {};
}

std::optional<Value> ParseValueText(const PropertyInfo& property, std::string_view text) {
  switch (property.kind) {
    case PropertyKind::Integer:
    case PropertyKind::Int64:
      if (std::optional<int64_t> i = ParseInteger(text)) return Value{*i};
      return std::nullopt;
    case PropertyKind::Boolean:
      if (SameText(TrimView(text), "True")) return Value{true};
      if (SameText(TrimView(text), "False")) return Value{false};
      return std::nullopt;
    case PropertyKind::String:
    case PropertyKind::Method:
      // Kept exactly as given, blanks included, while the other kinds trim first.
      return Value{std::string(text)};
    case PropertyKind::Enumeration:
      if (property.enumInfo != nullptr)
        if (std::optional<int> ordinal = property.enumInfo->OrdinalOf(TrimView(text)))
          return Value{int64_t{*ordinal}};
      return std::nullopt;
    case PropertyKind::Set:
      if (std::optional<uint64_t> bits = ParseSet(property.enumInfo, text))
        return Value{static_cast<int64_t>(*bits)};
      return std::nullopt;
    case PropertyKind::Float:
    case PropertyKind::DateTime: {
      // strtod needs a terminating NUL, which a string_view does not promise, hence the copy.
      const std::string copy(TrimView(text));
      char* end = nullptr;
      const double d = std::strtod(copy.c_str(), &end);
      // Text left over after the number, as in "1.5x", rejects the whole value.
      if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
      return Value{d};
    }
    // An object reference cannot be made from text alone.
    case PropertyKind::Object:
      return std::nullopt;
  }
  return std::nullopt;
}

bool CallPublishedMethod(TPersistent& object, std::string_view name) {
  const MethodInfo* method = object.ClassType().FindMethod(name);
  if (method == nullptr) return false;
  method->call(object);
  return true;
}

}  // namespace tralvo
