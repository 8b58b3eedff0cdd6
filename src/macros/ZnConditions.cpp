// The tests behind the conditional macros and requires.
#include <limits>

#include "base/Exception.h"
#include "base/TextUtil.h"
#include "core/WebList.h"
#include "macros/WildcardMatch.h"
#include "macros/znwebapp.h"
#include "production/MacroParams.h"
#include "server/TWebListCollection.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

constexpr std::string_view kCheckedPrefix = "Checked.";

// The "$" test: an item of the comma list, or the value part of a
// value-label item "value-label".
bool IsListValue(std::string_view left, std::string_view right) {
  if (left.empty()) return false;
  if (HasCommaElement(right, left)) return true;
  // The commas put in front tie the match to the start of an item: 2 finds ",2-" in "1-Red,2-Blue"
  // but not in "12-Blue".
  return FindText("," + std::string(right), "," + std::string(left) + "-") != std::string::npos;
}

// Milliseconds per unit. No unit means seconds, and an unknown one leaves the amount in
// milliseconds.
int64_t UnitFactor(std::string_view unit) {
  const std::string lower = LowerCase(unit);
  if (lower.empty() || lower == "sec") return 1000;
  if (lower == "min") return 60000;
  if (lower == "hr" || lower == "hrs") return 3600000;
  return 1;
}

}  // namespace

// The name may come with or without the prefix Checked. and finds the same box. The answer is
// false until the page was updated, whatever the session holds.
bool TznWebApp::IsBoxChecked(std::string_view name) const {
  if (!IsUpdated()) return false;
  const TKwSession* session = CurrentWebSession();
  if (session == nullptr) return false;
  if (StartsText(kCheckedPrefix, name)) name.remove_prefix(kCheckedPrefix.size());
  const std::string value = session->Checked()->ValueOf(name);
  return !value.empty() && UpCase(value.front()) == 'Y';
}

bool TznWebApp::MatchCondition(std::string_view condition) {
  return TestCondition(condition, TBareName::bnChecked);
}

bool TznWebApp::TestCondition(std::string_view condition, TBareName bareName) {
  // The order of this list decides, not the position in the text: "a~b=c" is split at "=" first,
  // and "~" stays in the left side.
  for (const char op : {'=', '~', '!', '$', '['}) {
    const TMacroParamSplit split = SplitMacroParam(condition, op);
    if (!split.found) continue;
    if (split.rest.empty()) {
      // Nothing to compare with: only the text before it stays the condition.
      condition = split.first;
      continue;
    }
    const std::string left = LookupValue(split.first);
    const std::string right = LookupValue(split.rest);
    switch (op) {
      case '=':
        return left == right;
      case '~':
        return SameText(left, right);
      case '!':
        return WildcardMatch(LowerCase(left), LowerCase(right));
      case '$':
        return IsListValue(left, right);
      default:
        // The left text has to occur within the right one, not the other way round.
        return FindText(right, left) != std::string::npos;
    }
  }
  if (bareName == TBareName::bnChecked) return IsBoxChecked(condition);
  return !LiteralValue(condition).empty() || IsBoxChecked(condition);
}

bool TznWebApp::IsAssigned(std::string_view name) {
  if (name.find('.') != std::string_view::npos) {
    const std::string value = LookupValue(name);
    // A lookup that returns the name itself counts as unresolved, and the name goes on to the
    // literal and text area tests.
    if (value != name) return !value.empty();
  }
  const std::string expanded = ExpandString(name);
  const size_t firstDot = expanded.find('.');
  const std::string a = expanded.substr(0, firstDot);
  if (!SameText(a, "textarea")) return !LiteralValue(a).empty();

  const TKwSession* session = GetWebSession();
  const TWebListCollection* areas = session != nullptr ? session->TextAreas() : nullptr;
  if (areas == nullptr || firstDot == std::string::npos) return false;
  // textarea.notes.title asks for the value title in the area notes, textarea.notes for any text
  // in that area.
  const std::string afterA = expanded.substr(firstDot + 1);
  const size_t secondDot = afterA.find('.');
  const TWebListCollectionItem* area = areas->Find(afterA.substr(0, secondDot));
  if (area == nullptr) return false;
  if (secondDot != std::string::npos)
    return !area->List().ValueOf(afterA.substr(secondDot + 1)).empty();
  return !area->List().Text().empty();
}

bool TznWebApp::CommandHas(std::string_view word) const {
  const std::string& command = RequestCommand();
  if (SameText(word, command)) return true;
  if (word.empty()) return false;
  const size_t at = FindText(command, word);
  if (at == std::string::npos) return false;
  const size_t end = at + word.size();
  // The word must fill an item, though a dot may end it early: save is found in "edit,save.x" but
  // not in "presave".
  const bool startsItem = at == 0 || command[at - 1] == ',';
  const bool endsItem = end == command.size() || command[end] == ',' || command[end] == '.';
  return startsItem && endsItem;
}

bool TznWebApp::InactiveFor(std::string_view amountAndUnit) {
  const size_t comma = amountAndUnit.find(',');
  std::string amount = LookupValue(amountAndUnit.substr(0, comma));
  std::string unit(comma == std::string_view::npos ? std::string_view()
                                                   : amountAndUnit.substr(comma + 1));
  // The unit may follow a comma or, when there is none, a blank inside the looked-up amount:
  // "5,min" and "5 min" both give 300000.
  if (unit.empty()) {
    if (const size_t blank = amount.find(' '); blank != std::string::npos) {
      unit = amount.substr(blank + 1);
      amount.erase(blank);
    }
  }
  int64_t limit = ParseInteger(amount).value_or(-1);
  if (limit > 0) {
    const int64_t factor = UnitFactor(Trim(unit));
    // Dividing first shows whether the product would overflow; such a limit is set to the largest
    // value instead. The factor is at least 1.
    limit = limit > std::numeric_limits<int64_t>::max() / factor
                ? std::numeric_limits<int64_t>::max()
                : limit * factor;
  }
  // An amount that isn't a number became -1 and counts as inactive.
  return limit < 0 || SessionInactive() >= limit;
}

void TznWebApp::Requires(std::string_view condition, std::string_view page) {
  if (TestCondition(condition, TBareName::bnLiteralOrChecked)) return;
  const std::string frontDoor = AppDefault("FrontDoor");
  std::string target(page);
  // The page falls back to FrontDoor and then to HomePage. When all are empty, the failed
  // condition has no effect.
  if (target.empty()) target = frontDoor;
  if (target.empty()) target = AppDefault("HomePage");
  if (target.empty()) return;
  const std::string current = CurrentPageIdText();
  // The front door never sends the surfer away, or nobody could get in.
  if (SameText(current, target) || SameText(current, frontDoor)) return;
  SetPageID(target);
  // The exception ends the current page after the new page id is set. The test above keeps a page
  // from sending the surfer to itself again and again.
  throw EAbort();
}

}  // namespace tralvo
