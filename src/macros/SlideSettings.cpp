/*
 * Turns short setting texts into numbers, a looked-up value or a button record, keeping no state
 * between calls. The delay calculation builds on the digit collector, which skips whatever is not
 * a digit, while the strict integer reader takes a text only when it is a number from end to end.
 * The others split at commas or a dot and return copies, so a result outlives the text it came
 * from.
 */
#include "macros/SlideSettings.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/TextUtil.h"

namespace tralvo {

int IntegerOr(std::string_view text, int fallback) {
  const std::string_view trimmed = TrimView(text);
  if (trimmed.empty()) return fallback;
  std::string_view digits = trimmed;
  // std::from_chars takes a leading minus but not a plus.
  if (digits.front() == '+') digits.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit and still reports success, so the end check is what
  // rejects "12px".
  if (error != std::errc() || end != digits.data() + digits.size()) return fallback;
  return value;
}

std::optional<int> DigitsOf(std::string_view text) {
  bool any = false;
  bool negative = false;
  int64_t value = 0;
  constexpr int64_t kLimit = std::numeric_limits<int>::max();
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') continue;
    if (!any) negative = i > 0 && text[i - 1] == '-';
    any = true;
    // Clamping at each step keeps value * 10 inside 64 bits however many digits follow.
    value = std::min(value * 10 + (c - '0'), kLimit);
  }
  if (!any) return std::nullopt;
  return static_cast<int>(negative ? -value : value);
}

std::string SequenceValue(std::string_view settings, std::string_view key) {
  for (std::string_view item : SplitCommas(settings)) {
    item = TrimView(item);
    if (item.empty()) continue;
    const size_t dot = item.find('.');
    if (SameText(TrimView(item.substr(0, dot)), key))
      return dot == std::string_view::npos ? std::string() : Trim(item.substr(dot + 1));
  }
  return {};
}

int SlideDelaySeconds(std::string_view delay, int animationDelay) {
  const std::optional<int> digits = DigitsOf(delay);
  if (delay.find('%') == std::string_view::npos) return digits.value_or(animationDelay);
  // The product is formed in 64 bits before dividing; "50%" of 7 gives 350 / 100 = 3.
  const int64_t seconds = static_cast<int64_t>(animationDelay) * digits.value_or(100) / 100;
  constexpr int64_t kMax = std::numeric_limits<int>::max();
  constexpr int64_t kMin = std::numeric_limits<int>::min();
  return static_cast<int>(std::clamp(seconds, kMin, kMax));
}

TButtonSpec ParseButtonSpec(std::string_view text) {
  TButtonSpec spec;
  const size_t first = text.find(',');
  spec.phrase = std::string(text.substr(0, first));
  if (first == std::string_view::npos) return spec;
  const std::string_view rest = text.substr(first + 1);
  const size_t second = rest.find(',');
  spec.image = std::string(rest.substr(0, second));
  if (second != std::string_view::npos) spec.attributes = std::string(rest.substr(second + 1));
  return spec;
}

}  // namespace tralvo
