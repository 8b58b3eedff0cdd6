// Small text rules shared by the keyword macros of TWebApp. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

// The quote rule: the text between the first double quote and the next
// one when it has any, else the whole text.
std::string QuotedPart(std::string_view text);

// True when the text holds CR, LF or NUL: it must not become part of a
// header line.
bool HoldsLineBreak(std::string_view text);

// The text without leading and trailing CR and LF.
std::string_view WithoutOuterLineBreaks(std::string_view text);

// The mailto flag rule: a non-empty part of "yesnotruefalse" (any case).
bool IsMailtoFlag(std::string_view text);

// True for "1", "J", "Y" or "T" as the first character, any case.
bool IsTrueText(std::string_view text);

}  // namespace tralvo
