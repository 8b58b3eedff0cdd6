/*
 * Turns the date texts of page macros into moments, and moments into the text of a header line.
 * WhenMoment tries a number of days first, then date with time, date alone and time alone, and the
 * first reading that fits the whole text decides. FormatDateForm and DateFormWith cut a form the
 * same way and differ only in what they put in the middle. Typed dates go through the local time
 * zone, while fixed moments and output stay in UTC.
 */
#include "macros/DateExpression.h"

#include <charconv>
#include <cstdio>

#include "base/TextUtil.h"
#include "server/WebDate.h"

namespace tralvo {

namespace {

constexpr std::time_t kSecondsPerDay = 86400;

// Views into the form passed to SplitForm, so they are usable only as long as that text lives.
struct FormParts {
  std::string_view prefix;
  std::string_view pattern;
  std::string_view suffix;
};

// A form without bars is all pattern. With "a|P|b" the bars are at 1 and 3, so the pattern has 3 -
// 1 - 1 = 1 character; later bars stay in the suffix.
FormParts SplitForm(std::string_view form) {
  FormParts parts;
  const size_t first = form.find('|');
  if (first == std::string_view::npos) {
    parts.pattern = form;
    return parts;
  }
  parts.prefix = form.substr(0, first);
  const size_t second = form.find('|', first + 1);
  parts.pattern =
      form.substr(first + 1, second == std::string_view::npos ? second : second - first - 1);
  if (second != std::string_view::npos) parts.suffix = form.substr(second + 1);
  return parts;
}

// Accepts the text only when the number uses all of it, so "2024-03-01" and "12:30" fall through
// to the date readers. from_chars takes no plus sign, hence the skip; overflow gives nullopt.
std::optional<long> WholeNumber(std::string_view text) {
  long value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

// Reads "hh:mm[:ss]" completely; false otherwise.
bool ReadTime(const std::string& text, int& hour, int& minute, int& second) {
  // %n stores how many characters were read and is not counted in sscanf's result; comparing it
  // with the length rejects trailing text.
  int used = 0;
  second = 0;
  if (std::sscanf(text.c_str(), "%2d:%2d:%2d%n", &hour, &minute, &second, &used) == 3 &&
      static_cast<size_t>(used) == text.size())
    return hour < 24 && minute < 60 && second < 60;
  used = 0;
  second = 0;
  if (std::sscanf(text.c_str(), "%2d:%2d%n", &hour, &minute, &used) == 2 &&
      static_cast<size_t>(used) == text.size())
    return hour < 24 && minute < 60;
  return false;
}

// Reads "dd.mm.yyyy" or "yyyy-mm-dd" completely; false otherwise.
bool ReadDate(const std::string& text, int& year, int& month, int& day) {
  int used = 0;
  if (std::sscanf(text.c_str(), "%2d.%2d.%4d%n", &day, &month, &year, &used) == 3 &&
      static_cast<size_t>(used) == text.size())
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
  used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3 &&
      static_cast<size_t>(used) == text.size())
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
  return false;
}

std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // -1 lets mktime work out whether summer time applies on that date.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

std::time_t UtcMoment(int year, int month, int day) {
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  return timegm(&utc);
}

}  // namespace

std::optional<std::time_t> WhenMoment(std::string_view when, std::time_t now) {
  const std::string text = Trim(when);
  // "2" gives now + 172800 seconds, "-2" the same span back.
  if (const std::optional<long> days = WholeNumber(text))
    return now + static_cast<std::time_t>(*days) * kSecondsPerDay;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (const size_t gap = text.find_first_of(" T"); gap != std::string::npos) {
    const std::string datePart = text.substr(0, gap);
    const std::string timePart = Trim(std::string_view(text).substr(gap + 1));
    if (ReadDate(datePart, year, month, day) && ReadTime(timePart, hour, minute, second))
      return LocalMoment(year, month, day, hour, minute, second);
    return std::nullopt;
  }
  if (ReadDate(text, year, month, day)) return LocalMoment(year, month, day, 0, 0, 0);
  // A time alone is a span, not a time of day: "01:30" gives now + 5400.
  if (ReadTime(text, hour, minute, second)) return now + hour * 3600 + minute * 60 + second;
  return std::nullopt;
}

std::tm UtcTime(std::time_t moment) {
  std::tm utc{};
  gmtime_r(&moment, &utc);
  return utc;
}

std::time_t DateZeroMoment() {
  // This is 25569 days before 1970, or -2209161600 seconds, which needs a time_t wider than 32
  // bits.
  return UtcMoment(1899, 12, 30);
}

std::time_t CookieDeletionMoment() {
  return UtcMoment(1899, 1, 1);
}

std::string FormatDateForm(std::string_view form, std::time_t moment) {
  const FormParts parts = SplitForm(form);
  return std::string(parts.prefix) + FormatDateTime(parts.pattern, UtcTime(moment)) +
         std::string(parts.suffix);
}

std::string DateFormWith(std::string_view form, std::string_view text) {
  const FormParts parts = SplitForm(form);
  return std::string(parts.prefix) + std::string(text) + std::string(parts.suffix);
}

}  // namespace tralvo
