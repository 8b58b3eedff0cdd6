#include "sessions/NestedObjectKind.h"

#include "base/ClassCast.h"
#include "core/StringList.h"
#include "server/TWebListCollection.h"

namespace tralvo {

NestedObjectKind KindOfNestedObject(const TPersistent& object) {
  if (ClassCast<const TComponent>(&object) != nullptr) return NestedObjectKind::Component;
  if (ClassCast<const TStringList>(&object) != nullptr) return NestedObjectKind::StringList;
  if (ClassCast<const TWebListCollection>(&object) != nullptr)
    return NestedObjectKind::ListCollection;
  return NestedObjectKind::Properties;
}

}  // namespace tralvo
