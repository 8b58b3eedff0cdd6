// Text builders of the response output that need no output object: HTML
// encoding, page frames, links, mail links, headings, refresh tags, and the
// guard that keeps CR and LF out of header lines. Pure functions; any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// The double quote, "&", "<" and ">" become "&quot;", "&amp;", "&lt;" and
// "&gt;". Mode 0 leaves every other character; mode 1 writes each character
// of code 128 or more as "&#ddd;"; mode 2 writes 160 to 255 as the HTML 4
// entities of ISO 8859-1 ("&nbsp;" to "&yuml;") and 128 to 159 as in mode 1.
std::string HtmlEncode(std::string_view text, int mode = 0);

// "<HTML>\r\n" + an optional HEAD with the title + "<BODY" + attributes +
// ">\r\n"; the spec is "title|body attributes".
std::string HtmlOpenText(std::string_view spec);
std::string HtmlCloseText();  // "\r\n</BODY>\r\n</HTML>"
std::string HtmlPage(std::string_view spec, std::string_view body);

// The anchor of SendLink without its line end: urlAndTarget is "url-target";
// empty when the URL is empty. A URL that starts with a double quote or
// "%=" is written as it is, any other in double quotes.
std::string LinkText(std::string_view text, std::string_view urlAndTarget);

// "<a href=\"mailto:address\">text</a>"; with `hide` the target and the
// text are written as numeric character references. An empty text shows
// the address.
std::string MailtoText(std::string_view address, std::string_view text, bool hide);

// "<IMG attributes SRC=\"src\">".
std::string ImageTag(std::string_view src, std::string_view attributes);

// "<!-- " + HtmlEncode(text, 2) + " -->".
std::string CommentText(std::string_view text);

// Every character as "&#code;".
std::string NumericReferences(std::string_view text);

// The text with every CR and LF removed: what any value must go through
// before it becomes part of a header line.
std::string WithoutLineBreaks(std::string_view text);

}  // namespace tralvo
