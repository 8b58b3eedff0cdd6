/*
 * Takes a user-agent text apart in stages, each of which shortens the text the next one reads. The
 * proxy and the bracketed language go first, then the version after the first slash, and what
 * remains splits at "(" into product and comment. The comment gives the platform, and both parts
 * together give make and model, where a second version may replace the first. The first version
 * read stays behind as the engine's version, so the order of the version reads matters.
 */
#include "macros/UserAgentParse.h"

#include <utility>

#include "base/TextUtil.h"

namespace tralvo {

namespace {

constexpr auto npos = std::string_view::npos;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ContainsText(std::string_view text, std::string_view needle) {
  return FindText(text, needle) != npos;
}

// The text before the first `separator` and the text after it; without
// one, the whole text and an empty text.
std::pair<std::string_view, std::string_view> SplitAt(std::string_view text,
                                                      std::string_view separator) {
  const size_t at = FindText(text, separator);
  if (at == npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + separator.size())};
}

// Every occurrence of needle removed, in one pass from the left.
std::string WithoutText(std::string_view text, std::string_view needle) {
  std::string result;
  size_t from = 0;
  for (size_t at = FindText(text, needle); at != npos; at = FindText(text, needle, from)) {
    result.append(text.substr(from, at - from));
    from = at + needle.size();
  }
  result.append(text.substr(from));
  return result;
}

// A part of the rebuilt product text: one blank in front unless it is
// empty or already starts with one (a lone blank still gets one).
std::string Spaced(std::string_view part) {
  if (part.empty()) return {};
  if (part.size() > 1 && part.front() == ' ') return std::string(part);
  return " " + std::string(part);
}

// The text before the last blank and the text after it (npos: none).
size_t LastBlank(std::string_view text) {
  return text.rfind(' ');
}

// Dots and hyphens stay in the minor, so "4.0.1" gives the minor "0.1", and the accepted "b" keeps
// a beta such as "0b2" whole. The old minor is cleared even when nothing follows the separator.
void ReadMinor(std::string_view token, size_t& at, std::string& minor) {
  minor.clear();
  while (at < token.size() &&
         (token[at] == '-' || token[at] == '.' || IsDigit(token[at]) || token[at] == 'b'))
    minor += token[at++];
}

// Makes whose engine version is kept even when it equals their own version; see the end of
// ParseUserAgent.
bool IsMozillaFamily(std::string_view make) {
  for (std::string_view family : {"Mozilla", "Compatible", "MSIE", "AOL", "WebTV"})
    if (SameText(make, family)) return true;
  return false;
}

// The "compatible; Product/Version" form: Make Compatible, the product as
// Model (with what is left of its version), MSPIE as a make of its own.
void ReadCompatible(std::string_view comment, TUserAgentFields& fields) {
  fields.make = "Compatible";
  std::string_view rest = SplitAt(comment, "compatible").second;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == ';')) rest.remove_prefix(1);
  rest = rest.substr(0, rest.find(';'));
  size_t cut = rest.rfind('/');
  if (cut == npos) cut = LastBlank(rest);
  const std::string_view name = cut == npos ? rest : rest.substr(0, cut);
  const std::string_view version = cut == npos ? std::string_view() : rest.substr(cut + 1);
  const std::string left = ParseVersion(version, fields);
  fields.model = Trim(name.substr(0, name.find(';')));
  if (!left.empty()) fields.model += " " + left;
  if (fields.model == "MSPIE") {
    fields.make = "MSPIE";
    fields.model.clear();
  }
}

// A product text cut before an address ("@" or "http"), and before the
// word that carries it.
std::string_view WithoutAddress(std::string_view product, std::string_view mark) {
  const size_t at = FindText(product, mark);
  if (at == npos) return product;
  product = product.substr(0, at);
  // The mark may stand inside a word, so the cut goes back to the last blank. With "http" at the
  // start of a word that blank is the one right before it, and "Crawler http..." gives "Crawler".
  const size_t blank = LastBlank(product);
  return blank == npos ? product : product.substr(0, blank);
}

// The tests run from the most specific sign to the most general, and the first hit decides. A
// comment may hold "compatible", "MSIE" and "AOL" together, so AOL must come before MSIE and MSIE
// before the general compatible form. ParseUserAgent has already stored the first version and the
// platform; the branches overwrite them where they know better.
void ReadMakeAndModel(std::string_view product, std::string_view comment,
                      TUserAgentFields& fields) {
  if (const size_t at = FindText(product, "WebTV/"); at != npos) {
    fields.make = "WebTV";
    fields.os = "WebTV";
    fields.model.clear();
    ParseVersion(product.substr(at + 6), fields);
    return;
  }
  if (const size_t at = FindText(comment, "AOL"); at != npos) {
    fields.make = "AOL";
    std::string_view rest = comment.substr(at + 3);
    const std::string text = Trim(rest.substr(0, rest.find(';')));
    const size_t blank = LastBlank(text);
    if (blank != npos) {
      fields.model = text.substr(0, blank);
      ParseVersion(std::string_view(text).substr(blank + 1), fields);
    } else {
      fields.model.clear();
      ParseVersion(text, fields);
    }
    return;
  }
  // In "compatible; MSIE 5.01; Windows NT" the version reader gets everything after "MSIE " and
  // stops at the semicolon, giving 5 and "01". Model is the text between the previous semicolon
  // and "MSIE", empty here.
  if (const size_t at = FindText(comment, "MSIE "); at != npos) {
    fields.make = "MSIE";
    ParseVersion(comment.substr(at + 5), fields);
    const std::string_view before = comment.substr(0, at);
    const size_t semicolon = before.rfind(';');
    fields.model = semicolon == npos ? std::string() : Trim(before.substr(semicolon + 1));
    return;
  }
  if (ContainsText(comment, "compatible")) {
    ReadCompatible(comment, fields);
    return;
  }
  // An exact comparison works because the version after the slash has already been taken out of
  // the product text.
  if (product == "Microsoft Internet Explorer") {
    fields.make = "MSIE";
    fields.model.clear();
    return;
  }
  if (product == "Microsoft Pocket Internet Explorer") {
    fields.make = "MSPIE";
    fields.model.clear();
    fields.os = "WinCE";
    return;
  }
  product = WithoutAddress(WithoutAddress(product, "@"), "http");
  // No minor means that no full version was read, so the product text is not split and goes whole
  // into Model.
  if (fields.minor.empty()) {
    fields.make = "Unknown";
    fields.model = std::string(product);
    return;
  }
  // The first word is the make and the words after it, up to a slash, are the model: "Mozilla
  // Gold" gives "Mozilla" and "Gold".
  const size_t blank = product.find(' ');
  fields.make = std::string(product.substr(0, blank));
  const std::string_view rest = blank == npos ? std::string_view() : product.substr(blank + 1);
  fields.model = Trim(rest.substr(0, rest.find('/')));
}

}  // namespace

std::string ParseVersion(std::string_view token, TUserAgentFields& fields) {
  std::string left(token);
  if (token.size() > 2 && IsDigit(token[0])) {
    fields.major = std::string(1, token[0]);
    size_t at = 1;
    if (token[1] == '.' || token[1] == '-') {
      ++at;
      ReadMinor(token, at, fields.minor);
    } else if (IsDigit(token[1])) {
      // A major of two or more digits keeps only its first digit; the
      // minor is still the part after the separator, so "12.16" reads as
      // 1 and 16 rather than taking the major's other digits as a minor.
      while (at < token.size() && IsDigit(token[at])) ++at;
      if (at < token.size() && (token[at] == '.' || token[at] == '-')) {
        ++at;
        ReadMinor(token, at, fields.minor);
      }
    }
    // A single letter that ends the token or stands before a blank belongs to the minor, so "4.0a"
    // gives "0a". In "3.0Gold" more letters follow the "G", so "Gold" is returned as the rest.
    if (at < token.size() && IsLetter(token[at]) &&
        (at + 1 == token.size() || token[at + 1] == ' '))
      fields.minor += token[at++];
    left = Trim(token.substr(at));
  }
  if (fields.mozMajor.empty()) fields.mozMajor = fields.major;
  if (fields.mozMinor.empty()) fields.mozMinor = fields.minor;
  return left;
}

// Only the run of name characters after "Win" is searched for the version, so that digits further
// on in the comment do not count. NT is tested before "3.1" because "Windows NT 3.1" holds both
// and must give WinNT. The text behind the name is consulted last, and just for "16bit" and
// "32bit".
std::string PlatformOf(std::string_view comment) {
  if (const size_t at = FindText(comment, "Win"); at != npos) {
    size_t end = at;
    auto inName = [](char c) {
      return IsLetter(c) || IsDigit(c) || c == ' ' || c == '-' || c == '.' || c == '_';
    };
    while (end < comment.size() && inName(comment[end])) ++end;
    const std::string_view name = comment.substr(at, end - at);
    const std::string_view after = end < comment.size() ? comment.substr(end + 1) : "";
    if (ContainsText(name, "95")) return "Win95";
    if (ContainsText(name, "98")) return "Win98";
    if (ContainsText(name, "NT")) return "WinNT";
    if (ContainsText(name, "CE")) return "WinCE";
    if (ContainsText(name, "16") || ContainsText(name, "3.1")) return "Win16";
    if (ContainsText(after, "16bit")) return "Win16";
    if (ContainsText(after, "32bit")) return "Win32";
    return "Windows";
  }
  if (ContainsText(comment, "Mac")) {
    if (ContainsText(comment, "68")) return "Mac68K";
    if (ContainsText(comment, "PPC") || ContainsText(comment, "POWER")) return "MacPPC";
    return "Mac";
  }
  if (ContainsText(comment, "Linux")) return "Linux";
  if (ContainsText(comment, "Sun")) return "SunOS";
  if (ContainsText(comment, "Geos")) return "Geos";
  return "Other";
}

TUserAgentFields ParseUserAgent(std::string_view userAgent) {
  TUserAgentFields fields;
  std::string text(userAgent);

  if (const size_t via = FindText(text, " via "); via != npos) {
    fields.proxy = Trim(WithoutText(WithoutText(text.substr(via + 5), "proxy"), "gateway"));
    // The proxy part is cut off before the other steps, as a slash or bracket in it could be taken
    // for the browser's own.
    text.resize(via);
  }

  if (const size_t open = text.find('['); open != npos) {
    const std::string_view inside = std::string_view(text).substr(open + 1);
    const size_t close = inside.find(']');
    const std::string_view language = inside.substr(0, close);
    // Only a two-letter bracket counts as a language; with any other length the text stays as it
    // is.
    if (language.size() == 2) {
      fields.language = std::string(language);
      std::string tail = Trim(close == npos ? std::string_view() : inside.substr(close + 1));
      // A tail that starts with "-" is joined directly to the text before the bracket and so stays
      // part of the version token; other tails need the blank to end that token.
      if (!tail.empty() && tail.front() != '-') tail.insert(0, " ");
      text = Trim(std::string_view(text).substr(0, open)) + tail;
    }
  }

  if (const size_t slash = text.find('/'); slash != npos) {
    const std::string_view rest = std::string_view(text).substr(slash + 1);
    const size_t blank = rest.find(' ');
    const std::string_view version = rest.substr(0, blank);
    const std::string_view after = blank == npos ? std::string_view() : rest.substr(blank + 1);
    const std::string left = ParseVersion(version, fields);
    // The version leaves the text but its rest stays: "Mozilla/3.0Gold (Win95; I)" becomes
    // "Mozilla Gold (Win95; I)". The views "version" and "after" point into the old text and must
    // not be used after this assignment.
    text = text.substr(0, slash) + Spaced(left) + Spaced(after);
  }

  const size_t paren = text.find('(');
  const std::string product = Trim(std::string_view(text).substr(0, paren));
  const std::string_view comment =
      paren == npos ? std::string_view() : std::string_view(text).substr(paren + 1);

  // The platform is set first because the WebTV and Pocket Internet Explorer branches replace it.
  fields.os = PlatformOf(comment);
  ReadMakeAndModel(product, comment, fields);

  // Outside the family, equal versions mean that the engine version is merely the browser's own:
  // "Lynx/2.8" names no Mozilla engine, so both engine fields are emptied.
  if (!IsMozillaFamily(fields.make) && fields.mozMajor == fields.major &&
      fields.mozMinor == fields.minor) {
    fields.mozMajor.clear();
    fields.mozMinor.clear();
  }
  return fields;
}

}  // namespace tralvo
