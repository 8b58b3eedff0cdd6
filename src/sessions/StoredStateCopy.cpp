#include "sessions/StoredStateCopy.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "base/ClassCast.h"
#include "base/TextUtil.h"
#include "server/TWebListCollection.h"
#include "sessions/ExtendedFloat.h"
#include "sessions/StreamFormat.h"
#include "sessions/TWriter.h"

namespace tralvo {

namespace {

constexpr size_t kMaxShortString = 255;

// What the checks need of a property table. Tables never change after
// they are built, so this is kept per table.
struct TableFacts {
  // The reader finds a property by the name the writer wrote; a table where
  // a name would find another row (a repeated name, a dot in it) must go
  // through the stream to get the reader's answer.
  bool namesFindTheirRows = true;
  size_t longestName = 0;
};

const TableFacts& FactsOf(const ClassInfo& info) {
  thread_local std::unordered_map<const ClassInfo*, TableFacts> known;
  const auto [at, added] = known.try_emplace(&info);
  TableFacts& facts = at->second;
  if (!added) return facts;
  for (const PropertyInfo& property : info.Properties()) {
    if (property.name.find('.') != std::string::npos ||
        info.FindProperty(property.name) != &property)
      facts.namesFindTheirRows = false;
    facts.longestName = std::max(facts.longestName, property.name.size());
  }
  return facts;
}

TPersistent* ObjectOf(const Value& value) {
  TPersistent* const* held = std::get_if<TPersistent*>(&value);
  return held != nullptr ? *held : nullptr;
}

bool CanCopyObject(const TPersistent& from, const TPersistent& to, const std::string& prefix,
                   int depth) {
  if (depth > kMaxNestingDepth || &from.ClassType() != &to.ClassType()) return false;
  const TableFacts& facts = FactsOf(from.ClassType());
  if (!facts.namesFindTheirRows) return false;
  constexpr size_t kLongestSuffix = sizeof(".Strings") - 1;
  // Only a stored property's path can be too long; while none can, a
  // property other than an object is not looked at.
  const bool pathsFit = prefix.size() + facts.longestName + kLongestSuffix <= kMaxShortString;
  for (const PropertyInfo& property : from.ClassType().Properties()) {
    if (pathsFit && property.kind != PropertyKind::Object) continue;
    if (!property.IsStored(from)) continue;
    const size_t pathSize = prefix.size() + property.name.size();
    if (pathSize + kLongestSuffix > kMaxShortString) return false;
    if (property.kind != PropertyKind::Object) continue;
    TPersistent* nested = ObjectOf(property.read(from));
    if (nested == nullptr) continue;
    if (ClassCast<TComponent>(nested) != nullptr) {
      if (!property.IsReadOnly()) return false;  // a reference: resolved by name
      continue;
    }
    TPersistent* target = ObjectOf(property.read(to));
    if (target == nullptr || &target->ClassType() != &nested->ClassType()) return false;
    if (ClassCast<TStringList>(nested) != nullptr ||
        ClassCast<TWebListCollection>(nested) != nullptr)
      continue;
    if (!CanCopyObject(*nested, *target, prefix + property.name + ".", depth + 1)) return false;
  }
  return true;
}

void CheckShortString(std::string_view text) {
  if (text.size() > kMaxShortString)
    throw EWriteError("Name too long for the stream: " + std::string(text));
}

void CheckString(const std::string& text) {
  if (text.size() > std::numeric_limits<uint32_t>::max())
    throw EWriteError("String too long for the stream");
}

// The value the reader hands the setter for what the writer writes of
// `value`; nullopt when the reader would skip it.
std::optional<Value> StreamedScalar(const PropertyInfo& property, Value value) {
  switch (property.kind) {
    case PropertyKind::Integer:
    case PropertyKind::Int64:
    case PropertyKind::Boolean:
    case PropertyKind::DateTime:
      return value;
    case PropertyKind::String:
      CheckString(std::get<std::string>(value));
      return value;
    case PropertyKind::Float:
      return Value{ExtendedToDouble(DoubleToExtended(std::get<double>(value)))};
    case PropertyKind::Enumeration: {
      const int64_t ordinal = std::get<int64_t>(value);
      const std::string name = property.enumInfo ? property.enumInfo->NameOf(ordinal) : "";
      if (name.empty())
        throw EWriteError(property.name + ": value " + std::to_string(ordinal) + " has no name");
      CheckShortString(name);
      const std::optional<int> read = property.enumInfo->OrdinalOf(name);
      if (!read) return std::nullopt;
      return Value{int64_t{*read}};
    }
    case PropertyKind::Set: {
      const uint64_t bits = static_cast<uint64_t>(std::get<int64_t>(value));
      uint64_t read = 0;
      bool named = true;
      for (int i = 0; i < 64; ++i) {
        if (((bits >> i) & 1u) == 0) continue;
        const std::string name = property.enumInfo ? property.enumInfo->NameOf(i) : "";
        if (name.empty())
          throw EWriteError(property.name + ": set member " + std::to_string(i) + " has no name");
        CheckShortString(name);
        const std::optional<int> ordinal = property.enumInfo->OrdinalOf(name);
        if (!ordinal || *ordinal >= 64)
          named = false;
        else
          read |= uint64_t{1} << *ordinal;
      }
      if (!named) return std::nullopt;
      return Value{static_cast<int64_t>(read)};
    }
    case PropertyKind::Object:
    case PropertyKind::Method:
      break;
  }
  return std::nullopt;
}

void CopyStrings(const TStringList& from, TStringList& to) {
  if (from.Empty()) return;
  for (const TStringEntry& entry : from.Entries()) CheckString(entry.text);
  to.Clear();
  for (const TStringEntry& entry : from.Entries()) to.Add(entry.text);
}

void CheckCollection(const TWebListCollection& collection) {
  for (int i = 0; i < collection.Count(); ++i) {
    CheckString(collection.Items(i).Name());
    for (const TStringEntry& entry : collection.Items(i).List().Entries()) CheckString(entry.text);
  }
}

void CopyCollection(const TWebListCollection& from, TWebListCollection& to) {
  to.Clear();
  for (int i = 0; i < from.Count(); ++i) {
    const TWebListCollectionItem& item = from.Items(i);
    TWebListCollectionItem& added = to.Add(item.Name());
    for (const TStringEntry& entry : item.List().Entries()) added.List().Add(entry.text);
  }
}

// Asked for every list of every new session: names are mostly listed as
// spelled, which a plain compare finds before the case-blind one.
bool IsListed(std::span<const std::string_view> names, const std::string& name) {
  for (std::string_view listed : names)
    if (listed == name) return true;
  for (std::string_view listed : names)
    if (SameText(listed, name)) return true;
  return false;
}

void CopyObject(const TPersistent& from, TPersistent& to,
                std::span<const std::string_view> leftEmpty = {}) {
  for (const PropertyInfo& property : from.ClassType().Properties()) {
    if (!property.IsStored(from)) continue;
    if (property.kind == PropertyKind::Method) {
      // Written as the handler's name; the reader binds none (handlers are
      // copied after the clone, as for a stream).
      const Value handler = property.read(from);
      const std::string& name = std::get<std::string>(handler);
      if (!name.empty() && !SameText(name, "False") && !SameText(name, "True") &&
          !SameText(name, "Null") && !SameText(name, "nil"))
        CheckShortString(name);
      continue;
    }
    if (property.kind == PropertyKind::Object) {
      TPersistent* nested = ObjectOf(property.read(from));
      if (nested == nullptr || ClassCast<TComponent>(nested) != nullptr) continue;
      const auto* list = ClassCast<const TStringList>(nested);
      const auto* collection =
          list == nullptr ? ClassCast<const TWebListCollection>(nested) : nullptr;
      if ((list != nullptr || collection != nullptr) && !leftEmpty.empty() &&
          IsListed(leftEmpty, property.name))
        continue;
      TPersistent* target = ObjectOf(property.read(to));
      if (list != nullptr) {
        CopyStrings(*list, ClassCast<TStringList>(*target));
      } else if (collection != nullptr) {
        if (collection->Empty()) continue;
        CheckCollection(*collection);
        // The reader passes over a collection whose row is not stored.
        if (property.stored) CopyCollection(*collection, ClassCast<TWebListCollection>(*target));
      } else {
        CopyObject(*nested, *target);
      }
      continue;
    }
    if (property.IsReadOnly()) continue;
    Value value = property.read(from);
    if (StreamSkipsValue(property, value)) continue;
    const std::optional<Value> streamed = StreamedScalar(property, std::move(value));
    if (streamed && property.stored) property.write(to, *streamed);
  }
}

}  // namespace

bool CanCopyStoredState(const TComponent& from, const TComponent& to) {
  return from.ComponentCount() == 0 && from.ClassName().size() <= kMaxShortString &&
         from.Name().size() <= kMaxShortString && CanCopyObject(from, to, {}, 1);
}

void CopyStoredState(const TComponent& from, TComponent& to,
                     std::span<const std::string_view> leftEmpty) {
  to.BeginLoading();
  CopyObject(from, to, leftEmpty);
  to.Loaded();
}

}  // namespace tralvo
