// The counted loop and the macro call built from its parts (dynchunk).
#include <algorithm>
#include <set>
#include <vector>

#include "base/TextUtil.h"
#include "macros/WildcardMatch.h"
#include "macros/znwebapp.h"
#include "production/MacroParams.h"
#include "server/TWebOutputStream.h"

namespace tralvo {

namespace {

// The width counts digits only and the sign goes in front of the zeros: -7 at width 3 gives
// "-007". Longer numbers are never cut.
std::string Padded(int64_t counter, int width) {
  std::string digits = std::to_string(counter < 0 ? -counter : counter);
  const size_t wanted = static_cast<size_t>(std::max(width, 0));
  if (digits.size() < wanted) digits.insert(0, wanted - digits.size(), '0');
  return counter < 0 ? "-" + digits : digits;
}

// Values + separator cut at each separator, nesting-aware.
std::vector<std::string_view> Pieces(std::string_view values, std::string_view separator) {
  // A trailing separator adds no empty piece: "a,b," gives "a" and "b", because the loop ends once
  // the rest is empty. An empty piece in the middle is kept.
  std::vector<std::string_view> pieces;
  while (!values.empty()) {
    const TMacroParamSplit split = separator.size() == 1
                                       ? SplitMacroParam(values, separator.front())
                                       : SplitMacroParamAt(values, separator);
    pieces.push_back(split.first);
    if (!split.found) break;
    values = split.rest;
  }
  return pieces;
}

}  // namespace

// Writes `body` once for each counter value, with the counter in the literal `name`. A spec of
// "i,1,3:2" gives 01, 02 and 03. The literal keeps its last value after the loop.
void TznWebApp::ForLoop(std::string_view spec, std::string_view body) {
  const TMacroParamSplit3 parts = SplitMacroParam3(spec, ',');
  const std::string name(parts.first);
  const std::string_view fromText = parts.secondFound ? parts.second : parts.rest;
  std::string_view toText = parts.secondFound ? parts.rest : std::string_view();
  std::optional<int> width;
  if (const size_t colon = toText.find(':'); colon != std::string_view::npos) {
    // A colon without a readable number still asks for padding, at width 4.
    const int64_t asked = ParseInteger(toText.substr(colon + 1)).value_or(4);
    width = static_cast<int>(std::clamp<int64_t>(asked, 0, kMaxLoopWidth));
    toText = toText.substr(0, colon);
  }
  const int64_t from = ParseInteger(LookupValue(fromText)).value_or(1);
  const int64_t to = ParseInteger(LookupValue(toText)).value_or(1);
  if (to < from) return;

  int64_t passes = 0;
  // The loop ends by comparing after the pass, not in its head, so an end value at the top of the
  // 64-bit range never makes the counter overflow.
  for (int64_t counter = from;; ++counter) {
    // Tested before a pass, so a range of exactly kMaxLoopPasses values finishes without the
    // error.
    if (passes == kMaxLoopPasses) {
      AddError("for " + name + ": stopped after " + std::to_string(kMaxLoopPasses) + " passes of " +
               std::to_string(from) + " to " + std::to_string(to));
      return;
    }
    SetLiteral(name, width ? Padded(counter, *width) : std::to_string(counter));
    Write(body);
    ++passes;
    if (counter == to) return;
  }
}

// Expands `text` as if it already stood at `offset` in the page. The anchor names present
// beforehand are noted, ignoring case, so that only anchors added by this expansion are moved.
std::string TznWebApp::ExpandPlaced(std::string_view text, size_t offset) {
  TWebList* anchors = Anchors();
  if (anchors == nullptr) return ExpandString(text);
  std::set<std::string, std::less<>> before;
  for (int i = 0; i < anchors->Count(); ++i) before.emplace(LowerCase(anchors->NameAt(i)));
  std::string expanded = ExpandString(text);
  // Anchors set in the capture count from its start; the text lands at
  // offset in the page.
  const auto shift = static_cast<intptr_t>(offset);
  for (int i = 0; i < anchors->Count(); ++i) {
    if (before.contains(LowerCase(anchors->NameAt(i)))) continue;
    const intptr_t point = anchors->Objects(i);
    // The sign is kept and the distance grows: at offset 100, 20 becomes 120 and -20 becomes -120.
    // Zero stays zero.
    if (point > 0) anchors->SetObject(i, point + shift);
    if (point < 0) anchors->SetObject(i, point - shift);
  }
  return expanded;
}

void TznWebApp::DynChunk(std::string_view spec, std::string_view values) {
  const TMacroParamSplit3 parts = SplitMacroParam3(spec, ',');
  const std::string_view name = parts.first;
  const std::string_view params = parts.secondFound ? parts.second : parts.rest;
  const std::string_view prefixSpec = parts.secondFound ? parts.rest : std::string_view();

  const TWebAppOutput* output = WebOutput();
  const size_t pageEnd =
      output != nullptr && output->Buffer() != nullptr ? output->Buffer()->Size() : 0;
  std::string body;
  // Without parameters the name part itself is expanded. Otherwise the name is used as written and
  // only parameters holding a macro are expanded; they start name.size() further on, which the
  // anchor offset must include.
  if (params.empty())
    body = ExpandPlaced(name, pageEnd);
  else if (params.find("%=") == std::string_view::npos)
    body = std::string(name) + std::string(params);
  else
    body = std::string(name) + ExpandPlaced(params, pageEnd + name.size());

  if (values.empty()) {
    SendMacro(body);
    return;
  }
  const TMacroParamSplit prefixParts = SplitMacroParam(prefixSpec, ',');
  // With the prefix part "p,;" the values "a;b" become the literals p1 and p2. Without a prefix
  // they are dyn1 and dyn2, and without a comma in that part the separator is a comma.
  std::string prefix = ExpandString(prefixParts.first);
  if (prefix.empty()) prefix = "dyn";
  const std::string separator = prefixParts.found ? std::string(prefixParts.rest) : ",";

  std::vector<std::string> names;
  // A prefix part that ends in its comma, such as "p,", asks for no cutting: all values go into
  // p1.
  if (separator.empty()) {
    names.push_back(prefix + "1");
    SetLiteral(names.back(), ExpandString(values));
  } else {
    for (const std::string_view piece : Pieces(values, separator)) {
      names.push_back(prefix + std::to_string(names.size() + 1));
      SetLiteral(names.back(), ExpandString(piece));
    }
  }
  // The literals live only for this one send. They are emptied on an exception as well, so that
  // they don't show up in later macros of the session.
  auto dropLiterals = [&] {
    for (const std::string& literal : names) SetLiteral(literal, "");
  };
  try {
    SendMacro(body);
  } catch (...) {
    dropLiterals();
    throw;
  }
  dropLiterals();
}

}  // namespace tralvo
