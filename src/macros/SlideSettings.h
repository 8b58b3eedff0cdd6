// The small texts the slide animation reads: numbers written by surfers
// and page authors, a page's sequence settings and a button's
// description (its text, image and attributes). Every reader falls back to the value its caller
// gives for a text that is missing or not a number; nothing here raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tralvo {

// The whole text (blanks around it allowed) as an integer; `fallback` when
// it is empty, not a number or out of the int range.
int IntegerOr(std::string_view text, int fallback);

// The decimal digits of the text taken together ("SPEED5" gives 5,
// "50%" gives 50), with a "-" that stands right before the first digit
// kept; nullopt when there are none. Values beyond the int range are
// clamped.
std::optional<int> DigitsOf(std::string_view text);

// The value of `key` (ignoring case) in a comma list of Key.Value items;
// empty items are skipped, an item without "." has an empty value. Empty
// when the key is not there.
std::string SequenceValue(std::string_view settings, std::string_view key);

// Seconds until the next slide for a page delay ("7", "50%") and the
// surfer's AnimationDelay: with "%" the percentage (100 without digits) of
// the animation delay, truncated; otherwise the delay's digits, the
// animation delay without any.
int SlideDelaySeconds(std::string_view delay, int animationDelay);

// A button as the defaults specify it: VisiblePhrase,ImageFilename,ImageAttrib
// (split at the first two ",", so the attributes may hold more).
struct TButtonSpec {
  std::string phrase;
  std::string image;
  std::string attributes;
};
TButtonSpec ParseButtonSpec(std::string_view text);

}  // namespace tralvo
