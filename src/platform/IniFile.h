// One INI file read and written the way the profile API does it. The text is
// loaded at construction and kept in memory; every write rewrites the file at
// once. Not thread safe: one object per thread, or guard it.
//
// Rules: sections and keys compare ignoring ASCII case, and the first
// occurrence wins. A line "[name]" starts a section (blanks around the name
// are trimmed; text after "]" is ignored); a line starting with "[" without
// "]" is a plain line of the current section. Lines before the first section
// belong to no section. LF and CR LF are read; a write keeps every other line
// as it was (comments, order, unknown lines, header case) and ends every line
// with CR LF. Stray bytes (NUL, high bytes) are kept as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tralvo {

class IniFile {
 public:
  // path is system style (NativePath is applied). Loads the file when it
  // exists; a missing or unreadable file reads as empty.
  explicit IniFile(std::string path);

  // The path as given.
  const std::string& Path() const;
  // True when the file existed at the last load or has been written since.
  bool Exists() const;

  // Every non-blank line of the first section of that name, in file order,
  // trimmed; "name = value" lines come back as "name=value"; lines without
  // "=" and ";" comment lines are included. Empty when there is no such section.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // ReadSection() without the ";" comment lines.
  std::vector<std::string> ReadSectionNoComments(std::string_view section) const;
  // The section names in file order, as written, each name once.
  std::vector<std::string> ReadSectionNames() const;

  // The value of the first "key=..." line of the first such section, trimmed,
  // with one pair of matching quotes ('...' or "...") around it removed.
  // nullopt when the section or key is missing.
  std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;

  // Sets key=value: replaces the first line of that key, else appends the
  // line at the end of the section (before its trailing blank lines), else
  // appends the section at the end of the file. An empty value keeps the key
  // with an empty value. The file is rewritten at once, crash safe (temporary
  // file in the same directory, then rename). Returns false and leaves both the
  // file and this object unchanged when it cannot write (read-only file or
  // directory, bad name: a section containing "]" or CR/LF, a key containing
  // "=" or CR/LF or starting with ";" or "[", an empty key, a value with CR/LF).
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Removes every line of that key in the first such section. True when the
  // file is as asked afterwards (also when the key was not there); false when
  // the write failed (object and file unchanged).
  bool DeleteKey(std::string_view section, std::string_view key);

  // Removes every section of that name, header and all its lines. True when
  // the file is as asked afterwards (also when there was none); false when the
  // write failed (object and file unchanged).
  bool EraseSection(std::string_view section);

  // Replaces the section's content with the given key=value entries in one
  // crash-safe rewrite (erasing a section and writing its keys one by one
  // would leave a half-written section after a crash). The new section takes
  // the place of the first one of that name (the header keeps its spelling),
  // or goes to the end of the file; other sections of that name are removed.
  // Names are checked as in WriteString; false (nothing changed) on failure.
  using Entry = std::pair<std::string, std::string>;
  bool ReplaceSection(std::string_view section, const std::vector<Entry>& entries);

  // Loads the file again, dropping what is in memory. False when the file does
  // not exist or cannot be read (the object then reads as empty).
  bool Reload();

 private:
  struct Section {
    std::string name;   // trimmed, as written
    size_t header = 0;  // line index of "[name]"
    size_t end = 0;     // one past its last line
  };

  std::vector<Section> Sections() const;
  std::optional<Section> FindSection(std::string_view section) const;
  std::optional<size_t> FindKey(const Section& section, std::string_view key) const;
  bool Save(const std::vector<std::string>& lines);

  std::string path_;
  std::vector<std::string> lines_;  // without line ends
  bool utf8Mark_ = false;           // the file starts with a UTF-8 byte order mark, kept on write
  bool exists_ = false;
};

}  // namespace tralvo
