// The 80-bit extended floating-point format of the stream (tag 5), converted
// byte by byte so the result does not depend on the host's long double:
// sign bit and 15-bit exponent (bias 16383) in the last two bytes, a 64-bit
// mantissa with an explicit integer bit in the first eight, little-endian.
#pragma once

#include <array>
#include <cstdint>

namespace tralvo {

using ExtendedBytes = std::array<uint8_t, 10>;

// Exact: every double is an extended value.
ExtendedBytes DoubleToExtended(double value);
// Rounds to the nearest double; values beyond its range become infinities,
// NaNs stay NaNs.
double ExtendedToDouble(const ExtendedBytes& bytes);

}  // namespace tralvo
