/*
 * Parses the text of a browser-capabilities file into sections and finds the section and the
 * inherited entries for a user agent. The constructor reads line by line, hands entries to AddLine
 * and calls BuildIndexes once at the end; the indexes hold positions in the sections and views of
 * their names, so the sections must not change afterwards. SectionFor picks a section name, which
 * EntriesOf can then resolve along the Parent chain. CapabilityPatternFits and SectionFor share
 * one suffix test, so both judge a pattern's suffix alike.
 */
#include "macros/BrowserCapabilities.h"

#include <algorithm>
#include <climits>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

// Position of the first occurrence of needle in text ignoring case, or
// npos; Knuth-Morris-Pratt, so linear in both lengths whatever the text.
size_t FindTextLinear(std::string_view text, std::string_view needle) {
  // Must come first: the loops below read the needle's first character.
  if (needle.empty()) return 0;
  if (needle.size() > text.size()) return std::string_view::npos;
  // For each position, the length of the longest proper prefix of the needle that also ends there:
  // "abab" gives 0, 0, 1, 2. After a mismatch the match falls back to that length instead of
  // stepping back in the text.
  std::vector<size_t> border(needle.size(), 0);
  for (size_t i = 1, k = 0; i < needle.size(); ++i) {
    while (k > 0 && LowCase(needle[i]) != LowCase(needle[k])) k = border[k - 1];
    if (LowCase(needle[i]) == LowCase(needle[k])) ++k;
    border[i] = k;
  }
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && LowCase(text[i]) != LowCase(needle[k])) k = border[k - 1];
    if (LowCase(text[i]) == LowCase(needle[k])) ++k;
    if (k == needle.size()) return i + 1 - needle.size();
  }
  return std::string_view::npos;
}

// The rest of a user agent after a pattern's prefix fits the pattern's
// suffix when the suffix first occurs at the very end.
bool SuffixFits(std::string_view rest, std::string_view suffix) {
  if (suffix.empty()) return true;
  // Passing this test with a non-empty suffix means the rest is not empty, so the size minus one
  // below cannot wrap. Suffix "ab" fits the rest "xab" but not "abxab", where it occurs earlier.
  if (!EndsText(suffix, rest)) return false;
  // An earlier occurrence would start before the last character.
  return FindTextLinear(rest.substr(0, rest.size() - 1), suffix) == std::string_view::npos;
}

std::string_view WithoutQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

bool CapabilityPatternFits(std::string_view pattern, std::string_view userAgent) {
  const size_t star = pattern.find('*');
  if (star == std::string_view::npos || star == 0) return false;
  const std::string_view prefix = pattern.substr(0, star);
  if (!StartsText(prefix, userAgent)) return false;
  return SuffixFits(userAgent.substr(prefix.size()), pattern.substr(star + 1));
}

TBrowserCapabilitiesFile::TBrowserCapabilitiesFile(std::string_view text) {
  // A UTF-8 byte order mark would otherwise hide the "[" of a section on the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Sections of a name met before: their lines are read into a scrap
  // section and dropped, as the first section of a name wins.
  std::unordered_map<std::string, bool, CaselessHash, CaselessEqual> seen;
  Section scrap;
  Section* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimView(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    // The name ends at the first "]" and what follows on the line is ignored. A line with "[" but
    // no "]" is read as an entry.
    const size_t close = line.find(']');
    if (line.front() == '[' && close != std::string_view::npos) {
      std::string name = Trim(line.substr(1, close - 1));
      if (seen.emplace(name, true).second) {
        sections_.push_back({std::move(name), {}, {}});
        // Taken anew after each push_back, since growth of the vector moves the sections and
        // leaves older pointers dangling.
        current = &sections_.back();
      } else {
        scrap.entries.clear();
        current = &scrap;
      }
      continue;
    }
    if (current != nullptr) AddLine(*current, line);
  }
  BuildIndexes();
}

void TBrowserCapabilitiesFile::AddLine(Section& section, std::string_view line) {
  // Without "=" the whole line is the name and the value stays empty.
  const size_t equals = line.find('=');
  const std::string name = Trim(line.substr(0, equals));
  if (name.empty()) return;
  const std::string value = equals == std::string_view::npos
                                ? std::string()
                                : Trim(WithoutQuotes(TrimView(line.substr(equals + 1))));
  // Only the first Parent entry counts, even an empty one, so a later Parent line cannot replace
  // it. The check looks through the entries read so far and therefore has to run before this one
  // is appended.
  if (section.parent.empty() && SameText(name, "Parent") &&
      std::none_of(section.entries.begin(), section.entries.end(),
                   [](const Entry& e) { return SameText(e.first, "Parent"); }))
    section.parent = value;
  section.entries.emplace_back(name, value);
}

void TBrowserCapabilitiesFile::BuildIndexes() {
  // The keys are views of the section names, so this waits until the vector has stopped growing.
  byName_.reserve(sections_.size());
  for (int i = 0; i < SectionCount(); ++i) byName_.emplace(sections_[i].name, i);

  sorted_.resize(sections_.size());
  for (int i = 0; i < SectionCount(); ++i) sorted_[i] = i;
  std::sort(sorted_.begin(), sorted_.end(),
            [this](int a, int b) { return CompareText(sections_[a].name, sections_[b].name) < 0; });

  // Going by rank leaves each prefix group in ascending rank, which the early breaks in SectionFor
  // rely on. The name "Abc*x*" is filed under "abc" with the suffix "x*".
  for (int rank = 0; rank < SectionCount(); ++rank) {
    const std::string& name = sections_[sorted_[rank]].name;
    const size_t star = name.find('*');
    if (star == std::string::npos || star == 0) continue;
    patternsByPrefix_[LowerCase(std::string_view(name).substr(0, star))].push_back(
        {rank, name.substr(star + 1)});
    prefixLengths_.push_back(star);
  }
  std::sort(prefixLengths_.begin(), prefixLengths_.end());
  prefixLengths_.erase(std::unique(prefixLengths_.begin(), prefixLengths_.end()),
                       prefixLengths_.end());
}

std::vector<std::string> TBrowserCapabilitiesFile::SectionNames() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> TBrowserCapabilitiesFile::SortedSectionNames() const {
  std::vector<std::string> names;
  names.reserve(sorted_.size());
  for (int index : sorted_) names.push_back(sections_[index].name);
  return names;
}

int TBrowserCapabilitiesFile::FindSection(std::string_view name) const {
  const auto found = byName_.find(name);
  return found == byName_.end() ? -1 : found->second;
}

std::string TBrowserCapabilitiesFile::SectionFor(std::string_view userAgent) const {
  if (const int exact = FindSection(userAgent); exact >= 0) return sections_[exact].name;

  // Only patterns whose prefix the user agent begins with can fit; of
  // those the first in sorted order that fits wins.
  const size_t longest = prefixLengths_.empty() ? 0 : prefixLengths_.back();
  // The group keys are lower-cased, so the user agent's beginning is too, but only as far as the
  // longest prefix reaches.
  const std::string head = LowerCase(userAgent.substr(0, std::min(longest, userAgent.size())));
  int best = INT_MAX;
  for (size_t length : prefixLengths_) {
    // The lengths ascend, so the remaining ones are too long as well.
    if (length > head.size()) break;
    const auto group = patternsByPrefix_.find(head.substr(0, length));
    if (group == patternsByPrefix_.end()) continue;
    const std::string_view rest = userAgent.substr(length);
    for (const Pattern& pattern : group->second) {
      // Ranks ascend within a group, so nothing from here on can beat the best so far. With rank 7
      // found under one prefix, a longer prefix wins only with a rank below 7.
      if (pattern.rank >= best) break;
      if (SuffixFits(rest, pattern.suffix)) {
        best = pattern.rank;
        break;
      }
    }
  }
  if (best != INT_MAX) return sections_[sorted_[best]].name;

  if (const int fallback = FindSection(kDefaultCapabilitySection); fallback >= 0)
    return sections_[fallback].name;
  return {};
}

std::vector<TBrowserCapabilitiesFile::Entry> TBrowserCapabilitiesFile::EntriesOf(
    std::string_view section) const {
  std::vector<int> chain;
  std::vector<bool> inChain(sections_.size(), false);
  // The marks end a circular chain: when A names B and B names A, the chain is A, B and stops
  // there.
  for (int index = FindSection(section); index >= 0 && !inChain[index];) {
    inChain[index] = true;
    chain.push_back(index);
    const Section& current = sections_[index];
    if (current.parent.empty() || SameText(current.parent, current.name)) break;
    index = FindSection(current.parent);
  }
  std::vector<Entry> entries;
  // Farthest ancestor first, the section itself last. Repeated names are kept, so a reader must
  // let the later entry win.
  for (auto link = chain.rbegin(); link != chain.rend(); ++link)
    entries.insert(entries.end(), sections_[*link].entries.begin(), sections_[*link].entries.end());
  return entries;
}

}  // namespace tralvo
