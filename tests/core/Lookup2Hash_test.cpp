#include "core/Lookup2Hash.h"

#include <gtest/gtest.h>

namespace tralvo {
namespace {

struct HashCase {
  const char* bytes;
  uint32_t golden;  // with the original golden-ratio words
  uint32_t seeded;  // with kLookup2Seed
};

// Reference values from an independent implementation of the published
// function; the lengths cover every tail case and more than one block.
constexpr HashCase kCases[] = {
    {"", 0xBD49D10Du, 0x5BA02092u},
    {"A", 0xA1614B4Du, 0x5B8138F4u},
    {"AB", 0xB0A9479Au, 0xBCBBCD04u},
    {"ABC", 0x3E36495Du, 0xA6DE9D14u},
    {"ABCD", 0x1C31FD95u, 0xEED65B7Eu},
    {"ABCDE", 0xFD4870C0u, 0x50A6B6DCu},
    {"ABCDEF", 0xE019DD73u, 0x1FB51EB2u},
    {"ABCDEFG", 0x2BB00418u, 0xCEDE6185u},
    {"ABCDEFGH", 0x77FC8C38u, 0x21148AC1u},
    {"ABCDEFGHI", 0x92952498u, 0x4892B8AEu},
    {"ABCDEFGHIJ", 0xEBF300C1u, 0x3B583FA5u},
    {"ABCDEFGHIJK", 0x98AB491Fu, 0x232EE2F6u},
    {"ABCDEFGHIJKL", 0xEA9C4F7Au, 0x5FC47D69u},
    {"ABCDEFGHIJKLM", 0xC9A8AD4Du, 0x1F13A452u},
    {"ABCDEFGHIJKLMNOPQRSTUVW", 0x28A20317u, 0xB478A22Eu},
    {"ABCDEFGHIJKLMNOPQRSTUVWX", 0x22C45C3Au, 0x3E09FFD3u},
    {"ABCDEFGHIJKLMNOPQRSTUVWXY", 0x046CE3D6u, 0x556CEE84u},
    // Bytes above 127 count as unsigned.
    {"\xe9t\xe9", 0xBE275798u, 0x24C39D7Eu},
};

TEST(Lookup2Hash, MatchesReferenceValuesForEveryTailLength) {
  for (const HashCase& c : kCases) {
    EXPECT_EQ(Lookup2(c.bytes, 0x9E3779B9u, 0), c.golden) << '"' << c.bytes << '"';
    EXPECT_EQ(Lookup2(c.bytes, kLookup2Seed, 0), c.seeded) << '"' << c.bytes << '"';
  }
}

TEST(Lookup2Hash, NameHashIgnoresAsciiCaseOnly) {
  EXPECT_EQ(NameHash("color"), Lookup2("COLOR", kLookup2Seed, 0));
  EXPECT_EQ(NameHash("CoLoR"), NameHash("COLOR"));
  EXPECT_NE(NameHash("color"), NameHash("colour"));
  // Only ASCII letters fold: \xe9 stays as it is.
  EXPECT_EQ(NameHash("\xe9t\xe9"), Lookup2("\xe9T\xe9", kLookup2Seed, 0));
}

}  // namespace
}  // namespace tralvo
