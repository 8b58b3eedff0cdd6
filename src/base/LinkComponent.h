// The partner lookup: how a component finds a partner it needs when no
// reference was set. Main thread only.
#pragma once

#include "base/ClassInfo.h"
#include "base/TComponent.h"

namespace tralvo {

// 1. An empty reference takes the first component of the class (or a
//    descendant) among the referrer's owner's components, else the desktop
//    main window's (when it is not that owner), else those of the hub
//    information's module. A found component with the update life cycle
//    runs Update now.
// 2. When none is found, one is created through the class table, owned by
//    the referrer's owner (by the referrer itself when it has no owner),
//    named after the class without its leading "T", and loaded.
// 3. A partner of the same owner that comes later in the owner's order is
//    moved just before the referrer, so that it loads and updates first.
// 4. A partner with qkUpdateDenied is refreshed; one that is neither updated
//    nor updating runs Update.
// Returns true when the reference was empty. Throws TWebException when the
// class cannot be created; the reference is then left empty.
bool LinkComponent(TComponent& referrer, TComponent*& reference, const ClassInfo& info);

template <class T>
bool LinkComponent(TComponent& referrer, ComponentRef<T>& reference,
                   const ClassInfo& info = T::StaticClass()) {
  TComponent* target = reference.get();
  const bool wasEmpty = LinkComponent(referrer, target, info);
  reference = ClassCast<T>(target);
  return wasEmpty;
}

}  // namespace tralvo
