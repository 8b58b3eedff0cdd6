// User agents and capabilities files of any bytes: the parse never fails
// and keeps the shapes the rest of the system relies on; the section found
// for a user agent is one that fits it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/TextUtil.h"
#include "macros/BrowserCapabilities.h"
#include "macros/UserAgentParse.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void CheckVersion(const std::string& major, const std::string& minor) {
  Check(major.empty() || (major.size() == 1 && IsDigit(major[0])));
  for (size_t i = 0; i < minor.size(); ++i) {
    const char c = minor[i];
    const bool versionChar = IsDigit(c) || c == '.' || c == '-' || c == 'b';
    const bool lastLetter =
        i + 1 == minor.size() && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
    Check(versionChar || lastLetter);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const tralvo::TUserAgentFields fields = tralvo::ParseUserAgent(text);
  Check(!fields.os.empty());
  Check(fields.language.empty() || fields.language.size() == 2);
  CheckVersion(fields.major, fields.minor);
  CheckVersion(fields.mozMajor, fields.mozMinor);
  if (fields.minor.empty() && fields.major.empty()) Check(fields.mozMajor.empty());
  // Trimmed: no blank or control character at either end.
  auto visible = [](char c) { return static_cast<unsigned char>(c) > ' '; };
  Check(fields.proxy.empty() || (visible(fields.proxy.front()) && visible(fields.proxy.back())));

  // The same bytes as a capabilities file, asked for the user agent in its
  // first line.
  const tralvo::TBrowserCapabilitiesFile file(text);
  const std::string_view agent = text.substr(0, text.find('\n'));
  const std::string section = file.SectionFor(agent);
  if (!section.empty() && !tralvo::SameText(section, tralvo::kDefaultCapabilitySection) &&
      !tralvo::SameText(section, agent))
    Check(tralvo::CapabilityPatternFits(section, agent));
  for (const std::string& name : file.SortedSectionNames()) file.EntriesOf(name);
  return 0;
}
