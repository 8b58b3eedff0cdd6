/*
 * Decodes Base64 by collecting six bits per digit and giving out a byte whenever eight are there.
 */
#include "server/Base64.h"

#include "base/TextUtil.h"

namespace tralvo {

namespace {

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> Base64Decode(std::string_view text) {
  text = TrimView(text);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned int bits = 0;
  int bitCount = 0;
  for (char c : text) {
    const int value = DigitValue(c);
    if (value < 0) return std::nullopt;
    // For "TWE=", T (19) and W (22) make 12 bits: the upper eight are 77, "M", and four remain. E
    // (4) brings them to ten, giving 97, "a"; the last two bits are dropped. Older bits shift out
    // at the top unnoticed, since only the lowest bitCount still matter.
    bits = (bits << 6) | static_cast<unsigned int>(value);
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      out.push_back(static_cast<char>((bits >> bitCount) & 0xFFu));
    }
  }
  if (bitCount >= 6) return std::nullopt;  // one digit alone encodes no byte
  return out;
}

}  // namespace tralvo
