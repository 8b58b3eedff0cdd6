/*
 * Checks how a browser capabilities text is read, how a user agent is matched to one of its
 * sections and how values are collected along the Parent lines. SectionFor picks a section name
 * and EntriesOf returns that section's lines, farthest parent first, so the last entry of a key is
 * the valid one. The lookup and inheritance tests share kFile; the others bring small texts of
 * their own.
 */
#include "macros/BrowserCapabilities.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

// Gives an empty string both for a missing key and for an empty value, so tests that need the
// difference count entries instead. Names are compared with case.
std::string ValueIn(const std::vector<TBrowserCapabilitiesFile::Entry>& entries,
                    const std::string& name) {
  std::string value;
  for (const auto& [key, v] : entries)
    if (key == name) value = v;  // later entries win, as when stored in turn
  return value;
}

// The two Mozilla patterns overlap on purpose, so the sort order decides between them, and the
// chain from Exact through "(X11*" to Family is three sections long.
const char* const kFile =
    "; capabilities\r\n"
    "[Family]\r\nBrowser=Fam\r\nFrames=TRUE\r\nTables=TRUE\r\n"
    "[Mozilla/5.0 (X11*]\r\nParent=Family\r\nPlatform=Linux\r\n"
    "[Mozilla/5.0 (*]\r\nParent=Family\r\nPlatform=Any\r\n"
    "[Mozilla/5.0 (X11; Linux x86_64) Exact]\r\nParent=Mozilla/5.0 (X11*\r\nFrames=FALSE\r\n"
    "[Bot*bot]\r\nBrowser=Bot\r\n"
    "[*Everything]\r\nBrowser=Never\r\n"
    "[Default Browser Capability Settings]\r\nBrowser=Default\r\n";

TEST(CapabilityPattern, PrefixThenTheFirstOccurrenceOfTheRestAtTheEnd) {
  struct Case {
    const char* pattern;
    const char* agent;
    bool fits;
  } cases[] = {
      {"Mozilla/5.0 (X11*", "Mozilla/5.0 (X11; Linux)", true},
      {"mozilla/5.0 (x11*", "MOZILLA/5.0 (X11; Linux)", true},
      {"Bot*bot", "Bot crawler bot", true},
      {"Bot*bot", "Bot bot and more", false},
      // The first occurrence decides: an earlier "bot" in the rest fails.
      {"Bot*bot", "Bot bot bot", false},
      {"Bot*BOT", "Botanybot", true},
      {"Bot*", "Bot", true},
      {"Bot*x", "Bot", false},
      {"*Everything", "Everything", false},
      {"No star", "No star", false},
      // Further stars are ordinary characters.
      {"A*b*c", "Axxb*c", true},
      {"A*b*c", "Axxbyc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CapabilityPatternFits(c.pattern, c.agent), c.fits) << c.pattern << " / " << c.agent;
}

// Matching ignores case, but the result is the name as the file spells it. "Everything" falls to
// the default section because a pattern that starts with its star fits nothing.
TEST(CapabilitiesFile, SectionIsExactThenFirstSortedPatternThenDefault) {
  const TBrowserCapabilitiesFile file(kFile);
  EXPECT_EQ(file.SectionFor("mozilla/5.0 (x11; linux x86_64) exact"),
            "Mozilla/5.0 (X11; Linux x86_64) Exact");
  // Both patterns fit; "(*" sorts before "(X11*".
  EXPECT_EQ(file.SectionFor("Mozilla/5.0 (X11; Linux)"), "Mozilla/5.0 (*");
  EXPECT_EQ(file.SectionFor("Bot one bot"), "Bot*bot");
  EXPECT_EQ(file.SectionFor("Everything"), "Default Browser Capability Settings");
  EXPECT_EQ(file.SectionFor(""), "Default Browser Capability Settings");

  const TBrowserCapabilitiesFile noDefault("[A*]\r\nx=1\r\n");
  EXPECT_EQ(noDefault.SectionFor("B"), "");
  EXPECT_EQ(noDefault.SectionFor("Abc"), "A*");
}

TEST(CapabilitiesFile, SectionNamesInFileOrderAndSortedIgnoringCase) {
  // [B] repeats [b] apart from case, so it adds no name and its line lost=1 is dropped.
  const TBrowserCapabilitiesFile file("[b]\n[A]\n[c]\n[B]\nlost=1\n");
  EXPECT_EQ(file.SectionNames(), (std::vector<std::string>{"b", "A", "c"}));
  EXPECT_EQ(file.SortedSectionNames(), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_TRUE(file.EntriesOf("B").empty()) << "the first section of a name wins";
}

TEST(CapabilitiesFile, ParentsComeFirstAndTheSectionsOwnLinesWin) {
  const TBrowserCapabilitiesFile file(kFile);
  // Parent names are looked up as section names, not as patterns. Tables comes from Family,
  // Platform from "(X11*", which overrides nothing, and Frames from the section itself over
  // Family's TRUE.
  const auto entries = file.EntriesOf("Mozilla/5.0 (X11; Linux x86_64) Exact");
  EXPECT_EQ(ValueIn(entries, "Frames"), "FALSE");
  EXPECT_EQ(ValueIn(entries, "Tables"), "TRUE");
  EXPECT_EQ(ValueIn(entries, "Platform"), "Linux");
  EXPECT_EQ(ValueIn(entries, "Browser"), "Fam");
  EXPECT_EQ(ValueIn(entries, "Parent"), "Mozilla/5.0 (X11*");
  EXPECT_EQ(entries.front().first, "Browser") << "the farthest parent first";
}

TEST(CapabilitiesFile, ParentChainsThatLoopAreReadOnceEach) {
  const TBrowserCapabilitiesFile file(
      "[Self]\nParent=self\nFrames=TRUE\n"
      "[A]\nParent=B\nFrames=A\n"
      "[B]\nParent=C\nFrames=B\nTables=B\n"
      "[C]\nParent=A\nFrames=C\nTables=C\nCookies=C\n"
      "[Orphan]\nParent=Missing\nx=1\n");
  // Parent=self differs from the section's name only in case and must still be seen as the same
  // section.
  EXPECT_EQ(file.EntriesOf("Self").size(), 2u);

  const auto loop = file.EntriesOf("A");
  // Two lines of A, three of B and four of C; following C's parent back to A would add more.
  EXPECT_EQ(loop.size(), 9u) << "A, B and C once each";
  EXPECT_EQ(ValueIn(loop, "Frames"), "A");
  EXPECT_EQ(ValueIn(loop, "Tables"), "B");
  EXPECT_EQ(ValueIn(loop, "Cookies"), "C");

  // A missing parent adds nothing, and the section keeps both its own lines.
  EXPECT_EQ(file.EntriesOf("Orphan").size(), 2u);
  EXPECT_TRUE(file.EntriesOf("Nowhere").empty());
}

TEST(CapabilitiesFile, LinesAreTrimmedUnquotedAndCommentsSkipped) {
  // The byte order mark and the line before the first header must do no harm, and text after a
  // header's "]" is ignored.
  const TBrowserCapabilitiesFile file(
      "\xEF\xBB\xBFstray=1\n"
      "[ Quoted ]  trailing\n"
      " Browser = \"IE\" \n; Frames=TRUE\nCookies='yes'\nlone\n=nameless\n[broken\nTables=1\n");
  ASSERT_TRUE(file.HasSection("quoted"));
  const auto entries = file.EntriesOf("Quoted");
  EXPECT_EQ(ValueIn(entries, "Browser"), "IE");
  EXPECT_EQ(ValueIn(entries, "Cookies"), "yes");
  EXPECT_EQ(ValueIn(entries, "Frames"), "");
  EXPECT_EQ(ValueIn(entries, "Tables"), "1") << "a \"[\" line without \"]\" is a plain line";
  EXPECT_EQ(ValueIn(entries, "lone"), "");
  EXPECT_EQ(file.SectionCount(), 1);
}

// There is no time limit in the code; a search that starts again at each "a" for each of the 2000
// patterns would show as a very long run.
TEST(CapabilitiesFile, LongUserAgentsAndManyPatternsStayLinear) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "[Mozilla/5.0 (*" + std::string(40, 'a') + std::to_string(i) +
            "]\nx=" + std::to_string(i) + "\n";
  const TBrowserCapabilitiesFile file(text);
  // Every pattern shares the prefix; none fits this long run of "a".
  const std::string agent = "Mozilla/5.0 (" + std::string(300000, 'a');
  EXPECT_EQ(file.SectionFor(agent), "");
  EXPECT_EQ(file.SectionFor("Mozilla/5.0 (" + std::string(40, 'a') + "1999"),
            "Mozilla/5.0 (*" + std::string(40, 'a') + "1999");
}

}  // namespace
}  // namespace tralvo
