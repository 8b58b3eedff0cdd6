// Published properties, events and methods: one immutable table per class,
// chained to its parent's (parent rows first), built once by ClassBuilder
// next to the members it names:
//
//   const ClassInfo& TWebAction::StaticClass() {
//     static const ClassInfo info =
//         ClassBuilder<TWebAction>("TWebAction", &TWebCommand::StaticClass())
//             .Creator()
//             .Property("Enabled", &TWebAction::Enabled, &TWebAction::SetEnabled,
//                       {.defaultValue = true})
//             .EventProperty("OnExecute", &TWebAction::OnExecute)
//             .Method("wwwExecute", &TWebAction::wwwExecute)
//             .Build();
//     return info;
//   }
//
// The same table serves the engine's property lookups, the session stream
// and the Command rule. Tables are read-only after Build, so any thread may
// read them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Event.h"
#include "base/Value.h"

namespace tralvo {

class TPersistent;
class TComponent;
class ClassInfo;

struct PropertyInfo {
  std::string name;
  PropertyKind kind = PropertyKind::Integer;
  const EnumInfo* enumInfo = nullptr;  // Enumeration and Set
  std::function<Value(const TPersistent&)> read;
  // String properties only: the text without a Value around it, written
  // into `text` (the engine writes many of these on every page, each into
  // the room of the one before).
  std::function<void(const TPersistent&, std::string& text)> readText;
  std::function<bool(TPersistent&, const Value&)> write;  // empty: read only
  Value defaultValue;                                     // monostate: none
  bool stored = true;
  std::function<bool(const TPersistent&)> storedWhen;  // overrides `stored` when set
  // Events only: copies handler and handler name (a clone keeps both).
  std::function<void(const TPersistent& from, TPersistent& to)> copyEvent;

  bool IsReadOnly() const { return !write; }
  bool IsStored(const TPersistent& object) const;
  // True when the property has a default and the object's value equals it.
  bool HoldsDefault(const TPersistent& object) const;
};

struct MethodInfo {
  std::string name;
  std::function<void(TPersistent&)> call;
};

struct PropertyOptions {
  Value defaultValue{};
  bool stored = true;
};

class ClassInfo {
 public:
  const std::string& Name() const { return name_; }
  const ClassInfo* Parent() const { return parent_; }
  // True for this class and every class derived from `ancestor`.
  bool InheritsFrom(const ClassInfo& ancestor) const;
  // Flattened: the parent's rows first, so indexes are stable along the chain.
  const std::vector<PropertyInfo>& Properties() const { return properties_; }
  // Names compare ignoring ASCII case; nullptr when absent. A hash lookup:
  // the engine asks for every published name on a page.
  const PropertyInfo* FindProperty(std::string_view name) const;
  // Published methods are called by their exact name.
  const MethodInfo* FindMethod(std::string_view name) const;
  bool CanCreate() const { return static_cast<bool>(creator_); }
  // Creates a component of this class for the stream reader and the partner
  // lookup; nullptr for abstract classes. The component is fully constructed
  // and announced to its owner.
  TComponent* Create(TComponent* owner) const;

 private:
  template <class C>
  friend class ClassBuilder;
  // Open addressing over properties_; built by Build, as the rows are final
  // then. Each slot keeps the name's hash, so that probing past other names
  // (and every miss) compares numbers, not texts.
  struct PropertySlot {
    uint32_t hash = 0;
    uint32_t row = 0;  // index + 1; 0: empty slot
  };
  void BuildPropertyIndex();

  std::string name_;
  const ClassInfo* parent_ = nullptr;
  std::vector<PropertyInfo> properties_;
  std::vector<PropertySlot> propertySlots_;
  std::vector<MethodInfo> methods_;
  std::function<TComponent*(TComponent*)> creator_;
};

// Creates a component and runs its AfterConstruction; defined in TComponent.h.
template <class T>
T* NewComponent(TComponent* owner);

template <class C>
class ClassBuilder {
 public:
  ClassBuilder(std::string name, const ClassInfo* parent) {
    info_.name_ = std::move(name);
    info_.parent_ = parent;
    if (parent != nullptr) {
      info_.properties_ = parent->properties_;
      info_.methods_ = parent->methods_;
    }
  }

  // Lets the class be created by name (concrete classes only).
  ClassBuilder& Creator() {
    info_.creator_ = [](TComponent* owner) -> TComponent* { return NewComponent<C>(owner); };
    return *this;
  }

  template <class T, class Arg>
  ClassBuilder& Property(std::string name, T (C::*get)() const, void (C::*set)(Arg),
                         PropertyOptions options = {}) {
    PropertyInfo& row = AddRow<T>(std::move(name), get, options);
    using Stored = std::remove_cvref_t<Arg>;
    row.write = [set](TPersistent& object, const Value& value) {
      std::optional<Stored> converted = FromValue<Stored>(value);
      if (!converted) return false;
      (static_cast<C&>(object).*set)(*converted);
      return true;
    };
    return *this;
  }

  template <class T>
  ClassBuilder& ReadOnly(std::string name, T (C::*get)() const, PropertyOptions options = {}) {
    AddRow<T>(std::move(name), get, options);
    return *this;
  }

  // The last property added is stored only while `predicate` holds.
  ClassBuilder& StoredWhen(bool (C::*predicate)() const) {
    info_.properties_.back().storedWhen = [predicate](const TPersistent& object) {
      return (static_cast<const C&>(object).*predicate)();
    };
    return *this;
  }

  // The last property added, a string, is written by `assign`, which puts
  // its text together in the given string's room instead of a new string.
  ClassBuilder& TextInto(void (C::*assign)(std::string&) const) {
    info_.properties_.back().readText = [assign](const TPersistent& object, std::string& text) {
      (static_cast<const C&>(object).*assign)(text);
    };
    return *this;
  }

  template <class... Args>
  ClassBuilder& EventProperty(std::string name, Event<Args...> C::*member) {
    PropertyInfo row;
    row.name = std::move(name);
    row.kind = PropertyKind::Method;
    row.defaultValue = std::string();
    row.read = [member](const TPersistent& object) -> Value {
      return (static_cast<const C&>(object).*member).HandlerName();
    };
    row.copyEvent = [member](const TPersistent& from, TPersistent& to) {
      static_cast<C&>(to).*member = static_cast<const C&>(from).*member;
    };
    Add(std::move(row));
    return *this;
  }

  ClassBuilder& Method(std::string name, void (C::*method)()) {
    info_.methods_.push_back(
        {std::move(name), [method](TPersistent& object) { (static_cast<C&>(object).*method)(); }});
    return *this;
  }

  // Checks that no property name repeats along the chain (ignoring case).
  ClassInfo Build();

 private:
  template <class T>
  PropertyInfo& AddRow(std::string name, T (C::*get)() const, const PropertyOptions& options) {
    using Stored = std::remove_cvref_t<T>;
    PropertyInfo row;
    row.name = std::move(name);
    row.kind = KindOf<Stored>();
    if constexpr (std::is_enum_v<Stored>)
      row.enumInfo = &EnumInfoOf<Stored>();
    else if constexpr (IsSetOf<Stored>::value)
      row.enumInfo = &EnumInfoOf<typename IsSetOf<Stored>::Element>();
    row.read = [get](const TPersistent& object) -> Value {
      return ToValue<Stored>((static_cast<const C&>(object).*get)());
    };
    if constexpr (std::is_same_v<Stored, std::string>)
      row.readText = [get](const TPersistent& object, std::string& text) {
        text = (static_cast<const C&>(object).*get)();
      };
    row.defaultValue = options.defaultValue;
    row.stored = options.stored;
    return Add(std::move(row));
  }

  PropertyInfo& Add(PropertyInfo row) {
    info_.properties_.push_back(std::move(row));
    return info_.properties_.back();
  }

  ClassInfo info_;
};

// Checks a finished table; throws std::logic_error naming the duplicate.
void CheckClassInfo(const ClassInfo& info);

template <class C>
ClassInfo ClassBuilder<C>::Build() {
  CheckClassInfo(info_);
  info_.BuildPropertyIndex();
  return std::move(info_);
}

// The classes the stream reader and the partner lookup may create by name.
// Filled once at start by an explicit list, never by static initialisers.
class ClassRegistry {
 public:
  // Throws std::logic_error when another class has the same name.
  void Register(const ClassInfo& info);
  const ClassInfo* Find(std::string_view name) const;  // ignoring case

 private:
  std::vector<const ClassInfo*> classes_;
};

ClassRegistry& ComponentClasses();

// Generic access through the tables.
std::optional<Value> ReadProperty(const TPersistent& object, std::string_view name);
// False when the property is unknown, read only, or the value does not
// convert; the object is then unchanged.
bool WriteProperty(TPersistent& object, std::string_view name, const Value& value);
// The property's value as text: integers in decimal, "True"/"False",
// enumerations by name, sets as "[a,b]", events by handler name, objects by
// component name.
std::string ValueText(const PropertyInfo& property, const Value& value);
// Text -> Value for the property's kind; nullopt when the text does not fit.
std::optional<Value> ParseValueText(const PropertyInfo& property, std::string_view text);
// Calls the published method of that exact name; false when there is none.
bool CallPublishedMethod(TPersistent& object, std::string_view name);

}  // namespace tralvo
