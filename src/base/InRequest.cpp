/*
 * One atomic flag holds the mark; clearing it, even when already clear, calls FlushTraceLinesSoon.
 */
#include "base/InRequest.h"

#include <atomic>

#include "base/TraceFile.h"

namespace tralvo {

namespace {
std::atomic<bool> inRequest{false};
}

bool InRequest() {
  return inRequest.load();
}

void SetInRequest(bool on) {
  inRequest.store(on);
  if (!on) FlushTraceLinesSoon();
}

}  // namespace tralvo
