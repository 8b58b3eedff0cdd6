#include "sessions/ExtendedFloat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tralvo {

namespace {

constexpr int kExponentBias = 16383;
constexpr uint16_t kExponentAllOnes = 0x7FFF;
constexpr uint64_t kIntegerBit = uint64_t{1} << 63;
constexpr uint64_t kDoubleSign = uint64_t{1} << 63;
constexpr int kDoubleBias = 1023;
constexpr int kDoubleFractionBits = 52;
constexpr uint64_t kDoubleFraction = (uint64_t{1} << kDoubleFractionBits) - 1;
// The mantissa bits a double has no room for.
constexpr uint64_t kBeyondDouble = (uint64_t{1} << 11) - 1;

uint64_t BitsOf(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double DoubleOf(uint64_t bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

ExtendedBytes Pack(bool negative, uint16_t exponent, uint64_t mantissa) {
  ExtendedBytes bytes{};
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  const uint16_t top = static_cast<uint16_t>((negative ? 0x8000 : 0) | exponent);
  bytes[8] = static_cast<uint8_t>(top);
  bytes[9] = static_cast<uint8_t>(top >> 8);
  return bytes;
}

}  // namespace

ExtendedBytes DoubleToExtended(double value) {
  const bool negative = std::signbit(value);
  // Normal doubles, nearly all there are, by their bits alone.
  const uint64_t bits = BitsOf(value);
  const int biased = static_cast<int>((bits >> kDoubleFractionBits) & 0x7FF);
  if (biased != 0 && biased != 0x7FF)
    return Pack(negative, static_cast<uint16_t>(biased - kDoubleBias + kExponentBias),
                kIntegerBit | ((bits & kDoubleFraction) << 11));
  if (std::isnan(value)) return Pack(negative, kExponentAllOnes, kIntegerBit | (kIntegerBit >> 1));
  if (std::isinf(value)) return Pack(negative, kExponentAllOnes, kIntegerBit);
  if (value == 0) return Pack(negative, 0, 0);
  int exponent = 0;
  // fraction in [0.5, 1) with at most 53 significant bits, so the scaled
  // value below is an exact integer under 2^64.
  const double fraction = std::frexp(std::fabs(value), &exponent);
  const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 64));
  return Pack(negative, static_cast<uint16_t>(exponent - 1 + kExponentBias), mantissa);
}

double ExtendedToDouble(const ExtendedBytes& bytes) {
  uint64_t mantissa = 0;
  for (int i = 0; i < 8; ++i) mantissa |= uint64_t{bytes[i]} << (8 * i);
  const uint16_t top = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
  const bool negative = (top & 0x8000) != 0;
  const int exponent = top & kExponentAllOnes;
  // A normal double exactly, as every value DoubleToExtended made of one
  // is: its bits are put together without rounding.
  const int doubleBiased = exponent - kExponentBias + kDoubleBias;
  if ((mantissa & kIntegerBit) != 0 && (mantissa & kBeyondDouble) == 0 && doubleBiased > 0 &&
      doubleBiased < 0x7FF)
    return DoubleOf((negative ? kDoubleSign : 0) |
                    (static_cast<uint64_t>(doubleBiased) << kDoubleFractionBits) |
                    ((mantissa & ~kIntegerBit) >> 11));
  double magnitude;
  if (exponent == kExponentAllOnes) {
    magnitude = (mantissa & ~kIntegerBit) == 0 ? std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::quiet_NaN();
  } else {
    // Denormals use the exponent of the smallest normal; the integer bit
    // is explicit, so one formula covers every class.
    const int unbiased = (exponent == 0 ? 1 : exponent) - kExponentBias - 63;
    magnitude = std::ldexp(static_cast<double>(mantissa), unbiased);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace tralvo
