/*
 * Turns published property kinds, ordinals and dates into text and reads names and truth texts
 * back. EnumInfo keeps its names in ordinal order, and both lookups rely on a name's position
 * being its ordinal. Ordinals, names and dates that do not fit give an empty result.
 */
#include "base/Value.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "base/TextUtil.h"

namespace tralvo {

const char* PropertyKindName(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Integer:
      return "Integer";
    case PropertyKind::Int64:
      return "Int64";
    case PropertyKind::Boolean:
      return "Boolean";
    case PropertyKind::String:
      return "String";
    case PropertyKind::Enumeration:
      return "Enumeration";
    case PropertyKind::Set:
      return "Set";
    case PropertyKind::Float:
      return "Float";
    case PropertyKind::DateTime:
      return "DateTime";
    case PropertyKind::Object:
      return "Object";
    case PropertyKind::Method:
      return "Method";
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // when a new kind lacks a case.
  return "?";
}

std::string EnumInfo::NameOf(int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= Count()) return {};
  return names_[static_cast<size_t>(ordinal)];
}

std::optional<int> EnumInfo::OrdinalOf(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (SameText(names_[i], name)) return static_cast<int>(i);
  return std::nullopt;
}

std::string DateTimeText(DateTime value) {
  using namespace std::chrono;
  // Tested first, since NaN, an infinity or a huge count has no usable result when converted to an
  // integer day.
  if (!std::isfinite(value.days) || std::fabs(value.days) > 3.0e6) return {};
  // As the platform reads its date values: the whole part counts days, the
  // fraction is the time of day also before the epoch (-1.25 is 06:00 on 29.12.1899).
  const double wholeDays = std::trunc(value.days);
  int64_t seconds = std::llround(std::fabs(value.days - wholeDays) * 86400.0);
  int64_t dayNumber = static_cast<int64_t>(wholeDays);
  // For example -0.999999 gives 86399.9 seconds, rounded to 86400, and becomes 31.12.1899
  // 00:00:00.
  if (seconds >= 86400) {  // rounding reached midnight
    seconds -= 86400;
    ++dayNumber;
  }
  const sys_days day = sys_days{year{1899} / December / 30} + days{dayNumber};
  const year_month_day date{day};
  char text[32];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d %02d:%02d:%02d",
                static_cast<unsigned>(date.day()), static_cast<unsigned>(date.month()),
                static_cast<int>(date.year()), static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

// Judges the first character alone: "Yes" and "10" are true, " yes" with its leading blank is
// false.
bool TextIsTrue(std::string_view text) {
  if (text.empty()) return false;
  const char first = UpCase(text[0]);
  return first == '1' || first == 'J' || first == 'Y' || first == 'T';
}

}  // namespace tralvo
