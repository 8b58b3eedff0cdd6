// Token sequences as comparable values, for table tests of the tokenizer.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "production/ZnParser.h"

namespace tralvo::test {

// The kind is kept as a plain int, so that tables can use short constants; equality compares kind
// and text.
struct Token {
  int kind;
  std::string text;
  bool operator==(const Token&) const = default;
};
using Tokens = std::vector<Token>;

// Line ends are printed as escapes to keep a failure message on one line. It stands in the
// namespace of Token so that gtest finds it by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& out, const Token& token) {
  out << '(' << token.kind << ", \"";
  for (char c : token.text) {
    if (c == '\r')
      out << "\\r";
    else if (c == '\n')
      out << "\\n";
    else
      out << c;
  }
  return out << "\")";
}

// The closing tkEnd is not part of the result.
inline Tokens TokensOf(std::string_view text, bool comments = false) {
  TznSimpleMacroParser parser(text, comments);
  Tokens tokens;
  while (parser.NextToken() != TznTokenKind::tkEnd)
    tokens.push_back({static_cast<int>(parser.Kind()), std::string(parser.Token())});
  return tokens;
}

}  // namespace tralvo::test
