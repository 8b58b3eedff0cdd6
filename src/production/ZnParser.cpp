#include "production/ZnParser.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/TextUtil.h"

namespace tralvo {

namespace {

// The bytes the scanner has to look at, as a table for single bytes and
// as a list for the 16-byte-wide scan, which looks at the first five (NUL
// and four more); unused slots repeat NUL.
struct StopSet {
  std::array<bool, 256> table{};
  std::array<char, 8> bytes{};
};

constexpr StopSet MakeStops(std::string_view stops) {
  StopSet set{};
  set.table[0] = true;  // NUL ends the text
  size_t count = 1;     // bytes[0] is NUL; unused slots repeat it
  for (char c : stops) {
    set.table[static_cast<uint8_t>(c)] = true;
    if (count < set.bytes.size()) set.bytes[count++] = c;
  }
  return set;
}

// Characters the scanner has to look at; everything else is skipped in one
// tight loop. Outside a macro only "%" matters, inside also "=", and line
// ends only when comment lines are recognised.
constexpr StopSet kTextStops = MakeStops("%");
constexpr StopSet kTextLineStops = MakeStops("%\r\n");
constexpr StopSet kMacroStops = MakeStops("%=");
constexpr StopSet kMacroLineStops = MakeStops("%=\r\n");
constexpr StopSet kLineEndStops = MakeStops("\r\n");

// The look-ahead may read this many bytes per byte of text (plus a floor),
// far more than real templates need.
constexpr ptrdiff_t kLookAheadPerByte = 4;
constexpr ptrdiff_t kLookAheadFloor = 4096;

// The first byte at or after p that is a stop or `extra` (NUL for none), or
// end. Literal text is most of every page, so it is skipped 16 bytes at a
// time where the processor allows.
inline const char* ScanToStop(const char* p, const char* end, const StopSet& stops, char extra) {
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i s0 = _mm_set1_epi8(stops.bytes[0]);
    const __m128i s1 = _mm_set1_epi8(stops.bytes[1]);
    const __m128i s2 = _mm_set1_epi8(stops.bytes[2]);
    const __m128i s3 = _mm_set1_epi8(stops.bytes[3]);
    const __m128i s4 = _mm_set1_epi8(stops.bytes[4]);
    const __m128i s5 = _mm_set1_epi8(extra);
    do {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3))),
                       _mm_or_si128(_mm_cmpeq_epi8(v, s4), _mm_cmpeq_epi8(v, s5)));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
      p += 16;
    } while (end - p >= 16);
  }
#endif
  while (p < end && !stops.table[static_cast<uint8_t>(*p)] && *p != extra) ++p;
  return p;
}

inline const char* Skip(const char* p, const char* end, const StopSet& stops) {
  return ScanToStop(p, end, stops, '\0');
}

bool IsBlank(const char* p, const char* end) {
  for (; p < end; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

}  // namespace

bool IsPlainText(std::string_view text, bool comments) {
  const char* p = text.data();
  const char* const end = p + text.size();
  auto startsComment = [end](const char* at) {
    return end - at >= 2 && at[0] == '/' && at[1] == '/';
  };
  if (comments && startsComment(p)) return false;
  const StopSet& stops = comments ? kTextLineStops : kTextStops;
  for (;;) {
    p = Skip(p, end, stops);
    if (p == end) return true;
    switch (*p) {
      case '\0':
        return false;
      case '%':
        if (end - p >= 2 && p[1] == '=') return false;
        ++p;
        break;
      default:  // a line end; a comment line may follow
        ++p;
        if (startsComment(p)) return false;
        break;
    }
  }
}

bool IsPlainMacroName(std::string_view body) {
  static constexpr StopSet kNameStops = MakeStops("|%.:^\r\n");
  for (char c : body)
    if (kNameStops.table[static_cast<uint8_t>(c)]) return false;
  return true;
}

TznSimpleMacroParser::TznSimpleMacroParser(std::string_view text, bool comments)
    : comments_(comments) {
  SetText(text);
}

void TznSimpleMacroParser::SetText(std::string_view text) {
  begin_ = text.data() != nullptr ? text.data() : "";
  end_ = begin_ + text.size();
  next_ = 0;
  spanStart_ = 0;
  token_ = {};
  kind_ = TznTokenKind::tkEnd;
  depth_ = 0;
  errorPosition_ = 0;
  found_ = false;
  badMarker_ = false;
  lookAheadBudget_ = static_cast<ptrdiff_t>(text.size()) * kLookAheadPerByte + kLookAheadFloor;
}

void TznSimpleMacroParser::SetDelimiter(char delimiter) {
  hasDelimiter_ = true;
  delimiterChar_ = delimiter;
  delimiterRest_ = {};
}

void TznSimpleMacroParser::SetDelimiter(std::string_view delimiter) {
  if (delimiter.empty()) {
    ClearDelimiter();
    return;
  }
  hasDelimiter_ = true;
  delimiterChar_ = delimiter.front();
  delimiterRest_ = delimiter.substr(1);
}

void TznSimpleMacroParser::ClearDelimiter() {
  hasDelimiter_ = false;
  delimiterChar_ = '\0';
  delimiterRest_ = {};
}

char TznSimpleMacroParser::At(const char* p, size_t ahead) const {
  return static_cast<size_t>(end_ - p) > ahead ? p[ahead] : '\0';
}

const char* TznSimpleMacroParser::SkipPlain(const char* p) const {
  const bool lines = comments_ && !hasDelimiter_;
  const StopSet& stops =
      depth_ == 0 ? (lines ? kTextLineStops : kTextStops) : (lines ? kMacroLineStops : kMacroStops);
  return ScanToStop(p, end_, stops, hasDelimiter_ ? delimiterChar_ : '\0');
}

const char* TznSimpleMacroParser::FindLineEnd(const char* p) const {
  return Skip(p, end_, kLineEndStops);
}

// CR LF, LF CR, CR or LF.
const char* TznSimpleMacroParser::SkipLineEnd(const char* p) const {
  if (p < end_ && *p == '\r') {
    ++p;
    if (p < end_ && *p == '\n') ++p;
  } else if (p < end_ && *p == '\n') {
    ++p;
    if (p < end_ && *p == '\r') ++p;
  }
  return p;
}

// The first column: the start of the text or the character after a line
// end. A token that starts behind a macro in mid-line is not at a line start.
bool TznSimpleMacroParser::AtLineStart(const char* p) const {
  return p == begin_ || p[-1] == '\r' || p[-1] == '\n';
}

// "//" in the first column, except a line that closes an HTML comment
// ("-->" after the slashes, no "<!--"): that one is kept as text.
bool TznSimpleMacroParser::IsCommentLine(const char* p) const {
  if (At(p, 0) != '/' || At(p, 1) != '/') return false;
  const std::string_view line(p, static_cast<size_t>(FindLineEnd(p) - p));
  return line.find("-->", 2) == std::string_view::npos ||
         line.find("<!--") != std::string_view::npos;
}

bool TznSimpleMacroParser::MatchesDelimiterRest(const char* p) const {
  if (static_cast<size_t>(end_ - p) < delimiterRest_.size()) return false;
  for (size_t i = 0; i < delimiterRest_.size(); ++i)
    if (p[i] == '\0' || UpCase(p[i]) != UpCase(delimiterRest_[i])) return false;
  return true;
}

// "%=<>=%" is the escape macro with the body "<>", not a controlled tag.
bool TznSimpleMacroParser::IsEscapeTag(const char* p) const {
  return At(p, 3) == '>' && At(p, 4) == '=' && At(p, 5) == '%';
}

// At "=%=" inside a body: does the "%=" at `marker` begin a complete macro
// with a body that is not blank? Then the "=" belongs to the current body
// and that macro nests in it. The look-ahead counts markers without looking
// ahead again, and stops (answering no) once its budget is spent.
bool TznSimpleMacroParser::NestsMacroAt(const char* marker) {
  const char* body = marker + 2;
  const char* p = body;
  int depth = 1;
  while (lookAheadBudget_ > 0) {
    const char* limit = end_ - p > lookAheadBudget_ ? p + lookAheadBudget_ : end_;
    const char* stop = Skip(p, limit, kMacroStops);
    lookAheadBudget_ -= stop - p + 1;
    p = stop;
    if (p == end_ || *p == '\0') return false;
    if (p == limit) continue;  // budget spent; the loop ends
    if (*p == '%' && At(p, 1) == '=') {
      ++depth;
      p += 2;
    } else if (*p == '=' && At(p, 1) == '%') {
      if (--depth == 0) return !IsBlank(body, p);
      p += 2;
    } else {
      ++p;
    }
  }
  return false;
}

TznTokenKind TznSimpleMacroParser::Emit(TznTokenKind kind, const char* tokenBegin,
                                        const char* tokenEnd, const char* spanEnd) {
  kind_ = kind;
  token_ = std::string_view(tokenBegin, static_cast<size_t>(tokenEnd - tokenBegin));
  next_ = static_cast<size_t>(spanEnd - begin_);
  return kind_;
}

TznTokenKind TznSimpleMacroParser::NextToken() {
  depth_ = 0;
  errorPosition_ = 0;
  found_ = false;
  badMarker_ = false;
  spanStart_ = next_;
  const char* const start = begin_ + next_;
  if (start >= end_ || *start == '\0') {
    end_ = start;
    return Emit(TznTokenKind::tkEnd, start, start, start);
  }
  const bool comments = comments_ && !hasDelimiter_;
  if (comments && AtLineStart(start) && IsCommentLine(start)) {
    const char* after = SkipLineEnd(FindLineEnd(start));
    return Emit(TznTokenKind::tkComment, start, after, after);
  }

  const char* macroStart = nullptr;
  const char* p = start;
  auto textKind = [this] { return badMarker_ ? TznTokenKind::tkBadMarker : TznTokenKind::tkText; };
  for (;;) {
    p = SkipPlain(p);
    if (p >= end_ || *p == '\0') break;
    const char c = *p;

    if (hasDelimiter_ && c == delimiterChar_ && depth_ == 0 && !(c == '%' && At(p, 1) == '=')) {
      if (MatchesDelimiterRest(p + 1)) {
        found_ = true;
        return Emit(textKind(), start, p, p + 1 + delimiterRest_.size());
      }
      ++p;
      continue;
    }

    if (c == '%') {
      if (At(p, 1) != '=') {
        ++p;
        continue;
      }
      // Pending text ends before a macro; parameters keep macros inside.
      if (depth_ == 0 && p > start && !hasDelimiter_) return Emit(textKind(), start, p, p);
      if (At(p, 2) == '%') {
        badMarker_ = true;
        if (errorPosition_ == 0) errorPosition_ = static_cast<size_t>(p + 2 - begin_);
        p += 2;
        continue;
      }
      if (depth_ == 0) {
        errorPosition_ = static_cast<size_t>(p + 2 - begin_);
        macroStart = p;
      }
      ++depth_;
      if (depth_ == 1 && !hasDelimiter_ && At(p, 2) == '<' && !IsEscapeTag(p)) {
        const char* lineEnd = FindLineEnd(p + 2);
        depth_ = 0;
        errorPosition_ = 0;
        return Emit(TznTokenKind::tkControlTag, p + 2, lineEnd, SkipLineEnd(lineEnd));
      }
      p += 2;
      continue;
    }

    if (c == '=') {
      if (depth_ == 0 || At(p, 1) != '%') {
        ++p;
        continue;
      }
      if (At(p, 2) == '=' && At(p, 3) != '%' && NestsMacroAt(p + 1)) {
        ++p;  // the "=" is body text; the "%=" opens a nested macro
        continue;
      }
      --depth_;
      if (depth_ == 0 && !hasDelimiter_) {
        if (badMarker_) return Emit(TznTokenKind::tkBadMarker, start, p + 2, p + 2);
        return Emit(TznTokenKind::tkMacro, macroStart + 2, p, p + 2);
      }
      p += 2;
      continue;
    }

    if (c != '\r' && c != '\n') {  // the delimiter inside a macro
      ++p;
      continue;
    }
    // A line end (a stop only while comment lines are recognised).
    p = SkipLineEnd(p);
    if (!IsCommentLine(p)) continue;
    if (depth_ == 0) return Emit(textKind(), start, p, p);
    p = FindLineEnd(p);  // inside a body: no markers on a comment line
  }

  // End of text: pending text is the last token; an unclosed macro comes
  // back as literal text from its opening marker on.
  end_ = p;
  return Emit(textKind(), start, p, p);
}

}  // namespace tralvo
