/*
 * Builds pieces of HTML by appending to a string, with no shared state, so the functions can be
 * called in any order. HtmlPage puts the opening and closing frames around a body, CommentText
 * passes its text through HtmlEncode, and MailtoText uses NumericReferences when it hides an
 * address. The frame, link and image builders insert their arguments as they come, so text that is
 * not yet HTML has to be encoded by the caller.
 */
#include "server/HtmlText.h"

#include <array>

namespace tralvo {
namespace {

// HTML 4 names of the ISO 8859-1 characters 160 to 255.
constexpr std::array<const char*, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Splits the code into decimal digits: 150 gives 150 / 100 = 1, 150 / 10 % 10 = 5 and 150 % 10 =
// 0, hence "&#150;". HtmlEncode passes only codes from 128 up, so no leading zero appears.
void AppendThreeDigitReference(std::string& out, unsigned char c) {
  out += "&#";
  out += static_cast<char>('0' + c / 100);
  out += static_cast<char>('0' + c / 10 % 10);
  out += static_cast<char>('0' + c % 10);
  out += ';';
}

}  // namespace

std::string HtmlEncode(std::string_view text, int mode) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Plain char may be signed; without the cast a byte from 128 up could be negative and miss the
    // range tests and the table index.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "&quot;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        // This break leaves only the switch and goes on to the mode tests, while the continue of
        // the cases above moves to the next character.
        break;
    }
    if (c < 128 || mode == 0) {
      out += ch;
    } else if (mode == 2 && c >= 160) {
      out += '&';
      // Byte 233 takes entry 233 - 160 = 73, "eacute". The test for 160 above keeps the index from
      // going below zero.
      out += kLatin1Entities[c - 160];
      out += ';';
    } else {
      AppendThreeDigitReference(out, c);
    }
  }
  return out;
}

std::string HtmlOpenText(std::string_view spec) {
  const size_t bar = spec.find('|');
  // Without a bar, substr(0, npos) makes the whole spec the title. Only the first bar splits;
  // later ones stay in the attributes.
  const std::string_view title = spec.substr(0, bar);
  std::string_view attributes =
      bar == std::string_view::npos ? std::string_view{} : spec.substr(bar + 1);
  std::string text = "<HTML>\r\n";
  if (!title.empty()) {
    text += "<HEAD>\r\n<TITLE>";
    text.append(title);
    text += "</TITLE>\r\n</HEAD>\r\n";
  }
  text += "<BODY";
  if (!attributes.empty()) {
    // A lone blank does not count as the separator, so it gets another one in front; "
    // bgcolor=red" is appended as it is.
    const bool hasOwnBlank = attributes[0] == ' ' && attributes.size() > 1;
    if (!hasOwnBlank) text += ' ';
    text.append(attributes);
  }
  text += ">\r\n";
  return text;
}

std::string HtmlCloseText() {
  return "\r\n</BODY>\r\n</HTML>";
}

std::string HtmlPage(std::string_view spec, std::string_view body) {
  std::string page = HtmlOpenText(spec);
  page.append(body);
  page += HtmlCloseText();
  return page;
}

std::string LinkText(std::string_view text, std::string_view urlAndTarget) {
  const size_t dash = urlAndTarget.find('-');
  // The first "-" ends the URL: "page.htm-_top" gives page.htm and " TARGET=_top". A "-" at the
  // very end adds no target.
  const std::string_view url = urlAndTarget.substr(0, dash);
  if (url.empty()) return {};
  std::string target;
  if (dash != std::string_view::npos && dash + 1 < urlAndTarget.size()) {
    target = " TARGET=";
    target.append(urlAndTarget.substr(dash + 1));
  }
  std::string link = "<A HREF=";
  if (url[0] == '"' || url.substr(0, 2) == "%=") {
    link.append(url);
  } else {
    link += '"';
    link.append(url);
    link += '"';
  }
  link += target;
  link += '>';
  link.append(text);
  link += "</A>";
  return link;
}

std::string NumericReferences(std::string_view text) {
  std::string out;
  // Five bytes fit a two-digit code such as "&#65;"; three-digit codes make the string grow.
  out.reserve(text.size() * 5);
  for (const char ch : text) {
    out += "&#";
    out += std::to_string(static_cast<unsigned char>(ch));
    out += ';';
  }
  return out;
}

std::string MailtoText(std::string_view address, std::string_view text, bool hide) {
  const std::string_view shown = text.empty() ? address : text;
  // The scheme is joined on before encoding, so hiding covers "mailto:" as well as the address.
  std::string target = "mailto:";
  target.append(address);
  if (hide)
    return "<a href=\"" + NumericReferences(target) + "\">" + NumericReferences(shown) + "</a>";
  return "<a href=\"" + target + "\">" + std::string(shown) + "</a>";
}

std::string ImageTag(std::string_view src, std::string_view attributes) {
  std::string tag = "<IMG ";
  tag.append(attributes);
  tag += " SRC=\"";
  tag.append(src);
  tag += "\">";
  return tag;
}

std::string CommentText(std::string_view text) {
  // Encoding turns ">" into "&gt;", so a "-->" inside the text cannot end the comment early.
  return "<!-- " + HtmlEncode(text, 2) + " -->";
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace tralvo
