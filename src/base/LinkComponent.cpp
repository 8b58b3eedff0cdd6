/*
 * Fills an empty component reference by searching up to three containers, or by creating a
 * partner, and then brings the partner up to date. A reference that is already set skips the
 * search and the reordering but still gets the update step. The search order decides which of
 * several candidates wins.
 */
#include "base/LinkComponent.h"

#include "base/MainWindow.h"
#include "base/OpenComponentRegistry.h"
#include "base/TWebException.h"
#include "base/updateok.h"

namespace tralvo {

namespace {

TComponent* FirstOfClass(const TComponent* container, const ClassInfo& info,
                         const TComponent& referrer) {
  if (container == nullptr) return nullptr;
  for (int i = 0; i < container->ComponentCount(); ++i) {
    TComponent* component = container->Components(i);
    // The referrer may itself be of the wanted class and must not become its own partner; a
    // component being destroyed would soon leave a dangling reference.
    if (component != &referrer && !component->IsDestroying() && component->InheritsFrom(info))
      return component;
  }
  return nullptr;
}

TComponent* FindPartner(const TComponent& referrer, const ClassInfo& info) {
  TComponent* owner = referrer.Owner();
  if (TComponent* found = FirstOfClass(owner, info, referrer)) return found;
  TComponent* window = DesktopMainWindow();
  // Avoids searching the same container twice when the main window is the owner.
  if (window != owner)
    if (TComponent* found = FirstOfClass(window, info, referrer)) return found;
  if (TOpenComponentRegistry* registry = OpenComponentRegistry())
    if (TComponent* found = FirstOfClass(registry->Module(), info, referrer)) return found;
  return nullptr;
}

std::string NameWithoutT(const std::string& className) {
  return !className.empty() && (className[0] == 'T' || className[0] == 't') ? className.substr(1)
                                                                            : className;
}

// Named after the class; a number is added when a sibling has the name already.
void NameAfterClass(TComponent& created, const ClassInfo& info) {
  const std::string base = NameWithoutT(info.Name());
  TComponent* owner = created.Owner();
  std::string name = base;
  // For TIniFileLink the names tried are "IniFileLink", "IniFileLink1", "IniFileLink2" and so on.
  for (int n = 1; owner != nullptr && owner->FindComponent(name) != nullptr; ++n)
    name = base + std::to_string(n);
  created.SetName(name);
}

TComponent* CreatePartner(TComponent& referrer, const ClassInfo& info) {
  TComponent* owner = referrer.Owner() != nullptr ? referrer.Owner() : &referrer;
  TComponent* created = info.Create(owner);
  if (created == nullptr)
    throw TWebException(&referrer, "Cannot create a component of class " + info.Name());
  try {
    NameAfterClass(*created, info);
    created->BeginLoading();
    created->Loaded();
  } catch (...) {
    // A half-prepared component is freed before the exception goes on; the caller has not assigned
    // the reference yet.
    TComponent::Free(created);
    throw;
  }
  return created;
}

}  // namespace

bool LinkComponent(TComponent& referrer, TComponent*& reference, const ClassInfo& info) {
  const bool wasEmpty = reference == nullptr;
  if (wasEmpty) {
    reference = FindPartner(referrer, info);
    if (reference != nullptr) {
      if (auto* partner = ClassCast<TqkUpdate>(reference)) partner->Update();
    } else {
      reference = CreatePartner(referrer, info);
    }
    // With the partner at index 5 and the referrer at 2, the partner moves to 2. The null test
    // keeps two ownerless components from counting as siblings.
    if (reference->Owner() != nullptr && reference->Owner() == referrer.Owner() &&
        reference->ComponentIndex() > referrer.ComponentIndex())
      reference->SetComponentIndex(referrer.ComponentIndex());
  }
  if (auto* partner = ClassCast<TqkUpdate>(reference)) {
    if (partner->HasOption(TqkOption::qkUpdateDenied))
      partner->Refresh();
    else if (!partner->IsUpdated() && !partner->IsUpdating())
      partner->Update();
  }
  return wasEmpty;
}

}  // namespace tralvo
