/*
 * Turns session numbers into relative file paths by a mask, and rearranges a sessions directory to
 * suit a mask. AdjustSessionsLayout waits for pending writes and runs one LayoutAdjuster, whose
 * Run picks its steps from LayoutOfMask: directories of other layouts are flattened, then the
 * wanted ones are created and Place distributes the flat files. Flattening must come first,
 * because Place looks only at files lying directly in the sessions directory. Files change place
 * through Move, which counts each as moved or kept.
 */
#include "hubinfo/SessionsMask.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "base/HandedOverWrites.h"
#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "hubinfo/FileMove.h"
#include "platform/Paths.h"

namespace tralvo {

std::string ApplySessionsMask(std::string_view digits, std::string_view mask) {
  std::string result;
  AppendSessionsMask(result, digits, mask);
  return result;
}

// Digits "123456" with mask "##\*.var" take "1" and "2", copy the backslash, then "*" appends
// "3456" and ".var" and returns. With digits "12" the loop ends after "##", because next has
// reached the end, so neither backslash nor extension is added. An empty mask gives the bare
// digits.
void AppendSessionsMask(std::string& result, std::string_view digits, std::string_view mask) {
  if (mask.empty()) {
    result.append(digits);
    return;
  }
  size_t next = 0;
  for (size_t i = 0; i < mask.size() && next < digits.size(); ++i) {
    const char c = mask[i];
    if (c == '#') {
      result += digits[next++];
    } else if (c == '*') {
      result.append(digits.substr(next));
      result.append(mask.substr(i + 1));
      return;
    } else {
      result += c;
    }
  }
  result.append(digits.substr(next));
}

std::string SessionsExtension(std::string_view mask) {
  const size_t dot = mask.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(mask.substr(dot + 1));
}

SessionsLayout LayoutOfMask(std::string_view mask) {
  // The longest prefix is tested first, since a mask beginning with "#\##\" also begins with "#\".
  if (mask.starts_with("#\\##\\")) return SessionsLayout::kUnitsHundreds;
  if (mask.starts_with("#\\")) return SessionsLayout::kUnits;
  if (mask.starts_with("##\\")) return SessionsLayout::kTens;
  if (mask.find('\\') == std::string_view::npos) return SessionsLayout::kFlat;
  return SessionsLayout::kUnmanaged;
}

namespace {

// Needs n from 0 to 99; 7 gives "07".
std::string TwoDigits(int n) {
  return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// One adjustment of one sessions directory.
class LayoutAdjuster {
 public:
  LayoutAdjuster(const std::string& sessionsDir, std::string_view mask)
      : root_(sessionsDir), mask_(mask), extension_(SessionsExtension(mask)) {}

  LayoutChange Run();

 private:
  bool Exists(const std::string& relative) const { return DirectoryExists(root_ + relative); }
  bool HasExtension(std::string_view fileName) const;
  std::vector<std::string> SessionFilesIn(const std::string& relative) const;
  void Move(const std::string& fromRelative, const std::string& toRelative);

  void Flatten(const std::string& relative);
  void FlattenTens();
  void FlattenHundredsOf(int unit);
  void FlattenUnitsWithHundreds();
  void FlattenPlainUnits();
  void Create(const std::string& relative);
  void Place();

  std::string root_;
  std::string mask_;
  std::string extension_;
  LayoutChange change_;
};

// ext carries its dot and extension_ does not: ".var" has 4 characters against 3 + 1. When the
// mask has no extension, only files without one match.
bool LayoutAdjuster::HasExtension(std::string_view fileName) const {
  const std::string ext = ExtractFileExt(fileName);
  if (extension_.empty()) return ext.empty();
  return ext.size() == extension_.size() + 1 &&
         SameText(std::string_view(ext).substr(1), extension_);
}

// The ordinary files with the sessions extension lying directly in the directory.
std::vector<std::string> LayoutAdjuster::SessionFilesIn(const std::string& relative) const {
  // The names are gathered before the caller moves anything, so the directory does not change
  // under the iterator. A directory that cannot be read gives an empty list, and an error midway
  // ends the list early.
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(NativePath(root_ + relative), error);
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (HasExtension(name)) names.push_back(std::move(name));
  }
  return names;
}

void LayoutAdjuster::Move(const std::string& fromRelative, const std::string& toRelative) {
  const std::string target = root_ + toRelative;
  if (FileExists(target) || DirectoryExists(target) ||
      !MoveFileNoLoss(root_ + fromRelative, target)) {
    ++change_.kept;
    WriteInfoLog("Session file " + root_ + fromRelative + " kept: could not move it to " + target);
    return;
  }
  ++change_.moved;
}

// Moves the files of one subdirectory into the sessions directory, joining
// the directory names into the file name, and removes the emptied directory.
void LayoutAdjuster::Flatten(const std::string& relative) {
  // "1\23\" is joined to "123", so "456.var" in it returns to "123456.var".
  std::string joined;
  for (char c : relative)
    if (c != '\\') joined += c;
  for (const std::string& name : SessionFilesIn(relative)) Move(relative + name, joined + name);
  std::error_code ignored;  // a directory that still holds files stays
  std::filesystem::remove(NativePath(root_ + relative), ignored);
}

void LayoutAdjuster::FlattenTens() {
  // Directory "10" stands for the whole layout: without it the other 89 are not looked for.
  if (!Exists("10")) return;
  for (int n = 10; n <= 99; ++n)
    if (Exists(std::to_string(n))) Flatten(std::to_string(n) + "\\");
}

void LayoutAdjuster::FlattenHundredsOf(int unit) {
  const std::string base = std::to_string(unit) + "\\";
  for (int n = 0; n <= 99; ++n)
    if (Exists(base + TwoDigits(n))) Flatten(base + TwoDigits(n) + "\\");
}

// Undoes a "#\" or "#\##\" layout.
void LayoutAdjuster::FlattenUnitsWithHundreds() {
  if (!Exists("1")) return;
  for (int unit = 1; unit <= 9; ++unit) {
    const std::string name = std::to_string(unit);
    if (!Exists(name)) continue;
    // The inner directories go first, so that the unit directory can be empty when Flatten tries
    // to remove it.
    if (Exists(name + "\\00")) FlattenHundredsOf(unit);
    Flatten(name + "\\");
  }
}

// Undoes a "#\" layout (units without hundreds) on the way to "#\##\".
void LayoutAdjuster::FlattenPlainUnits() {
  for (int unit = 1; unit <= 9; ++unit) {
    const std::string name = std::to_string(unit);
    // A unit with a "00" directory already has the wanted layout and is left alone.
    if (Exists(name) && !Exists(name + "\\00")) Flatten(name + "\\");
  }
}

void LayoutAdjuster::Create(const std::string& relative) {
  if (!Exists(relative) && !ForceDirectories(root_ + relative))
    WriteInfoLog("Could not create the sessions directory " + root_ + relative + ": " +
                 LastErrorText());
}

// Puts each flat session file where the mask names it.
void LayoutAdjuster::Place() {
  for (const std::string& name : SessionFilesIn("")) {
    // Dropping the characters that occur in the mask leaves the number: with "*.var", "123456.var"
    // gives "123456", while "notes1.var" gives "notes1" and is skipped.
    std::string number;
    for (char c : name)
      if (FindText(mask_, std::string_view(&c, 1)) == std::string_view::npos) number += c;
    if (!AllDigits(number)) continue;  // not a session file
    const std::string target = ApplySessionsMask(number, mask_);
    // Too few digits to reach the mask's file part: the file stays flat.
    if (target.find('\\') == std::string::npos || !HasExtension(ExtractFileName(target))) continue;
    Move(name, target);
  }
}

LayoutChange LayoutAdjuster::Run() {
  switch (LayoutOfMask(mask_)) {
    case SessionsLayout::kFlat:
      FlattenUnitsWithHundreds();
      FlattenTens();
      break;
    case SessionsLayout::kTens:
      FlattenUnitsWithHundreds();
      for (int n = 10; n <= 99; ++n) Create(std::to_string(n));
      Place();
      break;
    case SessionsLayout::kUnits:
      FlattenTens();
      // Units divided into hundreds are taken back to plain units: 1\23\456.var becomes 123456.var
      // here, and with the mask "#\*.var" Place then moves it to 1\23456.var.
      for (int unit = 1; unit <= 9; ++unit)
        if (Exists(std::to_string(unit) + "\\00")) FlattenHundredsOf(unit);
      for (int unit = 1; unit <= 9; ++unit) Create(std::to_string(unit));
      Place();
      break;
    case SessionsLayout::kUnitsHundreds:
      FlattenTens();
      FlattenPlainUnits();
      for (int unit = 1; unit <= 9; ++unit)
        for (int n = 0; n <= 99; ++n) Create(std::to_string(unit) + "\\" + TwoDigits(n));
      Place();
      break;
    case SessionsLayout::kUnmanaged:
      break;
  }
  return change_;
}

}  // namespace

LayoutChange AdjustSessionsLayout(const std::string& sessionsDir, std::string_view mask) {
  AwaitAllWrites();  // a save still under way would land in the old place
  return LayoutAdjuster(sessionsDir, mask).Run();
}

}  // namespace tralvo
