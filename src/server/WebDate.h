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

}  // namespace tralvo
