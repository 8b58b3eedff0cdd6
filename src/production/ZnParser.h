// The macro tokenizer of the expansion engine. It cuts a template into
// literal text, comment lines, macro bodies and controlled HTML tags, one
// token per NextToken call. Tokens are views into the text given to SetText,
// which must outlive them; the tokenizer allocates nothing and never
// recurses, so any nesting depth and any text length are safe.
//
// The syntax: a macro is "%=" body "=%", bodies nest; "%=" directly followed
// by "%" is a syntax error; "%=<" starts a controlled tag that runs to the
// end of its line; with comments on, a line starting with "//" is dropped.
// A first NUL byte ends the text.
#pragma once

#include <cstddef>
#include <string_view>

namespace tralvo {

enum class TznTokenKind : int {
  tkEnd = 0,         // end of text
  tkText = 1,        // literal text, line ends included
  tkComment = 2,     // a "//" comment line with its line end
  tkBadMarker = 3,   // text holding "%=%"; Token() is the raw text
  tkMacro = 4,       // a macro body without its markers
  tkOpenMacro = 5,   // internal state, never returned
  tkControlTag = 6,  // from "<" to the end of the line, line end skipped
};

// True when the tokenizer would return the whole text as one literal token:
// no "%=", no NUL and, with comments on, no line starting with "//". Such a
// text goes to the output as it is.
bool IsPlainText(std::string_view text, bool comments);

// True for a macro body that is a bare name: no "|", "%", ".", ":", "^",
// line end or NUL. The splitters leave it whole and no action, component,
// indirection or layout rule applies to it.
bool IsPlainMacroName(std::string_view body);

class TznSimpleMacroParser {
 public:
  TznSimpleMacroParser() = default;
  explicit TznSimpleMacroParser(std::string_view text, bool comments = false);

  // Starts over on a new text; the comment switch and delimiter stay.
  void SetText(std::string_view text);
  // Comment lines are recognised only without a delimiter.
  void SetComments(bool on) { comments_ = on; }
  bool Comments() const { return comments_; }

  // With a delimiter the tokenizer splits parameters: macros stay part of
  // the literal text, comment lines and controlled tags are not recognised,
  // and the delimiter ends a token when no macro is open. A string delimiter
  // is its first character followed by the rest, which is matched ignoring
  // case; the string must outlive its use.
  void SetDelimiter(char delimiter);
  void SetDelimiter(std::string_view delimiter);
  void ClearDelimiter();
  bool DelimiterFound() const { return found_; }

  // The next token; tkEnd once the text is used up.
  TznTokenKind NextToken();
  TznTokenKind Kind() const { return kind_; }
  std::string_view Token() const { return token_; }

  // The part of the text the last token consumed (markers and a skipped
  // line end included), as offsets; the next token starts at SpanEnd().
  size_t SpanStart() const { return spanStart_; }
  size_t SpanEnd() const { return next_; }

  // Macros still open at the end of the last token (an unclosed macro at
  // the end of the text comes back as literal text with this count set).
  int Depth() const { return depth_; }
  // Offset of the first character after the outermost unclosed "%=" (or
  // after the "%=" of a "%=%"), 0 when none.
  size_t ErrorPosition() const { return errorPosition_; }

 private:
  TznTokenKind Emit(TznTokenKind kind, const char* tokenBegin, const char* tokenEnd,
                    const char* spanEnd);
  char At(const char* p, size_t ahead) const;
  const char* SkipPlain(const char* p) const;
  const char* FindLineEnd(const char* p) const;
  const char* SkipLineEnd(const char* p) const;
  bool AtLineStart(const char* p) const;
  bool IsCommentLine(const char* p) const;
  bool MatchesDelimiterRest(const char* p) const;
  bool IsEscapeTag(const char* p) const;
  bool NestsMacroAt(const char* marker);

  const char* begin_ = "";
  const char* end_ = begin_;
  size_t next_ = 0;
  size_t spanStart_ = 0;
  std::string_view token_;
  TznTokenKind kind_ = TznTokenKind::tkEnd;
  int depth_ = 0;
  size_t errorPosition_ = 0;
  bool comments_ = false;
  bool hasDelimiter_ = false;
  char delimiterChar_ = '\0';
  std::string_view delimiterRest_;
  bool found_ = false;
  bool badMarker_ = false;
  // Bytes the "=%=" look-ahead may still read in this text; keeps hostile
  // texts linear.
  ptrdiff_t lookAheadBudget_ = 0;
};

}  // namespace tralvo
