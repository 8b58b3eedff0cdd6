/*
 * Splits URL-encoded text at "&" and "=" and decodes the pieces. Splitting comes first, so an
 * encoded "%26" or "%3D" ends up inside a name or value and separates nothing.
 */
#include "runner/FormDecoding.h"

namespace tralvo {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must lie inside the text, so a final "%4" is kept as it is. Decoded bytes are
    // not scanned again: "%2541" gives "%41".
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(plusIsSpace && c == '+' ? ' ' : c);
  }
  return decoded;
}

std::vector<FormField> ParseUrlEncoded(std::string_view body, size_t maxFields, bool* truncated) {
  std::vector<FormField> fields;
  if (truncated != nullptr) *truncated = false;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(start, end - start);
    if (!piece.empty()) {
      // Tested only when another non-empty piece is at hand, so exactly maxFields fields, even
      // with a final "&", do not count as truncated.
      if (fields.size() == maxFields) {
        if (truncated != nullptr) *truncated = true;
        break;
      }
      const size_t equals = piece.find('=');
      FormField field;
      // Without "=", the length is npos and the whole piece is the name. Only the first "="
      // splits: "a=b=c" gives the value "b=c".
      field.name = PercentDecode(piece.substr(0, equals), true);
      if (equals != std::string_view::npos)
        field.value = PercentDecode(piece.substr(equals + 1), true);
      fields.push_back(std::move(field));
    }
    if (end == body.size()) break;
    start = end + 1;
  }
  return fields;
}

}  // namespace tralvo
