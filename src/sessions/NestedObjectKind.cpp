#include "sessions/NestedObjectKind.h"

#include <array>
#include <cstddef>
#include <typeinfo>

#include "core/StringList.h"
#include "server/TWebListCollection.h"

namespace tralvo {

namespace {

NestedObjectKind KindByCasts(const TPersistent& object) {
  if (dynamic_cast<const TComponent*>(&object) != nullptr) return NestedObjectKind::Component;
  if (dynamic_cast<const TStringList*>(&object) != nullptr) return NestedObjectKind::StringList;
  if (dynamic_cast<const TWebListCollection*>(&object) != nullptr)
    return NestedObjectKind::ListCollection;
  return NestedObjectKind::Properties;
}

}  // namespace

NestedObjectKind KindOfNestedObject(const TPersistent& object) {
  // The dynamic type settles every cast, so its answer never goes stale.
  constexpr size_t kKnown = 8;
  struct Known {
    const std::type_info* type = nullptr;
    NestedObjectKind kind = NestedObjectKind::Properties;
  };
  thread_local std::array<Known, kKnown> known{};
  thread_local size_t next = 0;
  const std::type_info* type = &typeid(object);
  for (const Known& entry : known)
    if (entry.type != nullptr && *entry.type == *type) return entry.kind;
  const NestedObjectKind kind = KindByCasts(object);
  known[next] = {type, kind};
  next = (next + 1) % kKnown;
  return kind;
}

}  // namespace tralvo
