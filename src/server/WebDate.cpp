/*
 * Turns a broken-down time into text by a pattern, and supplies the local time and zone offset
 * that callers need. FormatDateTime walks the pattern one run of equal letters at a time: the
 * letter selects the field, the run length selects its form, and quoted text bypasses this. One
 * flag carries over between runs, to tell minutes from months. LocalOffsetSeconds builds on
 * LocalTime and keeps its last answer per thread, so the cache needs no lock.
 */
#include "server/WebDate.h"

#include <array>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed",
                                                        "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kShortMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

template <size_t N>
std::string_view NameAt(const std::array<std::string_view, N>& names, int index) {
  // An index outside the table gives an empty name instead of a read past the array.
  return index >= 0 && static_cast<size_t>(index) < N ? names[static_cast<size_t>(index)] : "";
}

// The width counts digits only, not the sign: 5 at width 2 gives "05" and -5 gives "-05".
void AppendNumber(std::string& out, int value, size_t width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out.push_back('-');
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Number of repeats of the letter at pos (ignoring case).
size_t RunLength(std::string_view pattern, size_t pos) {
  size_t n = 1;
  while (pos + n < pattern.size() && LowCase(pattern[pos + n]) == LowCase(pattern[pos])) ++n;
  return n;
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, const std::tm& time) {
  std::string out;
  bool afterHour = false;  // "m" right after an hour means minutes
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '"' || c == '\'') {
      const size_t close = pattern.find(c, i + 1);
      // A quote that is never closed takes the rest of the pattern as literal text.
      const size_t end = close == std::string_view::npos ? pattern.size() : close;
      out.append(pattern.substr(i + 1, end - i - 1));
      i = close == std::string_view::npos ? pattern.size() : close + 1;
      continue;
    }
    const char letter = LowCase(c);
    const size_t run = RunLength(pattern, i);
    switch (letter) {
      case 'd':
        if (run >= 4)
          out += NameAt(kLongDays, time.tm_wday);
        else if (run == 3)
          out += NameAt(kShortDays, time.tm_wday);
        else
          AppendNumber(out, time.tm_mday, run);
        break;
      case 'm':
        // Only one or two letters can mean minutes; "mmm" after an hour is still the month name.
        if (afterHour && run <= 2)
          AppendNumber(out, time.tm_min, run);
        else if (run >= 4)
          out += NameAt(kLongMonths, time.tm_mon);
        else if (run == 3)
          out += NameAt(kShortMonths, time.tm_mon);
        else
          AppendNumber(out, time.tm_mon + 1, run);
        break;
      case 'y':
        if (run >= 3)
          AppendNumber(out, time.tm_year + 1900, 4);
        else
          AppendNumber(out, (time.tm_year + 1900) % 100, 2);
        break;
      case 'h':
        AppendNumber(out, time.tm_hour, run >= 2 ? 2 : 1);
        break;
      case 'n':
        AppendNumber(out, time.tm_min, run >= 2 ? 2 : 1);
        break;
      case 's':
        AppendNumber(out, time.tm_sec, run >= 2 ? 2 : 1);
        break;
      default:
        out.append(pattern.substr(i, run));
        break;
    }
    // Separators leave the flag alone, so the colon in "hh:mm" does not hide the hour. Any other
    // field letter clears it, so in "hh:mm dd/mm" the first "mm" is minutes and the second the
    // month.
    if (letter == 'h')
      afterHour = true;
    else if (letter == 'd' || letter == 'm' || letter == 'y' || letter == 'n' || letter == 's')
      afterHour = false;
    i += run;
  }
  return out;
}

std::tm LocalTime(std::time_t moment) {
  std::tm result{};
  ::localtime_r(&moment, &result);
  return result;
}

long LocalOffsetSeconds(std::time_t moment) {
  // The zone is part of the key: tzset() after a change of TZ gives the
  // zone new names or a new offset from GMT.
  struct Known {
    std::time_t moment = -1;
    const char* names[2] = {nullptr, nullptr};
    long zoneOffset = 0;
    int daylight = 0;
    long offset = 0;
  };
  thread_local Known known;
  // The names are compared as pointers, not as text, so a hit costs a few plain comparisons.
  if (moment != known.moment || ::tzname[0] != known.names[0] || ::tzname[1] != known.names[1] ||
      ::timezone != known.zoneOffset || ::daylight != known.daylight) {
    known.offset = static_cast<long>(LocalTime(moment).tm_gmtoff);
    // The zone globals are copied after the LocalTime call, because localtime_r may itself set
    // them; copied earlier, they could already be out of date.
    known.moment = moment;
    known.names[0] = ::tzname[0];
    known.names[1] = ::tzname[1];
    known.zoneOffset = ::timezone;
    known.daylight = ::daylight;
  }
  return known.offset;
}

}  // namespace tralvo
