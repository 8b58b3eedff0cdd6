#include "production/MacroParams.h"

#include "production/ZnParser.h"

namespace tralvo {

namespace {

TMacroParamSplit SplitWith(std::string_view text, TznSimpleMacroParser& parser) {
  parser.SetText(text);
  parser.NextToken();
  if (!parser.DelimiterFound()) return {text, {}, false};
  return {parser.Token(), text.substr(parser.SpanEnd()), true};
}

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}
bool IsIndent(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// The tokenizer finds a delimiter only where its first character is, and
// most texts (bare macro names) hold none: they are spared the tokenizer.
TMacroParamSplit SplitMacroParam(std::string_view text, char delimiter) {
  if (text.find(delimiter) == std::string_view::npos) return {text, {}, false};
  TznSimpleMacroParser parser;
  parser.SetDelimiter(delimiter);
  return SplitWith(text, parser);
}

TMacroParamSplit SplitMacroParamAt(std::string_view text, std::string_view delimiter) {
  if (delimiter.empty() || text.find(delimiter.front()) == std::string_view::npos)
    return {text, {}, false};
  TznSimpleMacroParser parser;
  parser.SetDelimiter(delimiter);
  return SplitWith(text, parser);
}

TMacroParamSplit3 SplitMacroParam3(std::string_view text, char delimiter) {
  const TMacroParamSplit outer = SplitMacroParam(text, delimiter);
  if (!outer.found) return {outer.first, {}, {}, false, false};
  const TMacroParamSplit inner = SplitMacroParam(outer.rest, delimiter);
  if (!inner.found) return {outer.first, {}, outer.rest, true, false};
  return {outer.first, inner.first, inner.rest, true, true};
}

// In place: the write position never passes the read position.
void CompactMacroText(std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return;
  const size_t size = text.size();
  size_t write = 0;
  size_t read = 0;
  while (read < size) {
    if (!IsLineEnd(text[read])) {
      text[write++] = text[read++];
      continue;
    }
    // A run of line ends with the layout and comment lines after them.
    for (;;) {
      while (read < size && IsLineEnd(text[read])) ++read;
      const size_t indentStart = read;
      while (read < size && IsIndent(text[read])) ++read;
      const bool indented = read > indentStart;
      if (read + 1 < size && text[read] == '/' && text[read + 1] == '/') {
        while (read < size && !IsLineEnd(text[read])) ++read;
        continue;
      }
      if (read < size && IsLineEnd(text[read])) continue;  // a blank line
      if (indented && read < size) text[write++] = ' ';
      break;
    }
  }
  text.resize(write);
}

}  // namespace tralvo
