// The component model every framework object is built on: an owner that
// decides lifetime and name scope, names unique among one owner's
// components (ignoring ASCII case), an ordered list of owned components,
// the loading / designing / destroying states, insert and remove
// notifications, and the published-property table of ClassInfo.h.
// Main thread only.
//
// Lifetime. Components are made through NewComponent<T>(owner) or
// owner.Create<T>(name): the constructor only joins the owner's list, and
// AfterConstruction (which runs once the object is complete) announces the
// new component to its owner, so listeners see the finished object. A
// component is destroyed by TComponent::Free (or the owner's destructor, or
// ComponentPtr): BeforeDestruction marks it and its components as
// destroying, then listeners hear Remove while the object is still whole,
// then it is deleted; an owner deletes its components last first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ClassCast.h"
#include "base/ClassInfo.h"

namespace tralvo {

class ComponentRefBase;

// Root of everything that has a class table (components and lists).
class TPersistent {
 public:
  virtual ~TPersistent() = default;
  static const ClassInfo& StaticClass();
  virtual const ClassInfo& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().Name(); }
  bool InheritsFrom(const ClassInfo& ancestor) const { return ClassType().InheritsFrom(ancestor); }
};

enum class Operation { Insert, Remove };

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Runs once the object is complete: announces it to its owner. Classes
  // that override it call the inherited step first.
  virtual void AfterConstruction();
  // Runs before deletion while the object is whole; marks it destroying.
  virtual void BeforeDestruction();
  // Destroys a component made by NewComponent (nullptr is fine).
  static void Free(TComponent* component);

  const std::string& Name() const { return name_; }
  // Throws TWebException when a sibling already has that name.
  void SetName(std::string name);
  // Counts the renames of every component of the process: lists that file
  // components by name follow a rename only when this has moved. A first
  // name (given to a component without one) counts only when the component
  // was filed without a name, which the filing list notes here.
  static uint64_t RenameCount();
  void NoteFiledWithoutName() { filedWithoutName_ = true; }
  TComponent* Owner() const { return owner_; }

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  // Position in the owner's list, -1 without an owner.
  int ComponentIndex() const;
  // Moves this component within its owner's list (clamped to the list).
  void SetComponentIndex(int index);
  // An owned component by name, ignoring case; nullptr when absent.
  TComponent* FindComponent(std::string_view name) const;
  // The first owned component of the class (or a descendant), in list order.
  TComponent* FindComponentOfClass(const ClassInfo& info) const;

  // Creates an owned component of class T with a name.
  template <class T>
  T& Create(std::string name = {});

  // States.
  bool IsLoading() const { return loading_; }
  bool IsDesigning() const { return designing_; }
  bool IsDestroying() const { return destroying_; }
  // The platform's "being updated" mark, set while an inherited form
  // updates its components; components then skip their own update step.
  bool IsBeingUpdated() const { return beingUpdated_; }
  void SetBeingUpdated(bool on) { beingUpdated_ = on; }
  void SetDesigning(bool on);  // this component and its components
  void BeginLoading();         // what the stream reader does before assigning properties
  // End of loading: clears the loading state. Classes that override it
  // call the inherited step.
  virtual void Loaded();

  // Heard by the owner and, through the owner, by all its components, for
  // every component inserted into or removed from the owner; also heard by
  // components registered with FreeNotification when this one is removed.
  virtual void Notification(TComponent* component, Operation operation);
  // `other` hears Notification(this, Remove) when this component goes.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }

 private:
  friend class ComponentRefBase;
  template <class T>
  friend T* NewComponent(TComponent* owner);

  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void AnnounceRemoval();
  void DestroyComponents();
  void MarkDestroying();

  TComponent* owner_ = nullptr;
  std::string name_;
  int tag_ = 0;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::vector<ComponentRefBase*> references_;
  bool constructed_ = false;
  bool announcedRemoval_ = false;
  bool loading_ = false;
  bool designing_ = false;
  bool destroying_ = false;
  bool beingUpdated_ = false;
  bool filedWithoutName_ = false;
};

template <class T>
T* NewComponent(TComponent* owner) {
  static_assert(std::is_base_of_v<TComponent, T>, "NewComponent makes components only");
  T* component = new T(owner);
  component->AfterConstruction();
  return component;
}

template <class T>
T& TComponent::Create(std::string name) {
  T* component = NewComponent<T>(this);
  if (!name.empty()) {
    try {
      component->SetName(std::move(name));
    } catch (...) {
      Free(component);
      throw;
    }
  }
  return *component;
}

template <class T>
T* Cast(TComponent* component) {
  return ClassCast<T>(component);
}

// Owns a root component (one without an owner) and frees it properly.
struct ComponentDeleter {
  void operator()(TComponent* component) const { TComponent::Free(component); }
};
template <class T>
using ComponentPtr = std::unique_ptr<T, ComponentDeleter>;

template <class T>
ComponentPtr<T> MakeComponent(TComponent* owner = nullptr) {
  return ComponentPtr<T>(NewComponent<T>(owner));
}

// A reference to a component that someone else owns; reads as null once
// the target is destroyed (as a published Object property should).
class ComponentRefBase {
 public:
  ComponentRefBase() = default;
  ComponentRefBase(const ComponentRefBase& other) { Attach(other.target_); }
  ComponentRefBase& operator=(const ComponentRefBase& other) {
    if (this != &other) Reset(other.target_);
    return *this;
  }
  ~ComponentRefBase() { Detach(); }

 protected:
  TComponent* RawGet() const { return target_; }
  void Reset(TComponent* target) {
    if (target == target_) return;
    Detach();
    Attach(target);
  }

 private:
  friend class TComponent;
  void Attach(TComponent* target);
  void Detach();
  TComponent* target_ = nullptr;
};

template <class T>
class ComponentRef : public ComponentRefBase {
 public:
  ComponentRef() = default;
  ComponentRef(T* target) { Reset(target); }  // NOLINT: converts like a pointer
  ComponentRef& operator=(T* target) {
    Reset(target);
    return *this;
  }
  T* get() const { return static_cast<T*>(RawGet()); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  operator T*() const { return get(); }  // NOLINT: reads like a pointer
};

}  // namespace tralvo
