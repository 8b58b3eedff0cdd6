/*
 * Links components in three ways: an owner lists its components, free notifications are listed on
 * both sides, and references register with their target. Removal undoes all three before the
 * memory goes, and the flags destroying_ and announcedRemoval_ let Free and the destructor share
 * the same steps without repeating them. Insert and Remove travel from an owner down through its
 * components.
 */
#include "base/TComponent.h"

#include <algorithm>
#include <atomic>

#include "base/TWebException.h"
#include "base/TextUtil.h"

namespace tralvo {
namespace {

std::atomic<uint64_t> renames{1};

}  // namespace

const ClassInfo& TPersistent::StaticClass() {
  static const ClassInfo info = ClassBuilder<TPersistent>("TPersistent", nullptr).Build();
  return info;
}

const ClassInfo& TComponent::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TComponent>("TComponent", &TPersistent::StaticClass())
          .Property("Name", &TComponent::Name, &TComponent::SetName, {.stored = false})
          .Property("Tag", &TComponent::Tag, &TComponent::SetTag, {.defaultValue = int64_t{0}})
          .Build();
  return info;
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) {
    owner_ = owner;
    owner->components_.push_back(this);
  }
}

TComponent::~TComponent() {
  // After Free, this call and the next return at once. They do the work for a component deleted
  // directly, whose derived part is already gone by then.
  MarkDestroying();
  AnnounceRemoval();
  DestroyComponents();
  for (ComponentRefBase* reference : references_) reference->target_ = nullptr;
}

void TComponent::AfterConstruction() {
  if (constructed_) return;
  constructed_ = true;
  if (owner_ != nullptr) owner_->Notification(this, Operation::Insert);
}

void TComponent::BeforeDestruction() {
  MarkDestroying();
}

void TComponent::Free(TComponent* component) {
  if (component == nullptr) return;
  // Both steps come before delete because virtual calls made from the base destructor no longer
  // reach the derived class.
  component->BeforeDestruction();
  component->AnnounceRemoval();
  delete component;
}

void TComponent::MarkDestroying() {
  if (destroying_) return;
  destroying_ = true;
  for (TComponent* child : components_) child->MarkDestroying();
}

// Listeners hear Remove while the object is whole; references go null.
void TComponent::AnnounceRemoval() {
  if (announcedRemoval_) return;
  announcedRemoval_ = true;
  std::vector<TComponent*> listeners;
  // The list is emptied first, so a handler that adds or removes a free notification does not
  // disturb the loop.
  listeners.swap(freeNotifies_);
  for (TComponent* listener : listeners) {
    auto& back = listener->freeNotifies_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    listener->Notification(this, Operation::Remove);
  }
  // A listener called above can still compare its own reference with this component. Siblings told
  // through the owner below find theirs null already. A listener that is also a sibling hears
  // Remove twice.
  for (ComponentRefBase* reference : references_) reference->target_ = nullptr;
  references_.clear();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

// Last first, so later components (which may refer to earlier ones) go first.
void TComponent::DestroyComponents() {
  while (!components_.empty()) Free(components_.back());
}

void TComponent::RemoveComponent(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end()) return;
  // Leaving the list comes before the notification, so the component does not hear of its own
  // removal. This also shortens the list that DestroyComponents empties.
  components_.erase(it);
  component->owner_ = nullptr;
  Notification(component, Operation::Remove);
}

void TComponent::SetName(std::string name) {
  if (name == name_) return;
  // Several siblings may have an empty name. The lookup ignores case, so changing main to Main
  // finds this component itself and is allowed.
  if (owner_ != nullptr && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    if (other != nullptr && other != this)
      throw TWebException(owner_, "A component named " + name + " already exists");
  }
  // Entries can only be filed under the name a component had: none filed
  // under an empty one leaves nothing behind when a first name comes.
  const bool mayLeaveEntries = !name_.empty() || filedWithoutName_;
  name_ = std::move(name);
  if (!mayLeaveEntries) return;
  filedWithoutName_ = false;
  // A first name given to an unfiled component leaves the count alone; a later change from A to B
  // adds one. Relaxed order is enough, as the count publishes no other data.
  renames.fetch_add(1, std::memory_order_relaxed);
}

uint64_t TComponent::RenameCount() {
  return renames.load(std::memory_order_relaxed);
}

int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  const auto& list = owner_->components_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

void TComponent::SetComponentIndex(int index) {
  if (owner_ == nullptr) return;
  auto& list = owner_->components_;
  const int current = ComponentIndex();
  index = std::clamp(index, 0, static_cast<int>(list.size()) - 1);
  if (index == current) return;
  // The index refers to the list after the move: with A, B, C, moving A to 2 leaves B, C and then
  // inserts at the end, giving B, C, A.
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* component : components_)
    if (SameText(component->name_, name)) return component;
  return nullptr;
}

TComponent* TComponent::FindComponentOfClass(const ClassInfo& info) const {
  for (TComponent* component : components_)
    if (component->InheritsFrom(info)) return component;
  return nullptr;
}

void TComponent::SetDesigning(bool on) {
  designing_ = on;
  for (TComponent* component : components_) component->SetDesigning(on);
}

void TComponent::BeginLoading() {
  loading_ = true;
}

void TComponent::Loaded() {
  loading_ = false;
}

// An owner passes every notification on to its components, so siblings
// learn of each other (a status bar joining, a partner going away).
void TComponent::Notification(TComponent* component, Operation operation) {
  if (operation == Operation::Remove) {
    auto& list = freeNotifies_;
    list.erase(std::remove(list.begin(), list.end(), component), list.end());
  }
  // Copy: a handler may free components of this owner.
  const std::vector<TComponent*> children = components_;
  // A child that an earlier handler removed is missing from the live list and is skipped, so its
  // old pointer is not followed.
  for (TComponent* child : children)
    if (std::find(components_.begin(), components_.end(), child) != components_.end())
      child->Notification(component, operation);
}

void TComponent::FreeNotification(TComponent* other) {
  if (other == nullptr || other == this) return;
  // Each side lists the other once, so whichever goes first can erase itself from the other's
  // list. Both therefore hear of the other's removal.
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
    freeNotifies_.push_back(other);
  if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) ==
      other->freeNotifies_.end())
    other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (other == nullptr) return;
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other),
                      freeNotifies_.end());
  other->freeNotifies_.erase(
      std::remove(other->freeNotifies_.begin(), other->freeNotifies_.end(), this),
      other->freeNotifies_.end());
}

void ComponentRefBase::Attach(TComponent* target) {
  target_ = target;
  // A target whose removal has begun is refused and the reference stays null, because that target
  // will not clear references added later.
  if (target_ != nullptr && !target_->announcedRemoval_)
    target_->references_.push_back(this);
  else
    target_ = nullptr;
}

void ComponentRefBase::Detach() {
  if (target_ == nullptr) return;
  auto& list = target_->references_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  target_ = nullptr;
}

}  // namespace tralvo
