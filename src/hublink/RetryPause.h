// The random pauses between retries of the hub link (opening and writing
// mailslots, creating kernel objects). Tests replace the source, so that
// failure paths run fast and the pauses asked for can be checked. Any thread.
#pragma once

#include <cstdint>
#include <functional>

namespace tralvo {

// Returns the pause to take, in milliseconds, for a range [minMs, maxMs].
using RetryPauseSource = std::function<uint32_t(uint32_t minMs, uint32_t maxMs)>;

// Replaces the source; an empty one restores the random default.
void SetRetryPauseSource(RetryPauseSource source);

// A pause in [minMs, maxMs] from the source.
uint32_t RetryPauseMs(uint32_t minMs, uint32_t maxMs);

// Sleeps RetryPauseMs(minMs, maxMs).
void PauseForRetry(uint32_t minMs, uint32_t maxMs);

}  // namespace tralvo
