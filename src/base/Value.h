// The value types of published properties: the kinds, the name tables of
// enumerations and sets, and `Value`, the variant that carries any of them
// through the generic property interface (the expansion engine, the session
// stream and the Command rule read and write properties without knowing the
// static type).
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace tralvo {

class TPersistent;
class TComponent;

enum class PropertyKind {
  Integer,  // 32-bit
  Int64,
  Boolean,
  String,
  Enumeration,  // an ordinal with value names
  Set,          // a bit set with member names
  Float,
  DateTime,  // days since 30 December 1899, as a double
  Object,    // a list or a component
  Method,    // an event; its value is the handler's name
};

const char* PropertyKindName(PropertyKind kind);

// Days since 30 December 1899 (the fraction is the time of day).
struct DateTime {
  double days = 0;
  friend bool operator==(DateTime, DateTime) = default;
};

// "dd.mm.yyyy hh:mm:ss", the text form of dates and times everywhere in
// this system (the value is taken as it stands, no zone is applied).
std::string DateTimeText(DateTime value);

// Names of the values of an enumeration, in ordinal order. Also serves sets:
// member i of a set is bit i.
class EnumInfo {
 public:
  EnumInfo(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}
  int Count() const { return static_cast<int>(names_.size()); }
  // Empty for an ordinal out of range.
  std::string NameOf(int64_t ordinal) const;
  // Ignoring ASCII case; nullopt when no value has that name.
  std::optional<int> OrdinalOf(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

// Every enumeration used as a published property specialises this:
//   template <> const EnumInfo& EnumInfoOf<TNameType>() { static const EnumInfo i{...}; return i; }
template <class E>
const EnumInfo& EnumInfoOf();

// A set over an enumeration of at most 64 values (Pascal's `set of`).
template <class E>
requires std::is_enum_v<E>
class SetOf {
 public:
  constexpr SetOf() = default;
  constexpr SetOf(std::initializer_list<E> members) {
    for (E member : members) Include(member);
  }
  static constexpr SetOf FromBits(uint64_t bits) {
    SetOf set;
    set.bits_ = bits;
    return set;
  }
  constexpr uint64_t Bits() const { return bits_; }
  constexpr bool Has(E member) const { return (bits_ >> Index(member)) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr SetOf& Include(E member) {
    bits_ |= uint64_t{1} << Index(member);
    return *this;
  }
  constexpr SetOf& Exclude(E member) {
    bits_ &= ~(uint64_t{1} << Index(member));
    return *this;
  }
  constexpr SetOf& Set(E member, bool present) {
    return present ? Include(member) : Exclude(member);
  }
  friend constexpr bool operator==(SetOf, SetOf) = default;

 private:
  static constexpr unsigned Index(E member) { return static_cast<unsigned>(member); }
  uint64_t bits_ = 0;
};

template <class T>
struct IsSetOf : std::false_type {};
template <class E>
struct IsSetOf<SetOf<E>> : std::true_type {
  using Element = E;
};

// The carrier. Integer, Int64, Enumeration and Set travel as int64_t; Float
// and DateTime as double; String and Method as std::string; Object as a
// pointer that the property's owner keeps (never owned by the Value).
using Value = std::variant<std::monostate, int64_t, bool, std::string, double, TPersistent*>;

// Boolean texts of the configuration files: true when the first character,
// upper-cased, is one of "1JYT"; an empty text is false.
bool TextIsTrue(std::string_view text);

// The kind a C++ type is published as.
template <class T>
constexpr PropertyKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>)
    return PropertyKind::Boolean;
  else if constexpr (std::is_same_v<U, int64_t>)
    return PropertyKind::Int64;
  else if constexpr (std::is_integral_v<U>)
    return PropertyKind::Integer;
  else if constexpr (std::is_enum_v<U>)
    return PropertyKind::Enumeration;
  else if constexpr (IsSetOf<U>::value)
    return PropertyKind::Set;
  else if constexpr (std::is_floating_point_v<U>)
    return PropertyKind::Float;
  else if constexpr (std::is_same_v<U, DateTime>)
    return PropertyKind::DateTime;
  else if constexpr (std::is_same_v<U, std::string>)
    return PropertyKind::String;
  else if constexpr (std::is_pointer_v<U> &&
                     std::is_base_of_v<TPersistent, std::remove_pointer_t<U>>)
    return PropertyKind::Object;
  else
    static_assert(sizeof(U) == 0,
                  "published property type has no PropertyKind; add one in Value.h");
}

// T -> Value.
template <class T>
Value ToValue(const T& value) {
  constexpr PropertyKind kind = KindOf<T>();
  if constexpr (kind == PropertyKind::Boolean)
    return value;
  else if constexpr (kind == PropertyKind::Integer || kind == PropertyKind::Int64)
    return static_cast<int64_t>(value);
  else if constexpr (kind == PropertyKind::Enumeration)
    return static_cast<int64_t>(value);
  else if constexpr (kind == PropertyKind::Set)
    return static_cast<int64_t>(value.Bits());
  else if constexpr (kind == PropertyKind::Float)
    return static_cast<double>(value);
  else if constexpr (kind == PropertyKind::DateTime)
    return value.days;
  else if constexpr (kind == PropertyKind::String)
    return value;
  else
    return static_cast<TPersistent*>(value);
}

// Value -> T; nullopt when the value does not convert (wrong alternative,
// integer out of range, ordinal without a name, object of another class).
template <class T>
std::optional<T> FromValue(const Value& value) {
  constexpr PropertyKind kind = KindOf<T>();
  if constexpr (kind == PropertyKind::Boolean) {
    if (const bool* b = std::get_if<bool>(&value)) return *b;
  } else if constexpr (kind == PropertyKind::Integer) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
      if (*i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          *i > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return std::nullopt;
      return static_cast<T>(*i);
    }
  } else if constexpr (kind == PropertyKind::Int64) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) return *i;
  } else if constexpr (kind == PropertyKind::Enumeration) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
      if (*i < 0 || *i >= EnumInfoOf<T>().Count()) return std::nullopt;
      return static_cast<T>(*i);
    }
  } else if constexpr (kind == PropertyKind::Set) {
    if (const int64_t* i = std::get_if<int64_t>(&value)) {
      const int count = EnumInfoOf<typename IsSetOf<T>::Element>().Count();
      const uint64_t bits = static_cast<uint64_t>(*i);
      if (count < 64 && (bits >> count) != 0) return std::nullopt;
      return T::FromBits(bits);
    }
  } else if constexpr (kind == PropertyKind::Float) {
    if (const double* d = std::get_if<double>(&value)) return static_cast<T>(*d);
    if (const int64_t* i = std::get_if<int64_t>(&value)) return static_cast<T>(*i);
  } else if constexpr (kind == PropertyKind::DateTime) {
    if (const double* d = std::get_if<double>(&value)) return DateTime{*d};
  } else if constexpr (kind == PropertyKind::String) {
    if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  } else {
    if (std::holds_alternative<std::monostate>(value)) return T{nullptr};
    if (TPersistent* const* p = std::get_if<TPersistent*>(&value)) {
      if (*p == nullptr) return T{nullptr};
      if (T typed = dynamic_cast<T>(*p)) return typed;
    }
  }
  return std::nullopt;
}

}  // namespace tralvo
