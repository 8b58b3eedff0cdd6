// The token sequences of template texts the engine has cut before, so that
// a chunk, macro definition or literal sent many times is tokenized once.
//
// An entry is found by a hash of the text's bytes and the comment switch,
// and only taken when its own copy of the text equals the text byte for
// byte: a text that changed in any way (a chunk file read again, a macro or
// literal given a new value) is simply a different text and is cut afresh.
// Tokens are offsets, so they apply to whichever copy of the text the
// caller holds.
//
// Memory is bounded: texts longer than kMaxTextBytes are never kept (the
// engine streams them through a tokenizer as before), and the cache is
// emptied before it would hold more than kMaxBytes or kMaxEntries.
//
// Main thread only, like the engine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "production/ZnParser.h"

namespace tralvo {

// One token of a text, as NextToken left the tokenizer after it.
struct TCachedToken {
  TznTokenKind kind = TznTokenKind::tkEnd;
  uint32_t begin = 0;  // offset of the token text
  uint32_t size = 0;
  uint32_t errorPosition = 0;
  int32_t depth = 0;
};

struct TTokenSequence;
class ClassInfo;
struct PropertyInfo;

// Which of the objects asked for a published property answered a name,
// with the classes of it and of every object asked before it (nullptr for
// one that was missing). The same classes give the same answer; the
// property's value is read afresh on every use.
struct TPropertyMemo {
  static constexpr int kOwners = 7;
  int owner = -1;
  const ClassInfo* classes[kOwners] = {};
  // The row of the property in the answering class's table (the tables
  // never change, so the class decides the row).
  const PropertyInfo* row = nullptr;
};

// The versions of the lists that decide what a bare name is (0 for a
// missing list).
struct TListVersions {
  uint64_t events = 0;
  uint64_t macros = 0;
  uint64_t chunks = 0;
  uint64_t literals = 0;
};

// What the macro of a token that is a bare name resolved to, with the
// versions of the lists that decided it (0 for a missing list). It holds
// while none of them changed: list versions are unique in the process.
struct TMacroMemo {
  enum class TSource : uint8_t { msNone, msMacro, msChunk, msLiteral, msProperty };
  // Whether the value of a macro or literal line holds no macro, learnt on
  // its first use with the comment switch of then; the value cannot change
  // while the versions hold.
  enum class TPlain : uint8_t { plUnknown, plPlain, plMacros };
  TSource source = TSource::msNone;
  TPlain plain = TPlain::plUnknown;
  // Whether the token is a bare name (see IsPlainMacroName); the token's
  // text never changes.
  TPlain bareName = TPlain::plUnknown;
  bool plainComments = false;
  int index = -1;  // the line in the list that held the name
  // A macro's or literal's value (a view into the list's line, the cost cut
  // off) and the macro's cost: the line cannot change while the versions
  // hold, so it is neither looked up nor split again.
  std::string_view value;
  int cost = 0;
  // The tokens of a value that holds macros, while the token cache keeps
  // them.
  std::weak_ptr<const TTokenSequence> valueTokens;
  // For msProperty: the object that answered.
  std::shared_ptr<const TPropertyMemo> property;
  // The value's or chunk's tokens were not all written from memos last
  // time, so a stretch before it ends there.
  bool opaque = false;
  // A name that a page in export mode writes as the macro itself (before
  // chunks, literals and properties are asked), so the memo holds only
  // while the page is live.
  bool keptOnExport = false;
  uint64_t events = 0;
  uint64_t macros = 0;
  uint64_t chunks = 0;
  uint64_t literals = 0;
};

// What writing some tokens from memos alone relied on: the lists whose
// versions must hold, the chunks whose buffers must be the same, the
// levels of nesting its macros took, and what it did besides writing.
// Chunks are kept inline, so that a walk allocates nothing; beyond
// kMaxChunks they are only counted as too many.
struct TWriteDeps {
  enum TRelies : uint8_t { rlEvents = 1, rlMacros = 2, rlChunks = 4, rlLiterals = 8 };
  static constexpr int kMaxChunks = 16;
  // A chunk that was written, with the buffer its text came from. No
  // member initialisers: only the first chunkCount are read, and the walk
  // makes several of these per macro.
  struct TChunkUse {
    int index;
    const void* buffer;
    uint64_t version;
  };
  static constexpr int kMaxLiterals = 64;
  // A published string property written from its memo: its text varies
  // from read to read, so a kept stretch keeps a hole there and reads the
  // property again each time it is written. The kinds (which property of
  // which object) are few on a page; the holes refer to them by index. No
  // member initialisers, as for TChunkUse.
  static constexpr int kMaxHoles = 128;
  static constexpr int kMaxHoleKinds = 4;
  static constexpr size_t kMaxHoleName = 31;
  struct THoleKind {
    char name[kMaxHoleName];
    uint8_t nameSize;
    bool keptOnExport;
    int owner;
    const ClassInfo* classes[TPropertyMemo::kOwners];
    const PropertyInfo* row;
    std::string_view Name() const { return {name, nameSize}; }
  };
  struct THole {
    size_t offset;  // in the output buffer (in a kept run: in its bytes)
    uint32_t size;  // of the text written there (none in a kept run)
    uint8_t kind;
  };
  uint8_t relies = 0;
  bool clearsChunk = false;      // the name of the chunk being sent ends cleared
  bool tooManyChunks = false;    // more chunks than can be checked
  bool tooManyLiterals = false;  // more literals than can be checked one by one
  bool tooManyHoles = false;     // more holes or kinds of them than are kept
  int levels = 0;                // 0 for text alone
  int cost = 0;                  // the macro cost of its macros
  int chunkCount = 0;
  int literalCount = 0;
  int holeCount = 0;
  int holeKindCount = 0;
  std::array<TChunkUse, kMaxChunks> chunks;
  // The lines of the session literals whose values were written.
  std::array<int, kMaxLiterals> literals;
  std::array<THole, kMaxHoles> holes;
  std::array<THoleKind, kMaxHoleKinds> holeKinds;

  void Clear() {
    relies = 0;
    clearsChunk = false;
    tooManyChunks = false;
    tooManyLiterals = false;
    tooManyHoles = false;
    levels = 0;
    cost = 0;
    chunkCount = 0;
    literalCount = 0;
    holeCount = 0;
    holeKindCount = 0;
  }
  // Adds what other relied on, `deeper` levels further in; its holes lie
  // `holeBase` further on.
  void Add(const TWriteDeps& other, int deeper = 0, size_t holeBase = 0) {
    relies |= other.relies;
    if (other.levels > 0 && other.levels + deeper > levels) levels = other.levels + deeper;
    cost += other.cost;
    clearsChunk = clearsChunk || other.clearsChunk;
    tooManyChunks = tooManyChunks || other.tooManyChunks;
    tooManyLiterals = tooManyLiterals || other.tooManyLiterals;
    tooManyHoles = tooManyHoles || other.tooManyHoles;
    for (int i = 0; i < other.chunkCount; ++i) AddChunk(other.chunks[i]);
    for (int i = 0; i < other.literalCount; ++i) AddLiteral(other.literals[i]);
    for (int i = 0; i < other.holeCount; ++i) {
      const THole& hole = other.holes[i];
      AddHole(hole.offset + holeBase, hole.size, other.holeKinds[hole.kind]);
    }
  }
  // A hole at `offset` of the buffer (holes come in the order they were
  // written).
  void AddHole(size_t offset, uint32_t size, const THoleKind& kind) {
    int index = 0;
    while (index < holeKindCount && !SameHoleKind(holeKinds[index], kind)) ++index;
    if (index == holeKindCount) {
      if (holeKindCount == kMaxHoleKinds) {
        tooManyHoles = true;
        return;
      }
      holeKinds[holeKindCount++] = kind;
    }
    if (holeCount == kMaxHoles) {
      tooManyHoles = true;
      return;
    }
    holes[holeCount++] = {offset, size, static_cast<uint8_t>(index)};
  }
  static bool SameHoleKind(const THoleKind& a, const THoleKind& b) {
    if (a.row != b.row || a.owner != b.owner || a.keptOnExport != b.keptOnExport ||
        a.Name() != b.Name())
      return false;
    for (int i = 0; i <= a.owner && i < TPropertyMemo::kOwners; ++i)
      if (a.classes[i] != b.classes[i]) return false;
    return true;
  }
  void AddLiteral(int line) {
    for (int i = 0; i < literalCount; ++i)
      if (literals[i] == line) return;
    if (literalCount == kMaxLiterals) {
      tooManyLiterals = true;
      return;
    }
    literals[literalCount++] = line;
  }
  void AddChunk(const TChunkUse& use) {
    for (int i = 0; i < chunkCount; ++i)
      if (chunks[i].index == use.index && chunks[i].buffer == use.buffer) return;
    if (chunkCount == kMaxChunks) {
      tooManyChunks = true;
      return;
    }
    chunks[chunkCount++] = use;
  }
};

// A stretch of tokens that was written from memos alone (values, chunks and
// nested values whose tokens were all written so), kept as the bytes it
// wrote, so that while everything it relied on holds the stretch is written
// in one piece.
struct TWriteRun {
  size_t end = 0;         // the token after the run
  bool comments = false;  // the comment switch it was written with
  // The versions it was written or last checked at.
  TListVersions versions;
  // Its holes lie between its bytes (offsets into bytes, no text kept).
  TWriteDeps deps;
  std::string bytes;
  // The session literal lines (name=value) whose values it wrote, so that
  // after the literals changed it still holds while these lines are the
  // first of their names.
  std::vector<std::string> literalLines;
  size_t charged = 0;  // what the token cache counts for it
};

struct TTokenSequence {
  std::string text;  // the text the tokens were cut from
  bool comments = false;
  std::vector<TCachedToken> tokens;
  // One per token; filled by the engine as it resolves the macros.
  mutable std::vector<TMacroMemo> memos;
  // Empty, or one per token: the run that starts there.
  mutable std::vector<std::unique_ptr<TWriteRun>> runs;
  mutable size_t runBytes = 0;
};

class TTokenCache {
 public:
  static constexpr size_t kMaxTextBytes = size_t{64} << 10;
  static constexpr size_t kMaxBytes = size_t{8} << 20;
  static constexpr size_t kMaxEntries = 4096;

  // The tokens of text cut with the comment switch, cut now by parser when
  // the text is not kept yet; nullptr for a text too long to keep. The
  // caller holds the result while it works through it.
  std::shared_ptr<const TTokenSequence> Tokens(std::string_view text, bool comments,
                                               TznSimpleMacroParser& parser);
  // The same with a tokenizer of the store, taken only when the text is cut.
  std::shared_ptr<const TTokenSequence> Tokens(std::string_view text, bool comments);
  void Clear();
  // Counts the bytes of a run kept with a sequence in place of one of
  // `dropped` bytes; false (and nothing counted) when there is no room.
  bool ChargeRun(const TTokenSequence& sequence, size_t bytes, size_t dropped);

  size_t EntryCount() const { return entries_.size(); }
  size_t Bytes() const { return bytes_; }

 private:
  static size_t CostOf(const TTokenSequence& sequence);
  std::shared_ptr<const TTokenSequence> Find(uint64_t hash, std::string_view text, bool comments);
  std::shared_ptr<const TTokenSequence> Keep(uint64_t hash, std::string_view text, bool comments,
                                             TznSimpleMacroParser& parser);
  std::unordered_map<uint64_t, std::shared_ptr<const TTokenSequence>> entries_;
  size_t bytes_ = 0;
};

// Cuts text into the tokens parser returns for it with that comment switch.
std::vector<TCachedToken> CutTokens(std::string_view text, bool comments,
                                    TznSimpleMacroParser& parser);

}  // namespace tralvo
