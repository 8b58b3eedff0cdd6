/*
 * Keeps one plain pointer that the setter replaces; it neither owns nor deletes the registry.
 */
#include "base/OpenComponentRegistry.h"

namespace tralvo {

namespace {
TOpenComponentRegistry* registry = nullptr;
}

TOpenComponentRegistry* OpenComponentRegistry() {
  return registry;
}

void SetOpenComponentRegistry(TOpenComponentRegistry* value) {
  registry = value;
}

}  // namespace tralvo
