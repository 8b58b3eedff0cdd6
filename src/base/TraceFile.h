// The trace file: component creation, loading and destruction and every
// text of the start-up status display, one line each. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// Appends text + CR LF to TraceFileName(), creating the file and its
// directory when missing. A file that cannot be opened drops the line.
// While a request is served (InRequest) the lines are held and written
// together when it ends (SetInRequest(false), FlushTraceLinesSoon), at the
// latest at exit.
// Never throws.
void WriteTraceLine(std::string_view text) noexcept;

// Writes the lines held back during a request.
void FlushTraceLines() noexcept;

// The end of a request: writes the held lines, or, while a hand-over is set
// and lines are held, calls it instead; the hand-over has FlushTraceLines
// run soon on another thread. The lines keep their order either way, since
// whoever writes takes all that are held.
void FlushTraceLinesSoon() noexcept;
// nullptr: the end of a request writes the lines itself again.
void SetTraceFlushHandOver(void (*handOver)());

// $TRALVO_TRACE when set (an empty value switches tracing off, and the
// result is empty), else "C:\temp\log.txt" in native form.
std::string TraceFileName();

// Deletes the trace file when it exists; done once at process start.
void ResetTraceFile() noexcept;

}  // namespace tralvo
