// Splitting macro parameters and compacting macro bodies. The splits are
// nesting-aware: a delimiter inside a nested macro does not count, so
// "%=a|b=%|c" splits at "|" into "%=a|b=%" and "c". They return views into
// the text, allocate nothing and may be used from any thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

struct TMacroParamSplit {
  std::string_view first;  // the whole text when no delimiter was found
  std::string_view rest;   // the text after the delimiter
  bool found = false;      // a delimiter ended `first`
};

struct TMacroParamSplit3 {
  std::string_view first;
  std::string_view second;   // empty when the text after `first` holds no delimiter
  std::string_view rest;     // after the second delimiter, else all after the first
  bool found = false;        // the first delimiter was found
  bool secondFound = false;  // the second one too
};

// Splits at the first delimiter outside nested macros. A macro that is still
// open hides every later delimiter; so does a NUL byte.
TMacroParamSplit SplitMacroParam(std::string_view text, char delimiter);
// The same with a string delimiter such as "||": its first character
// exactly, the rest ignoring case. An empty delimiter finds nothing.
TMacroParamSplit SplitMacroParamAt(std::string_view text, std::string_view delimiter);
// The first two pieces: "a|b|c|d" gives "a", "b" and "c|d"; "a|b" gives
// "a", an empty second and "b" (the parameter form P1|Mid|Last).
TMacroParamSplit3 SplitMacroParam3(std::string_view text, char delimiter);

// Removes layout from a macro body: line ends go; after a line end leading
// blanks go and one blank stands for them; a line whose first non-blank
// characters are "//" goes up to its line end; blank lines vanish. The
// caller skips this when the application keeps HTML unchanged.
void CompactMacroText(std::string& text);

}  // namespace tralvo
