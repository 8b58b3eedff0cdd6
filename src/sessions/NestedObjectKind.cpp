#include "sessions/NestedObjectKind.h"

#include "base/ClassCast.h"
#include "core/StringList.h"
#include "server/TWebListCollection.h"

namespace tralvo {

NestedObjectKind KindOfNestedObject(const TPersistent& object) {
  // Sibling descendants of TPersistent that no class combines, so the order
  // of the casts changes no answer, only how many it takes: string lists,
  // what Object properties hold most, are asked first.
  if (ClassCast<const TStringList>(&object) != nullptr) return NestedObjectKind::StringList;
  if (ClassCast<const TComponent>(&object) != nullptr) return NestedObjectKind::Component;
  if (ClassCast<const TWebListCollection>(&object) != nullptr)
    return NestedObjectKind::ListCollection;
  return NestedObjectKind::Properties;
}

}  // namespace tralvo
