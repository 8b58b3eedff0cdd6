/*
 * Turns bytes into a 32-bit hash, and names into a hash that ignores ASCII case. Lookup2 adds the
 * input to three running words, twelve bytes at a time, and stirs them with Mix after each block
 * and once more after the tail. NameHash folds the name to upper case first and passes it on with
 * the fixed seed.
 */
#include "core/Lookup2Hash.h"

#include <string>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

// The reversible mix of three 32-bit words.
void Mix(uint32_t& a, uint32_t& b, uint32_t& c) {
  // Unsigned arithmetic wraps by definition here, and each step uses the results of those before
  // it, so neither order nor shift counts can change without changing the hashes.
  a -= b;
  a -= c;
  a ^= (c >> 13);
  b -= c;
  b -= a;
  b ^= (a << 8);
  c -= a;
  c -= b;
  c ^= (b >> 13);
  a -= b;
  a -= c;
  a ^= (c >> 12);
  b -= c;
  b -= a;
  b ^= (a << 16);
  c -= a;
  c -= b;
  c ^= (b >> 5);
  a -= b;
  a -= c;
  a ^= (c >> 3);
  b -= c;
  b -= a;
  b ^= (a << 10);
  c -= a;
  c -= b;
  c ^= (b >> 15);
}

// The cast through unsigned char keeps bytes above 127 from being sign-extended into the higher
// bits.
uint32_t Byte(std::string_view bytes, size_t index, int shift) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[index])) << shift;
}

// Little-endian word of four bytes starting at index.
uint32_t Word(std::string_view bytes, size_t index) {
  return Byte(bytes, index, 0) + Byte(bytes, index + 1, 8) + Byte(bytes, index + 2, 16) +
         Byte(bytes, index + 3, 24);
}

}  // namespace

uint32_t Lookup2(std::string_view bytes, uint32_t seed, uint32_t initialValue) {
  uint32_t a = seed;
  uint32_t b = seed;
  uint32_t c = initialValue;
  size_t at = 0;
  size_t left = bytes.size();
  while (left >= 12) {
    a += Word(bytes, at);
    b += Word(bytes, at + 4);
    c += Word(bytes, at + 8);
    Mix(a, b, c);
    at += 12;
    left -= 12;
  }
  c += static_cast<uint32_t>(bytes.size());
  // The lowest byte of c carries the length, so the tail fills c from byte 1.
  switch (left) {
    // Each case adds one byte and falls through to the lower ones: with 5 bytes left, the fifth
    // goes to the low byte of b and the other four fill a.
    case 11:
      c += Byte(bytes, at + 10, 24);
      [[fallthrough]];
    case 10:
      c += Byte(bytes, at + 9, 16);
      [[fallthrough]];
    case 9:
      c += Byte(bytes, at + 8, 8);
      [[fallthrough]];
    case 8:
      b += Byte(bytes, at + 7, 24);
      [[fallthrough]];
    case 7:
      b += Byte(bytes, at + 6, 16);
      [[fallthrough]];
    case 6:
      b += Byte(bytes, at + 5, 8);
      [[fallthrough]];
    case 5:
      b += Byte(bytes, at + 4, 0);
      [[fallthrough]];
    case 4:
      a += Byte(bytes, at + 3, 24);
      [[fallthrough]];
    case 3:
      a += Byte(bytes, at + 2, 16);
      [[fallthrough]];
    case 2:
      a += Byte(bytes, at + 1, 8);
      [[fallthrough]];
    case 1:
      a += Byte(bytes, at, 0);
      break;
    default:
      break;
  }
  Mix(a, b, c);
  return c;
}

uint32_t NameHash(std::string_view name) {
  // Keyword lookups hash on every call: short names fold into a stack buffer.
  char buffer[64];
  // Exactly 64 characters still fit the buffer. Both paths must fold case alike, or equal names
  // could hash differently.
  if (name.size() > sizeof buffer) return Lookup2(UpperCase(name), kLookup2Seed, 0);
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = UpCase(name[i]);
  return Lookup2(std::string_view(buffer, name.size()), kLookup2Seed, 0);
}

}  // namespace tralvo
