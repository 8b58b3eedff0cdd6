// Internal to the form-control macros (ZnFormControls.cpp and the files
// beside it); not for other folders.
//
// Each builder returns the HTML of one control for the macro's first
// parameter `p1` and its remaining parameters `rest`. Values that reach an
// attribute or a text area come from surfers through the session, so they
// are always HTML-encoded; names and attributes written by page authors
// are written as they are. Main thread only (the builders read and write
// the current session).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tralvo {

class TWebApp;
class TWebOutputApp;

namespace detail {

// p1 cut at plain "," (no nesting) into `count` parts, the last one taking
// everything after the previous comma; missing parts are empty.
std::vector<std::string_view> FormParts(std::string_view p1, size_t count);
// " " + rest when rest is not empty.
std::string RestAppended(std::string_view rest);
// rest with one blank in front unless it already begins with a blank and is
// longer than one character; empty for an empty rest.
std::string RestJoined(std::string_view rest);
// name=Q..Q, the author's name as written.
std::string NameAttribute(std::string_view name);
// A value as attribute text: bare when it is only letters and digits (the
// tag's usual look), else HTML-encoded in double quotes, so that a looked-up
// value cannot add attributes of its own.
std::string BareOrQuoted(std::string_view value);
// Every CR LF replaced by ",".
std::string CommaLines(std::string_view text);

// One item of an option list: "value-label", or "value" for both.
struct FormOption {
  std::string_view value;
  std::string_view label;
};
// The items of a comma list: an empty item in the middle stays, the list
// ends with its last comma (so "a,b," has two items).
std::vector<FormOption> FormOptions(std::string_view list);

// The session literal `name`; empty without a session.
std::string LiteralOf(TWebOutputApp& app, std::string_view name);
// The HTML-encoded text with, when the request reader neutralises macros in
// posted values, its macro calls neutralised again: the control's text is
// expanded once more when it is written, and a surfer's "%=x=%" must reach
// the page as text.
std::string EncodedValue(TWebOutputApp& app, std::string_view text);

// The builders, one per macro, all of one shape so that the keyword letters
// can map onto them in a table. p1 of the text fields is Name,Size,MaxLength.
using FormControlBuilder = std::string (*)(TWebApp& app, std::string_view p1,
                                           std::string_view rest);

std::string InputTextControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputPasswordControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputNumberControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputCheckBoxControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputRadioControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputTextAreaControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputSubmitControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputResetControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputImageControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputHiddenControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputFileControl(TWebApp& app, std::string_view p1, std::string_view rest);

std::string InputSelectControl(TWebApp& app, std::string_view p1, std::string_view rest);
std::string InputSelectRadioControl(TWebApp& app, std::string_view p1, std::string_view rest);
// Anchors set by its texts are placed where the texts land in the page.
std::string InputSelectCheckBoxControl(TWebApp& app, std::string_view p1, std::string_view rest);

std::string InputFormTag(TWebApp& app, std::string_view p1, std::string_view rest);

}  // namespace detail
}  // namespace tralvo
