// Date and time texts of the web date format ("ddd dd mmm yyyy hh:mm:ss
// \"GMT\"") and of the other patterns the framework writes. Pattern
// letters, ignoring case: d dd (day), ddd dddd (English day name, short or
// long), m mm (month; minutes right after h or hh), mmm mmmm (English month
// name), yy yyyy, h hh, n nn (minutes), s ss; text in double or single
// quotes is copied without the quotes; every other character is copied.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tralvo {

std::string FormatDateTime(std::string_view pattern, const std::tm& time);

// The broken-down local time of a moment (localtime_r).
std::tm LocalTime(std::time_t moment);

// Seconds east of GMT of the local time zone at a moment. The last answer
// is kept per thread for its moment and zone: a request asks for the offset
// of the same second more than once, and each localtime call goes through
// the time zone rules.
long LocalOffsetSeconds(std::time_t moment);

}  // namespace tralvo
