// A browser-capabilities file in the browscap.ini layout, read once and
// indexed: one section per user agent or user-agent pattern, "Parent"
// naming the section a family inherits from, and the section "Default
// Browser Capability Settings" for every browser no other section fits.
//
// A pattern is a section name with a "*": the text before the first "*" is
// a prefix the user agent begins with, and the first occurrence of the text
// after it in the rest of the user agent must be at its very end (further
// "*" are ordinary characters; a name beginning with "*" is no pattern).
// Names compare ignoring ASCII case.
//
// Reading follows the platform's INI rules (see platform/IniFile.h): a line
// "[name]" starts a section, the first section of a name wins, lines before
// the first section and ";" comment lines are skipped, blanks around names
// and values are trimmed and one pair of matching quotes around a value is
// removed. Finding the section of a user agent costs a hash lookup, a few
// prefix lookups and linear-time tests of the patterns that share a prefix
// with it; nothing backtracks. Not thread safe; build one, then read it
// from one thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/WebList.h"

namespace tralvo {

inline constexpr std::string_view kDefaultCapabilitySection = "Default Browser Capability Settings";

// True when the pattern (a section name) fits the user agent as above.
bool CapabilityPatternFits(std::string_view pattern, std::string_view userAgent);

class TBrowserCapabilitiesFile {
 public:
  using Entry = std::pair<std::string, std::string>;

  TBrowserCapabilitiesFile() = default;
  // Parses a whole file's text.
  explicit TBrowserCapabilitiesFile(std::string_view text);
  // The name index points into the sections: moving keeps it valid,
  // copying would not.
  TBrowserCapabilitiesFile(const TBrowserCapabilitiesFile&) = delete;
  TBrowserCapabilitiesFile& operator=(const TBrowserCapabilitiesFile&) = delete;
  TBrowserCapabilitiesFile(TBrowserCapabilitiesFile&&) = default;
  TBrowserCapabilitiesFile& operator=(TBrowserCapabilitiesFile&&) = default;

  // Section names in file order, each once.
  std::vector<std::string> SectionNames() const;
  // Section names sorted ignoring case.
  std::vector<std::string> SortedSectionNames() const;
  int SectionCount() const { return static_cast<int>(sections_.size()); }
  bool HasSection(std::string_view name) const { return FindSection(name) >= 0; }

  // The section that applies to a user agent: the section of that very
  // name, else the first pattern in sorted order that fits, else the
  // default section when there is one, else an empty text.
  std::string SectionFor(std::string_view userAgent) const;

  // The entries of a section after its parents' (so its own win): the
  // Parent chain is followed to its end and applied from the farthest
  // section down. The chain stops at an empty Parent, a Parent naming its
  // own section, a missing section, or a section already in the chain, so
  // every section is read at most once. Entries come in file order, the
  // Parent entry among them; an entry without a value stands for removing
  // the name.
  std::vector<Entry> EntriesOf(std::string_view section) const;

 private:
  struct Section {
    std::string name;
    std::string parent;
    std::vector<Entry> entries;
  };
  struct Pattern {
    int rank;  // position in sorted order
    std::string suffix;
  };

  int FindSection(std::string_view name) const;
  void AddLine(Section& section, std::string_view line);
  void BuildIndexes();

  std::vector<Section> sections_;
  std::unordered_map<std::string_view, int, CaselessHash, CaselessEqual> byName_;
  std::vector<int> sorted_;  // section indexes in sorted order
  // Patterns by lower-cased prefix, each list in sorted order; the prefix
  // lengths that occur, ascending.
  std::unordered_map<std::string, std::vector<Pattern>> patternsByPrefix_;
  std::vector<size_t> prefixLengths_;
};

}  // namespace tralvo
