// The process info log: one line per event, shared by every thread of the
// process and by the other processes of the installation. Any thread.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tralvo {

// Appends "<date time> <pid>\t<text>\r\n" to InfoLogFileName(). The date and
// time read "dd.mm.yyyy hh:mm:ss" in local time, independent of the locale.
// Other writers are locked out while the line is written (a lock held by
// another writer is waited for up to 2 ms); a write that fails is tried
// again after a random pause below 60 ms, three attempts in all, and then
// the line is dropped. The file stays open between lines. Never throws. Callers keep secrets out of
// the text.
void WriteInfoLog(std::string_view text) noexcept;

// The file the next line goes to: the program's file name with its extension
// replaced by ".info.<yymmdd>.log", in $TRALVO_LOG_DIR when that is set and
// not empty, else in the program's directory when it is writable, else in
// the temporary directory.
std::string InfoLogFileName();

// The same name for the day of `when` (local time).
std::string InfoLogFileName(std::time_t when);

// The line that WriteInfoLog would append at `when`, CR LF included.
std::string FormatInfoLogLine(std::time_t when, std::string_view text);

}  // namespace tralvo
