// The sample request and response files that desktop tests run against,
// and the path rules of the hub configuration texts.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// The request skeleton: the five sections a request description holds.
inline constexpr std::string_view kInputSampleSkeleton =
    "[CGI]\r\n[System]\r\n[Form Literal]\r\n[Accept]\r\n[Extra Headers]\r\n";
inline constexpr std::string_view kSetupsSkeleton = "[WebSetups]\r\n";
inline constexpr std::string_view kSampleFileName = "samplein.ini";
inline constexpr std::string_view kOutputSampleFileName = "test.htm";

// The text with a trailing delimiter; an empty text becomes a lone "\"
// (which the callers read as "no directory").
std::string WithTrailingDelimiter(std::string_view path);
// The temporary directory with a trailing delimiter.
std::string TemporaryDirectoryText();

// True when the file at path exists; then (and in design mode) nothing
// changes. Otherwise writes skeleton as a new file and returns false, with
// path pointing at the file written: a path naming a directory gets
// "samplein.ini" appended; a path whose directory does not exist moves to
// the temporary directory (keeping a file name that contains ".ini", else
// "samplein.ini"); when the write fails there, it goes to
// "samplein.ini" in the temporary directory.
bool EnsureSampleFile(std::string& path, std::string_view skeleton, bool designing = false);

// The output sample's path: kept when its directory exists, else the file
// part (test.htm when empty) in the temporary directory.
std::string OutputSamplePath(std::string_view configured);

}  // namespace tralvo
