/*
 * Keeps one unowned pointer that a setter replaces and a getter returns.
 */
#include "hubinfo/HubOutput.h"

namespace tralvo {

namespace {
THubOutputTarget* target = nullptr;
}

THubOutputTarget* HubOutputTarget() {
  return target;
}

void SetHubOutputTarget(THubOutputTarget* value) {
  target = value;
}

}  // namespace tralvo
