/*
 * Checks how a user agent string is split into make, model, versions, language, platform and
 * proxy. Tables of agent strings with their expected fields run through ParseUserAgent, one test
 * per row. Separate tests call the two helpers directly: ParseVersion, which fills the version
 * fields of a result and returns the text it did not use, and PlatformOf, which names the platform
 * from the comment text. The last test feeds arbitrary and very long input.
 */
#include "macros/UserAgentParse.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

// Rows are filled by position and every field is a string, so two swapped columns still compile
// and show up only as failing rows.
struct AgentCase {
  std::string agent;
  std::string make, model, major, minor, mozMajor, mozMinor, language, os, proxy;
};

// GoogleTest finds this overload by the argument's type and uses it to show the row in its
// messages; the cut at 80 characters keeps long agents readable.
void PrintTo(const AgentCase& c, std::ostream* out) {
  *out << "\"" << c.agent.substr(0, 80) << "\"";
}

class UserAgentTable : public ::testing::TestWithParam<AgentCase> {};

TEST_P(UserAgentTable, GivesMakeModelVersionsLanguagePlatformAndProxy) {
  const AgentCase& c = GetParam();
  const TUserAgentFields f = ParseUserAgent(c.agent);
  // All checks are non-fatal, so one run shows every field of a row that differs.
  EXPECT_EQ(f.make, c.make);
  EXPECT_EQ(f.model, c.model);
  // A product found in the comment wins over the leading one: Mozilla/4.0 with MSIE 5.5 gives 5
  // and 5 here, while the engine fields below keep 4 and 0.
  EXPECT_EQ(f.major, c.major);
  EXPECT_EQ(f.minor, c.minor);
  // Agents that do not start with Mozilla, such as Spider/2.1, expect these empty, although
  // ParseVersion by itself would fill them from the first version it reads.
  EXPECT_EQ(f.mozMajor, c.mozMajor);
  EXPECT_EQ(f.mozMinor, c.mozMinor);
  // Only bracketed text counts: the Opera row has en inside its parentheses and expects no
  // language.
  EXPECT_EQ(f.language, c.language);
  EXPECT_EQ(f.os, c.os);
  // The proxy is the last word behind via: proxy gateway CacheBox/3.0 gives CacheBox/3.0. An agent
  // that ends in via has no proxy, and the word becomes the model.
  EXPECT_EQ(f.proxy, c.proxy);
}

// make, model, major, minor, mozMajor, mozMinor, language, os, proxy
const std::vector<AgentCase> kClassicAgents = {
    {"Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 5.0)", "MSIE", "", "5", "5", "4", "0", "",
     "WinNT", ""},
    {"Mozilla/4.7 [en] (Win98; I)", "Mozilla", "", "4", "7", "4", "7", "en", "Win98", ""},
    {"Mozilla/3.01 (X11; I; Linux 2.0.36 i586)", "Mozilla", "", "3", "01", "3", "01", "", "Linux",
     ""},
    {"Mozilla/4.0 (compatible; MSIE 4.01; Windows 95) via proxy gateway CacheBox/3.0", "MSIE", "",
     "4", "01", "4", "0", "", "Win95", "CacheBox/3.0"},
    // Bracket text longer than two characters is no language and stays.
    {"Mozilla/4.75 [en-US] (X11; U; SunOS 5.7 sun4u)", "Mozilla", "[en-US]", "4", "75", "4", "75",
     "", "SunOS", ""},
    {"Mozilla/2.0 (compatible; Konqueror/2.1; Linux)", "Compatible", "Konqueror", "2", "1", "2",
     "0", "", "Linux", ""},
    {"Spider/2.1 (robot)", "Spider", "", "2", "1", "", "", "", "Other", ""},
    {"Mozilla/4.0 (compatible; MSIE 5.5; AOL 6.0; Windows 98)", "AOL", "", "6", "0", "4", "0", "",
     "Win98", ""},
    {"Mozilla/3.0 WebTV/1.2 (compatible; MSIE 2.0)", "WebTV", "", "1", "2", "3", "0", "", "WebTV",
     ""},
    {"Mozilla/2.0 (compatible; MSPIE 2.0; Windows CE)", "MSPIE", "", "2", "0", "", "", "", "WinCE",
     ""},
    {"Microsoft Pocket Internet Explorer", "MSPIE", "", "", "", "", "", "", "WinCE", ""},
    {"Microsoft Internet Explorer", "MSIE", "", "", "", "", "", "", "Other", ""},
    {"Mozilla/4.0 (compatible; MSIE 4.01; Mac_PowerPC)", "MSIE", "", "4", "01", "4", "0", "",
     "MacPPC", ""},
    {"Mozilla/3.0 (Win16; I)", "Mozilla", "", "3", "0", "3", "0", "", "Win16", ""},
    {"Mozilla/4.5 (Macintosh; I; 68K)", "Mozilla", "", "4", "5", "4", "5", "", "Mac68K", ""},
    {"Mozilla/5.0b2 (Windows; U; 32bit)", "Mozilla", "", "5", "0b2", "5", "0b2", "", "Win32", ""},
    {"Mozilla/3.0Gold (Win95; I)", "Mozilla", "Gold", "3", "0", "3", "0", "", "Win95", ""},
    {"Mozilla/4.01a (X11; I; Geos)", "Mozilla", "", "4", "01a", "4", "01a", "", "Geos", ""},
};

// Browsers unknown to the rules come out as Mozilla 5.0, whatever product versions follow later in
// the text. A compatible agent without a known name takes its model and version from the next
// product, as with Googlebot/2.1. The minor is all that follows the first dot, so 8.5.0 gives 8
// and 5.0. Where no version can be read, the make is Unknown and a leading word, if there is one,
// becomes the model.
const std::vector<AgentCase> kOurAgents = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36",
     "Mozilla", "", "5", "0", "5", "0", "", "WinNT", ""},
    {"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", "Mozilla", "", "5",
     "0", "5", "0", "", "Linux", ""},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
     "Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
     "Mozilla", "", "5", "0", "5", "0", "", "Mac", ""},
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Compatible",
     "Googlebot", "2", "1", "5", "0", "", "Other", ""},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "Compatible",
     "bingbot", "2", "0", "5", "0", "", "Other", ""},
    // An address in the product text is cut with the word that carries it.
    {"Scooter/3.2 crawler@example.com", "Scooter", "", "3", "2", "", "", "", "Other", ""},
    {"curl/8.5.0", "curl", "", "8", "5.0", "", "", "", "Other", ""},
    {"Wget/1.21.4", "Wget", "", "1", "21.4", "", "", "", "Other", ""},
    // A major of two digits keeps its first digit; the minor follows the dot.
    {"Opera/12.16 (X11; Linux x86_64; U; en)", "Opera", "", "1", "16", "", "", "", "Linux", ""},
    {"Mozilla/4.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0)", "MSIE", "", "1", "0", "4",
     "0", "", "WinNT", ""},
    {"", "Unknown", "", "", "", "", "", "", "Other", ""},
    {"Lynx", "Unknown", "Lynx", "", "", "", "", "", "Other", ""},
    {"   ", "Unknown", "", "", "", "", "", "", "Other", ""},
    {"Mozilla/ (", "Unknown", "Mozilla", "", "", "", "", "", "Other", ""},
    {"[de] (Linux)", "Unknown", "", "", "", "", "", "de", "Linux", ""},
    {"Mozilla/4.0 via", "Mozilla", "via", "4", "0", "4", "0", "", "Other", ""},
};

// The prefix and the row's position form the test name, so adding rows at the end of a table keeps
// the names of the existing tests.
INSTANTIATE_TEST_SUITE_P(Classic, UserAgentTable, ::testing::ValuesIn(kClassicAgents));
INSTANTIATE_TEST_SUITE_P(Ours, UserAgentTable, ::testing::ValuesIn(kOurAgents));

// A version is one digit, a dot or dash, and a minor that may carry a beta or letter mark, as in
// 0b2 or 01a. Gold is no such mark and is returned as the rest, without blanks in front. A token
// that does not start this way, like 12 or v1.0, comes back whole and leaves the fields empty.
TEST(ParseVersion, ReadsMajorMinorAndLeavesTheRest) {
  struct Case {
    std::string token, major, minor, left;
  } cases[] = {
      {"4.7", "4", "7", ""},
      {"4.08", "4", "08", ""},
      {"5.0b2", "5", "0b2", ""},
      {"4.01a", "4", "01a", ""},
      {"3.0Gold", "3", "0", "Gold"},
      {"5-1 x", "5", "1", "x"},
      {"2.0a Beta", "2", "0a", "Beta"},
      {"12", "", "", "12"},
      {"v1.0", "", "", "v1.0"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh result for each case, because the engine version is taken only while it is still
    // unset.
    TUserAgentFields f;
    const std::string left = ParseVersion(c.token, f);
    EXPECT_EQ(f.major, c.major) << c.token;
    EXPECT_EQ(f.minor, c.minor) << c.token;
    EXPECT_EQ(left, c.left) << c.token;
    // The first version read is the engine's.
    EXPECT_EQ(f.mozMajor, c.major) << c.token;
    EXPECT_EQ(f.mozMinor, c.minor) << c.token;
  }
}

// The second call replaces major and minor but not the engine fields; this is how an agent keeps
// 4.0 beside the version of the product named in its comment.
TEST(ParseVersion, ALaterVersionLeavesTheEngineVersion) {
  TUserAgentFields f;
  ParseVersion("4.0", f);
  ParseVersion("6.1", f);
  EXPECT_EQ(f.major + "." + f.minor, "6.1");
  EXPECT_EQ(f.mozMajor + "." + f.mozMinor, "4.0");
}

TEST(PlatformOf, NamesTheWindowsFamilyByItsNumbersAndBits) {
  // The inputs are the text behind the opening parenthesis. A known Windows name or number decides
  // first; the bit count helps where the number is missing, and plain Windows remains when neither
  // is given. X11 alone names no platform, so the word after it decides.
  const std::pair<std::string, std::string> cases[] = {
      {"Windows 95; I)", "Win95"},
      {"compatible; Win98)", "Win98"},
      {"Windows NT 5.1)", "WinNT"},
      {"WinCE)", "WinCE"},
      {"Windows 3.1; 16bit)", "Win16"},
      {"Windows; 16bit)", "Win16"},
      {"Windows; I; 32bit)", "Win32"},
      {"Windows; U)", "Windows"},
      {"Macintosh; PPC)", "MacPPC"},
      {"Mac_68000)", "Mac68K"},
      {"Macintosh; Intel)", "Mac"},
      {"X11; Linux i686)", "Linux"},
      {"X11; SunOS 5.8)", "SunOS"},
      {"GEOS 3.0)", "Geos"},
      {"OS/2; U)", "Other"},
      {"", "Other"},
  };
  for (const auto& [comment, platform] : cases) EXPECT_EQ(PlatformOf(comment), platform) << comment;
}

TEST(ParseUserAgent, AnyLengthAndAnyBytesGiveAResult) {
  std::string binary;
  // All 256 byte values, including zero and those that are negative where char is signed.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  EXPECT_FALSE(ParseUserAgent(binary).make.empty());
  // The explicit length of 15 keeps the zero byte and the comment behind it; without it the string
  // would end after 4.0.
  EXPECT_FALSE(ParseUserAgent(std::string("Mozilla/4.0\0(x)", 15)).os.empty());

  // Two hundred thousand bytes of the pieces the rules look for.
  std::string huge = "Mozilla/4.0 (compatible; MSIE 5.5; ";
  while (huge.size() < 200000) huge += "Win[en] via proxy/1.0b (AOL; compatible ";
  // AOL would win over MSIE if it were seen, as in the table above, but it stands behind the first
  // via and is cut off with the rest.
  const TUserAgentFields f = ParseUserAgent(huge);
  EXPECT_EQ(f.make, "MSIE") << "the first \" via \" ends the agent";
  EXPECT_EQ(f.mozMajor, "4");

  // Separators without a single word or version between them still have to give the fallback
  // names.
  const TUserAgentFields slashes = ParseUserAgent(std::string(100000, '/'));
  EXPECT_EQ(slashes.make, "Unknown");
  EXPECT_EQ(slashes.os, "Other");
}

}  // namespace
}  // namespace tralvo
