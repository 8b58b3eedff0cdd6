// The when-values of the cookie and expiry macros: "-1" or empty (now), a
// number of days from now, or a date and time, a date, or a time added to
// now. Dates are read as "dd.mm.yyyy" or "yyyy-mm-dd", times as
// "hh:mm[:ss]", both in local time. Pure functions; any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tralvo {

// The moment a when-value names, as seconds since 1970 (negative before);
// nullopt when it cannot be read. "-1" and empty are not handled here.
std::optional<std::time_t> WhenMoment(std::string_view when, std::time_t now);

// The broken-down UTC time of a moment, for any year the calendar holds.
std::tm UtcTime(std::time_t moment);

// The moment 0 of the date values: 30 December 1899, 00:00 UTC.
std::time_t DateZeroMoment();
// 1 January 1899, 00:00 UTC: the expiry that deletes a cookie.
std::time_t CookieDeletionMoment();

// "prefix|pattern|suffix" with the pattern formatted for the moment (in
// UTC, as the header lines that carry it say "GMT").
std::string FormatDateForm(std::string_view form, std::time_t moment);
// The form with `text` in place of the date.
std::string DateFormWith(std::string_view form, std::string_view text);

}  // namespace tralvo
