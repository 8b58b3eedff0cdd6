// Session file names and the directory layouts of the sessions directory.
//
// A sessions mask turns the decimal text of a session number into a path
// relative to the sessions directory: "#" takes the next digit, "*" takes
// the next digit and all that remain, then copies the rest of the mask and
// ends; any other character is copied. The walk stops when the digits or
// the mask run out, and left-over digits are appended:
//   "*.var"       123456 -> 123456.var
//   "##\*.var"    123456 -> 12\3456.var
//   "#\##\*.var"  123456 -> 1\23\456.var
// Masks beginning with "#\##\", "#\" or "##\" spread the files over
// subdirectories; a mask without "\" keeps them flat.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

std::string ApplySessionsMask(std::string_view digits, std::string_view mask);
// The same, appended to out.
void AppendSessionsMask(std::string& out, std::string_view digits, std::string_view mask);

// The extension of the session files: the text after the mask's last "."
// (empty when it has none).
std::string SessionsExtension(std::string_view mask);

enum class SessionsLayout {
  kFlat,           // mask without "\"
  kTens,           // "##\": directories 10 to 99
  kUnits,          // "#\": directories 1 to 9
  kUnitsHundreds,  // "#\##\": 1 to 9, each with 00 to 99
  kUnmanaged,      // any other mask with "\": the directory is left alone
};
SessionsLayout LayoutOfMask(std::string_view mask);

// What an adjustment did, for the info log and the tests.
struct LayoutChange {
  int moved = 0;
  int kept = 0;  // files that could not move (target taken, move failed)
};

// Brings the session files in sessionsDir (system style, trailing
// delimiter) into the layout of mask: files of the other layouts are first
// flattened into sessionsDir (12\3456.var -> 123456.var, emptied
// directories removed), then the mask's directories are created when
// missing and the flat files placed by the mask. Only files with the
// mask's extension whose names hold a session number move; a file never
// replaces another, and one that cannot move stays where it is. Waits
// first for the file writes handed over (HandedOverWrites.h).
LayoutChange AdjustSessionsLayout(const std::string& sessionsDir, std::string_view mask);

}  // namespace tralvo
