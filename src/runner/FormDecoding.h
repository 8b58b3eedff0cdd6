// Decoding of URL-encoded text: query strings and form bodies of the type
// application/x-www-form-urlencoded. Pure functions; any thread; every byte
// sequence decodes (a broken escape stays as it is).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

struct FormField {
  std::string name;
  std::string value;
};

// "%XX" becomes the byte XX; with plusIsSpace, "+" becomes a blank. A "%"
// not followed by two hex digits is kept.
std::string PercentDecode(std::string_view text, bool plusIsSpace);

// "a=1&b=x+y&c" -> (a,1) (b,"x y") (c,""). Empty pieces are skipped. At most
// maxFields fields are returned; *truncated tells whether more were there.
std::vector<FormField> ParseUrlEncoded(std::string_view body, size_t maxFields,
                                       bool* truncated = nullptr);

}  // namespace tralvo
