/*
 * Reads and edits a profile file while keeping its comments, blank lines and order. Reload splits
 * the file into lines_, and the lines stay raw text: lookups parse them afresh each time, so there
 * is no second model to keep in step. An edit builds a changed copy of the lines and passes it to
 * Save, which replaces the file and only then takes the copy over as lines_. A failed write
 * therefore leaves both the file's content and the object's lines as they were. Section and key
 * names match without regard to ASCII case, and lookups take the first match.
 */
#include "platform/IniFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace tralvo {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z are folded, so bytes of UTF-8 letters must match exactly, whatever the locale.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

enum class LineKind { kBlank, kHeader, kComment, kEntry };

// One line of the file as the profile API sees it.
struct ParsedLine {
  LineKind kind = LineKind::kBlank;
  // Both views point into the line given to Parse, so they hold only while that string is neither
  // changed nor freed.
  std::string_view name;   // header: the section name; entry: the key (whole line without "=")
  std::string_view value;  // entry: trimmed text after the first "="
  bool hasValue = false;   // entry: has "="
};

// "[name]" (up to the last "]") is a header; "[name" without "]" is a plain
// entry line of the current section, as the Windows profile reader does.
ParsedLine Parse(std::string_view raw) {
  ParsedLine line;
  const std::string_view text = Trim(raw);
  if (text.empty()) return line;
  if (text[0] == '[') {
    // Text after the last "]" is dropped: "[Mail] x" names the section "Mail", and "[a]b]" names
    // "a]b".
    const size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::kHeader;
      line.name = Trim(text.substr(1, close - 1));
      return line;
    }
  }
  if (text[0] == ';') {
    line.kind = LineKind::kComment;
    line.name = text;
    return line;
  }
  line.kind = LineKind::kEntry;
  // Only the first "=" divides, so "url=a=b" has the key "url" and the value "a=b".
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    line.name = text;
    return line;
  }
  line.name = Trim(text.substr(0, equals));
  line.value = Trim(text.substr(equals + 1));
  line.hasValue = true;
  return line;
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// Names a write could not read back as written are refused.
bool IsWritableName(std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  // A key "a=b" would read back as "a", one starting with ";" as a comment, and "[x" with the
  // value "1]" would make the line "[x=1]", a section header.
  return !key.empty() && key.find('=') == std::string_view::npos && key[0] != ';' && key[0] != '[';
}

bool IsDirectoryWritable(const std::string& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The write bits count even for a privileged account, as the read-only
  // attribute does.
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
         ::access(directory.c_str(), W_OK) == 0;
}

// write may take only part of the data, so the loop goes on from where it stopped. A signal is no
// failure, but a result of 0 is, or the loop might never end.
bool WriteAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t written = ::write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// Opens a new file "<target>.<pid>.<n>.tmp" exclusively; -1 on failure.
int CreateTemporaryBeside(const std::string& target, std::string& temporary) {
  // Shared by all threads, so two saves at once in this process try different names. The file lies
  // beside the target because rename cannot cross file systems.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary =
        target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try; other errors return at once with errno set.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The file the rename replaces: a symbolic link is followed, so the link stays.
std::string RenameTarget(const std::string& native) {
  char resolved[PATH_MAX];
  // lstat looks at the link itself, where stat would follow it. A link that realpath cannot
  // resolve falls through to its own path.
  struct stat info {};
  if (::lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      ::realpath(native.c_str(), resolved) != nullptr)
    return resolved;
  return native;
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  Reload();
}

const std::string& IniFile::Path() const {
  return path_;
}

bool IniFile::Exists() const {
  return exists_;
}

bool IniFile::Reload() {
  // Cleared before the file is opened, so a missing file leaves an empty object that a later write
  // can turn into a new file.
  lines_.clear();
  utf8Mark_ = false;
  std::ifstream in(NativePath(path_), std::ios::binary);
  exists_ = static_cast<bool>(in) && FileExists(path_);
  if (!exists_) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::string_view text = buffer.view();
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    utf8Mark_ = true;
    text.remove_prefix(kUtf8Mark.size());
  }
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Both "\n" and "\r\n" endings are accepted, and Save writes "\r\n" for either. A final line
    // break adds no empty line: "a\r\n" gives just "a".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return true;
}

std::vector<IniFile::Section> IniFile::Sections() const {
  std::vector<Section> sections;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine line = Parse(lines_[i]);
    if (line.kind != LineKind::kHeader) continue;
    // A section runs until the next header, so its end is provisional until one turns up. With
    // headers at 2 and 5 in 8 lines, the sections cover 2 to 4 and 5 to 7. Lines before the first
    // header belong to none. The indexes go stale once lines_ changes.
    if (!sections.empty()) sections.back().end = i;
    sections.push_back({std::string(line.name), i, lines_.size()});
  }
  return sections;
}

// When a name occurs twice the first section wins, so reads, WriteString and DeleteKey never reach
// the later ones; EraseSection and ReplaceSection handle them all.
std::optional<IniFile::Section> IniFile::FindSection(std::string_view section) const {
  const std::string_view wanted = Trim(section);
  for (const Section& candidate : Sections())
    if (SameAscii(candidate.name, wanted)) return candidate;
  return std::nullopt;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> result;
  const std::optional<Section> found = FindSection(section);
  if (!found) return result;
  for (size_t i = found->header + 1; i < found->end; ++i) {
    const ParsedLine line = Parse(lines_[i]);
    if (line.kind == LineKind::kBlank) continue;
    // The text is rebuilt from the trimmed parts, so " a = 1 " comes back as "a=1". A comment has
    // its whole text in name and passes through.
    std::string text(line.name);
    if (line.hasValue) (text += '=') += line.value;
    result.push_back(std::move(text));
  }
  return result;
}

std::vector<std::string> IniFile::ReadSectionNoComments(std::string_view section) const {
  std::vector<std::string> result = ReadSection(section);
  // line[0] exists because ReadSection skips blank lines; even an entry without a key keeps its
  // "=".
  std::erase_if(result, [](const std::string& line) { return line[0] == ';'; });
  return result;
}

std::vector<std::string> IniFile::ReadSectionNames() const {
  std::vector<std::string> names;
  for (const Section& section : Sections()) {
    bool seen = false;
    for (const std::string& name : names) seen = seen || SameAscii(name, section.name);
    if (!seen) names.push_back(section.name);
  }
  return names;
}

// Gives an index into lines_, not into the section. A line without "=" matches too: ReadString
// then reports no value, while WriteString turns the line into "key=value".
std::optional<size_t> IniFile::FindKey(const Section& section, std::string_view key) const {
  const std::string_view wanted = Trim(key);
  for (size_t i = section.header + 1; i < section.end; ++i) {
    const ParsedLine line = Parse(lines_[i]);
    if (line.kind == LineKind::kEntry && SameAscii(line.name, wanted)) return i;
  }
  return std::nullopt;
}

std::optional<std::string> IniFile::ReadString(std::string_view section,
                                               std::string_view key) const {
  const std::optional<Section> found = FindSection(section);
  if (!found) return std::nullopt;
  const std::optional<size_t> index = FindKey(*found, key);
  if (!index) return std::nullopt;
  const ParsedLine line = Parse(lines_[*index]);
  if (!line.hasValue) return std::nullopt;
  std::string_view value = line.value;
  // One pair of equal quotes is removed, which lets a value keep outer blanks: a quoted " x "
  // yields the x with both spaces. The size test keeps a lone quote from counting as both ends.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  if (!IsWritableName(sectionName, keyName, value)) return false;
  // The edit is made on a copy, since lines_ must still match the file if Save fails.
  std::vector<std::string> lines = lines_;
  const std::optional<Section> found = FindSection(sectionName);
  if (!found) {
    lines.push_back("[" + std::string(sectionName) + "]");
    lines.push_back(std::string(keyName) + "=" + std::string(value));
    return Save(lines);
  }
  if (const std::optional<size_t> index = FindKey(*found, keyName)) {
    // The key keeps its spelling; only the value changes.
    lines[*index] = std::string(Parse(lines_[*index]).name) + "=" + std::string(value);
    return Save(lines);
  }
  // The new key goes before the blank lines that end the section. With the header at 4, keys at 5
  // and 6, a blank at 7 and the next header at 8, insertAt moves from 8 to 7. It stops just below
  // the header, so an empty section works too.
  size_t insertAt = found->end;
  while (insertAt > found->header + 1 && Trim(lines_[insertAt - 1]).empty()) --insertAt;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
               std::string(keyName) + "=" + std::string(value));
  return Save(lines);
}

bool IniFile::DeleteKey(std::string_view section, std::string_view key) {
  const std::optional<Section> found = FindSection(section);
  if (!found) return true;
  const std::string_view wanted = Trim(key);
  std::vector<std::string> lines;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine line = Parse(lines_[i]);
    const bool inSection = i > found->header && i < found->end;
    // Repeated keys in the section are all dropped, or the next duplicate would come to light as
    // the value.
    if (inSection && line.kind == LineKind::kEntry && SameAscii(line.name, wanted)) continue;
    lines.push_back(lines_[i]);
  }
  // An equal count means nothing matched, so the file is not rewritten and the call succeeds.
  return lines.size() == lines_.size() || Save(lines);
}

bool IniFile::EraseSection(std::string_view section) {
  const std::string_view wanted = Trim(section);
  std::vector<bool> erase(lines_.size(), false);
  bool any = false;
  for (const Section& candidate : Sections()) {
    if (!SameAscii(candidate.name, wanted)) continue;
    // The header goes too, along with the comments and blank lines down to the next header.
    for (size_t i = candidate.header; i < candidate.end; ++i) erase[i] = true;
    any = true;
  }
  if (!any) return true;
  std::vector<std::string> lines;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (!erase[i]) lines.push_back(lines_[i]);
  return Save(lines);
}

bool IniFile::ReplaceSection(std::string_view section, const std::vector<Entry>& entries) {
  const std::string_view wanted = Trim(section);
  for (const Entry& entry : entries)
    if (!IsWritableName(wanted, Trim(entry.first), entry.second)) return false;
  // The loop above checks the section name only when there are entries; an empty list, which
  // leaves a bare header, needs this test.
  if (HasLineBreak(wanted)) return false;
  std::vector<std::string> body;
  for (const Entry& entry : entries)
    body.push_back(std::string(Trim(entry.first)) + "=" + entry.second);

  const std::vector<Section> sections = Sections();
  std::vector<std::string> lines;
  bool placed = false;
  size_t next = 0;
  for (const Section& candidate : sections) {
    if (!SameAscii(candidate.name, wanted)) continue;
    lines.insert(lines.end(), lines_.begin() + static_cast<std::ptrdiff_t>(next),
                 lines_.begin() + static_cast<std::ptrdiff_t>(candidate.header));
    if (!placed) {
      lines.push_back(lines_[candidate.header]);
      lines.insert(lines.end(), body.begin(), body.end());
      // Blank lines that separated the old section from the next one stay.
      size_t trailing = candidate.end;
      while (trailing > candidate.header + 1 && Trim(lines_[trailing - 1]).empty()) --trailing;
      for (size_t i = trailing; i < candidate.end; ++i) lines.push_back(lines_[i]);
      placed = true;
    }
    // Set for later duplicates as well, so they vanish and the name is left with one section.
    next = candidate.end;
  }
  lines.insert(lines.end(), lines_.begin() + static_cast<std::ptrdiff_t>(next), lines_.end());
  // With no match next is still 0, so the whole file was copied above and the section goes at its
  // end.
  if (!placed) {
    lines.push_back("[" + std::string(wanted) + "]");
    lines.insert(lines.end(), body.begin(), body.end());
  }
  return Save(lines);
}

// Writes a temporary file beside the target and renames it over the target,
// so that a reader (or a crash) sees either the whole old or the whole new file.
bool IniFile::Save(const std::vector<std::string>& lines) {
  const std::string target = RenameTarget(NativePath(path_));
  std::string directory = ExtractFilePath(target);
  directory = directory.empty() ? "." : ExcludeTrailingDelimiter(directory);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  // rename asks only for rights on the directory and would replace a read-only file, so that is
  // checked here.
  if (existed && (S_ISDIR(old.st_mode) || IsFileReadOnly(target))) {
    errno = EACCES;
    return false;
  }
  if (!IsDirectoryWritable(directory)) {
    errno = EACCES;
    return false;
  }

  std::string content = utf8Mark_ ? std::string(kUtf8Mark) : std::string();
  for (const std::string& line : lines) (content += line) += "\r\n";

  std::string temporary;
  const int fd = CreateTemporaryBeside(target, temporary);
  if (fd < 0) return false;
  // A new file gets the usual mode under the umask (open applied it); a
  // rewritten one keeps its own.
  const bool written = (!existed || ::fchmod(fd, old.st_mode & 07777) == 0) &&
                       WriteAll(fd, content) && ::fsync(fd) == 0;
  // close may overwrite errno, so the cause of a failed write is kept first.
  const int savedErrno = errno;
  // close runs even after a failed write, so the descriptor is released. The rename is reached
  // only when the data was written, synced and closed without error.
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int failure = written ? errno : savedErrno;
    ::unlink(temporary.c_str());
    // Removing the temporary file may change errno, and the caller should see the first cause.
    errno = failure;
    return false;
  }
  lines_ = lines;
  exists_ = true;
  return true;
}

}  // namespace tralvo
