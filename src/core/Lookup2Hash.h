// The name hash of hashed web lists: Bob Jenkins' lookup2 function over the
// bytes of the upper-cased name. Both golden-ratio words of the original are
// replaced by kLookup2Seed and the initial value is 0, so every list and
// every process computes the same value for the same name.
#pragma once

#include <cstdint>
#include <string_view>

namespace tralvo {

// Fixed for the whole system: changing it changes every stored hash.
inline constexpr uint32_t kLookup2Seed = 0x5EED1F0Bu;

// lookup2 over the bytes as they are, with both mixing words starting at
// `seed` and c starting at `initialValue`.
uint32_t Lookup2(std::string_view bytes, uint32_t seed, uint32_t initialValue);

// The hash of a list entry's name: lookup2 of the ASCII upper-cased name.
uint32_t NameHash(std::string_view name);

}  // namespace tralvo
