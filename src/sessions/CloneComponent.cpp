#include "sessions/CloneComponent.h"

#include <optional>

#include "base/TWebException.h"
#include "server/TWebListCollection.h"
#include "sessions/StoredStateCopy.h"
#include "sessions/TReader.h"
#include "sessions/TWriter.h"

namespace tralvo {

namespace {

// Gives the template its name back however the copy ends.
class NameRestorer {
 public:
  explicit NameRestorer(TComponent& component) : component_(component), name_(component.Name()) {
    component_.SetName({});
  }
  ~NameRestorer() {
    try {
      component_.SetName(name_);
    } catch (...) {
      // Its own former name cannot clash: nothing took it meanwhile.
    }
  }

 private:
  TComponent& component_;
  std::string name_;
};

}  // namespace

void CopyEventHandlers(const TComponent& from, TComponent& to) {
  if (&from.ClassType() != &to.ClassType()) return;
  for (const PropertyInfo& property : from.ClassType().Properties())
    if (property.kind == PropertyKind::Method && property.copyEvent && property.IsStored(from))
      property.copyEvent(from, to);
  const int count = std::min(from.ComponentCount(), to.ComponentCount());
  for (int i = 0; i < count; ++i) CopyEventHandlers(*from.Components(i), *to.Components(i));
}

namespace {

enum class CloneRoute { Chosen, Stream };

void CopyThroughStream(const TComponent& templateComponent, TComponent& instance) {
  std::string stream;
  {
    StringSink sink(stream);
    TWriter writer(sink, kFilerBufferSize);
    writer.WriteRootComponent(templateComponent);
  }
  TReader reader(stream);
  reader.ReadRootComponent(instance);
}

void EmptyLists(TComponent& instance, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    const PropertyInfo* property = instance.ClassType().FindProperty(name);
    if (property == nullptr || property->kind != PropertyKind::Object || !property->read) continue;
    const Value value = property->read(instance);
    TPersistent* const* held = std::get_if<TPersistent*>(&value);
    if (held == nullptr) continue;
    if (auto* list = dynamic_cast<TStringList*>(*held))
      list->Clear();
    else if (auto* collection = dynamic_cast<TWebListCollection*>(*held))
      collection->Clear();
  }
}

TComponent& Clone(TComponent* owner, TComponent& templateComponent, const std::string& name,
                  CloneRoute route, std::span<const std::string_view> leftEmpty = {}) {
  // The stream would carry the template's name into the copy; the direct
  // copy reads no names, so the template keeps its own (a rename of the
  // template on every request would send the registries after it).
  std::optional<NameRestorer> unnamed;
  if (route == CloneRoute::Stream) unnamed.emplace(templateComponent);
  TComponent* instance = templateComponent.ClassType().Create(owner);
  if (instance == nullptr)
    throw TWebException(&templateComponent, "Cannot create a " + templateComponent.ClassName());
  try {
    // A new session per request: the direct copy spares writing the
    // template into a stream and parsing it back.
    if (route == CloneRoute::Chosen && CanCopyStoredState(templateComponent, *instance)) {
      CopyStoredState(templateComponent, *instance, leftEmpty);
    } else {
      if (!unnamed) unnamed.emplace(templateComponent);
      CopyThroughStream(templateComponent, *instance);
      EmptyLists(*instance, leftEmpty);
    }
    CopyEventHandlers(templateComponent, *instance);
  } catch (...) {
    TComponent::Free(instance);
    throw;
  }
  unnamed.reset();
  try {
    instance->SetName(name);
  } catch (...) {
    TComponent::Free(instance);
    throw;
  }
  return *instance;
}

}  // namespace

TComponent& CloneComponent(TComponent* owner, TComponent& templateComponent,
                           const std::string& name, std::span<const std::string_view> leftEmpty) {
  return Clone(owner, templateComponent, name, CloneRoute::Chosen, leftEmpty);
}

TComponent& CloneComponentByStream(TComponent* owner, TComponent& templateComponent,
                                   const std::string& name) {
  return Clone(owner, templateComponent, name, CloneRoute::Stream);
}

}  // namespace tralvo
