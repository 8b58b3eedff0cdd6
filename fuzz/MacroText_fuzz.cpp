// Templates of any bytes through the engine's text pieces: the tokenizer
// (every mode the first byte picks), the parameter splits, the compaction,
// the controlled-tag list, foreign-tag blocks and the component and
// condition readers. Each piece must end without a fault and keep its
// promises: tokens cover the text without gaps up to its first NUL, splits
// put the text back together, rebuilt tags read back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "production/ComponentMacro.h"
#include "production/ConditionText.h"
#include "production/ForeignTags.h"
#include "production/MacroParams.h"
#include "production/MacroText.h"
#include "production/ZnParser.h"
#include "production/ZnTagLst.h"

namespace {

using namespace tralvo;

void Check(bool ok) {
  if (!ok) std::abort();
}

// An empty part passes whatever its pointer is, since a default string_view points at nothing
// inside the text. A non-empty part must be a view into the text's own bytes, not into a copy.
bool Within(std::string_view part, std::string_view text) {
  return part.empty() ||
         (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

// Walks the tokens with position as the end of the last one, so a gap, an overlap or an empty
// token aborts at once.
void CheckTokens(std::string_view text, uint8_t mode) {
  TznSimpleMacroParser parser(text, (mode & 1) != 0);
  if (mode & 2) parser.SetDelimiter('|');
  if (mode & 4) parser.SetDelimiter(std::string_view("||"));
  const size_t nul = text.find('\0');
  const size_t textEnd = nul == std::string_view::npos ? text.size() : nul;
  size_t position = 0;
  size_t tokens = 0;
  while (parser.NextToken() != TznTokenKind::tkEnd) {
    // Each token takes at least one byte, so more tokens than bytes means a tokenizer that no
    // longer moves forward. This turns an endless loop into an abort.
    Check(++tokens <= text.size());
    Check(parser.Kind() != TznTokenKind::tkOpenMacro);
    Check(parser.SpanStart() == position && parser.SpanEnd() > position);
    Check(parser.SpanEnd() <= textEnd);
    const std::string_view span = text.substr(position, parser.SpanEnd() - position);
    Check(Within(parser.Token(), span));
    // The span of a macro holds its marks and the token does not: %=Name=% spans 8 bytes for a
    // token of 4.
    if (parser.Kind() == TznTokenKind::tkMacro)
      Check(span.size() == parser.Token().size() + 4 && span.substr(0, 2) == "%=" &&
            span.substr(span.size() - 2) == "=%");
    if (parser.Kind() == TznTokenKind::tkControlTag)
      Check(parser.Token().front() == '<' &&
            parser.Token().find_first_of("\r\n") == std::string_view::npos);
    if (parser.Kind() == TznTokenKind::tkComment) Check(parser.Token().substr(0, 2) == "//");
    position = parser.SpanEnd();
  }
  // Catches a tokenizer that stops early. With empty text, or a NUL as first byte, no token is
  // expected and both sides are 0.
  Check(position == textEnd);
}

// The pieces plus the separator must add up to the text: "a|b" gives 1 + 1 + 1 = 3, and "a||b"
// split at the double bar gives 1 + 2 + 1 = 4. Without a separator the first piece is the whole
// text.
void CheckSplits(std::string_view text) {
  const TMacroParamSplit bar = SplitMacroParam(text, '|');
  Check(Within(bar.first, text) && Within(bar.rest, text));
  if (bar.found)
    Check(bar.first.size() + 1 + bar.rest.size() == text.size() &&
          text.substr(0, bar.first.size()) == bar.first);
  else
    Check(bar.first == text && bar.rest.empty());
  const TMacroParamSplit bars = SplitMacroParamAt(text, "||");
  if (bars.found) Check(bars.first.size() + 2 + bars.rest.size() == text.size());
  const TMacroParamSplit3 three = SplitMacroParam3(text, '|');
  Check(Within(three.first, text) && Within(three.second, text) && Within(three.rest, text));
}

void CheckCompaction(std::string_view text) {
  // Compaction works in place, so it gets a copy and the original stays for the size comparison.
  std::string compact(text);
  CompactMacroText(compact);
  Check(compact.size() <= text.size());
  Check(compact.find_first_of("\r\n") == std::string::npos);
}

// Controlled tags start with "<", which makes the first item the tag name.
void CheckTagList(std::string_view text) {
  TznTagList tag(text);
  if (text.empty() || text.front() != '<') {
    tag.Text();
    return;
  }
  // Both edits come before the rebuild, so the comparison also covers values set by code.
  tag.SetValue("Value", "Yes");
  tag.SetAdded("Checked");
  const std::string rebuilt = tag.Text();
  TznTagList again(rebuilt);
  // Only the rebuilt text must be stable. The input itself is not compared, as the first rebuild
  // may spell it differently.
  Check(again.Text() == rebuilt);
}

void CheckReaders(std::string_view text) {
  // A block that is found must hold at least one byte and end within the text.
  if (const auto block = FindColdFusionBlock(text))
    Check(block->begin < block->end && block->end <= text.size());
  if (const auto block = FindVermeerBlock(text))
    Check(block->begin < block->end && block->end <= text.size());
  // ParseExecuteMacro needs a position that was found, so npos must not reach it.
  const size_t execute = ExecuteMacroPosition(text);
  if (execute != std::string_view::npos) {
    const TExecuteMacroParts parts = ParseExecuteMacro(text, execute);
    Check(Within(parts.htmlParam, text) && Within(parts.source, text));
  }
  const TComponentMacroParts parts = ParseComponentMacro(text);
  Check(Within(parts.member, text) && Within(parts.index, text) && Within(parts.sub, text));
  // The results from here on are dropped; these calls only have to return.
  const TCondition condition = ParseCondition(text);
  MatchesConditionPattern(condition.name, condition.value);
  SplitMacroCost(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t mode = size > 0 ? data[0] : 0;
  // The mode byte stays in the text, so a corpus file that starts with a template is read whole
  // and its first character also picks the mode.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTokens(text, mode);
  CheckSplits(text);
  CheckCompaction(text);
  CheckTagList(text);
  CheckReaders(text);
  return 0;
}
