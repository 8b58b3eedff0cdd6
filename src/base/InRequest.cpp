#include "base/InRequest.h"

#include <atomic>

namespace tralvo {

namespace {
std::atomic<bool> inRequest{false};
}

bool InRequest() {
  return inRequest.load();
}

void SetInRequest(bool on) {
  inRequest.store(on);
}

}  // namespace tralvo
