// The expansion engine's write loop over cached tokens: text and bare
// names whose memos still hold go straight into the output buffer, and a
// stretch of them written once is kept with its token sequence as a run
// (TWriteRun) and later written in one piece while everything it relied on
// holds. Anything else takes the full way through SendToken.
#include <algorithm>
#include <memory>

#include "production/EngineScope.h"
#include "production/MacroText.h"
#include "production/WebSend.h"
#include "production/ZnParser.h"
#include "server/TWebOutputStream.h"

namespace tralvo {

// What the loop over cached tokens may take for granted while it does
// nothing but write: the output takes text into this buffer untraced and
// unfiltered, and the lists that decide bare names are at these versions.
// Only running more of the engine (any token that is not simply written)
// can change any of it.
bool TWebOutputApp::TakeWriteState(TWriteState& state) const {
  state.holds = false;
  if (tracing_ || rawWrites_ || !Accepting() || output_->Application() != this) return false;
  if (OnOtherTag && !otherTags_.Empty()) return false;
  state.buffer = output_->Buffer();
  state.versions = CurrentListVersions();
  state.comments = KwComments();
  state.holds = true;
  return true;
}

// The open stretch of simply written tokens of one walk, for the run kept
// of it.
struct TWebOutputApp::TRunBuilder {
  explicit TRunBuilder(const TTokenSequence& walked) : sequence(walked) {}
  const TTokenSequence& sequence;
  size_t first = 0;  // the stretch's first token
  size_t count = 0;  // its tokens; none while no stretch is open
  size_t startSize = 0;
  TWriteDeps deps;

  void Open(size_t token, size_t bufferSize) {
    first = token;
    count = 0;
    startSize = bufferSize;
    deps.Clear();
  }
};

namespace {

constexpr uint8_t kNameRelies = TWriteDeps::rlEvents | TWriteDeps::rlMacros;

}  // namespace

// A bare macro whose memo still holds, sent as SendMacro would send it. A
// value or chunk without macros is written; one with macros walks its kept
// tokens one level deeper, and when all of them were written from memos it
// counts as written too (sSimple, with deps), else sNested. sNot, with
// nothing done, when the macro needs the full resolution.
TWebOutputApp::TSent TWebOutputApp::SendFromWriteState(TWriteState& state, size_t at,
                                                       std::string_view name, TRunBuilder& build,
                                                       TWriteDeps& deps) {
  using TSource = TMacroMemo::TSource;
  using TPlain = TMacroMemo::TPlain;
  TMacroMemo& memo = build.sequence.memos[at];
  if (memo.bareName != TPlain::plPlain || depthExceeded_ || macroDepth_ >= kMaxMacroDepth)
    return TSent::sNot;
  const TListVersions& now = state.versions;
  if (now.events != memo.events || now.macros != memo.macros) return TSent::sNot;
  if (!MemoHoldsForPageMode(memo)) return TSent::sNot;
  uint8_t relies = kNameRelies;
  switch (memo.source) {
    case TSource::msMacro:
      break;
    case TSource::msLiteral:
      if (now.chunks != memo.chunks) return TSent::sNot;
      if (now.literals != memo.literals) {
        if (!RefreshLiteralMemo(name, memo, now.literals)) return TSent::sNot;
        memo.plain = IsPlainText(memo.value, state.comments) ? TPlain::plPlain : TPlain::plMacros;
        memo.plainComments = state.comments;
      }
      relies |= TWriteDeps::rlChunks | TWriteDeps::rlLiterals;
      break;
    case TSource::msChunk:
      if (now.chunks != memo.chunks) return TSent::sNot;
      return SendChunkFromWriteState(state, at, name, build, deps);
    case TSource::msProperty:
      if (now.chunks != memo.chunks || !PropertyMemoHoldsForLiterals(name, memo, now.literals))
        return TSent::sNot;
      return SendPropertyFromWriteState(state, at, name, build, deps);
    case TSource::msNone:
      return TSent::sNot;
  }
  if (memo.plain == TPlain::plUnknown || memo.plainComments != state.comments) return TSent::sNot;
  deps.relies = relies;
  deps.levels = 1;
  deps.cost = memo.cost;
  if (memo.source == TSource::msLiteral) deps.AddLiteral(memo.index);
  if (memo.plain == TPlain::plPlain) {
    pageMacroCost_ += memo.cost;
    state.buffer->Write(memo.value);
    return TSent::sSimple;
  }
  // The kept tokens hold their own copy of the value, so running its macros
  // may change the list that holds it.
  std::shared_ptr<const TTokenSequence> tokens = memo.valueTokens.lock();
  if (tokens == nullptr || tokens->comments != state.comments) {
    tokens = tokenCache_.Tokens(memo.value, state.comments);
    if (tokens == nullptr) return TSent::sNot;
    memo.valueTokens = tokens;
  }
  BeforeNested(state, at, build, memo);
  TEngineScope depth(*this, name);
  pageMacroCost_ += memo.cost;
  TWriteDeps inner;
  const bool simple = SendCachedTokens(tokens->text, *tokens, state, &inner);
  return AfterNested(simple, state, build, memo, inner, deps);
}

namespace {

bool SameVersions(const TListVersions& a, const TListVersions& b) {
  return a.events == b.events && a.macros == b.macros && a.chunks == b.chunks &&
         a.literals == b.literals;
}

}  // namespace

// After something outside the engine ran (a property's reader): whether
// the write state still holds as it was taken.
bool TWebOutputApp::WriteStateStillHolds(const TWriteState& state) const {
  if (tracing_ || rawWrites_ || !Accepting() || output_->Application() != this) return false;
  if (output_->Buffer() != state.buffer || KwComments() != state.comments) return false;
  if (OnOtherTag && !otherTags_.Empty()) return false;
  return SameVersions(CurrentListVersions(), state.versions);
}

// A property remembered by its memo. A string property whose text holds no
// macro is written like a plain value and leaves a hole in a kept stretch,
// where its text is read again on every use; any other goes the output's
// way and ends the stretch before it.
TWebOutputApp::TSent TWebOutputApp::SendPropertyFromWriteState(TWriteState& state, size_t at,
                                                               std::string_view name,
                                                               TRunBuilder& build,
                                                               TWriteDeps& deps) {
  TMacroMemo& memo = build.sequence.memos[at];
  TPersistent* owner = RememberedPropertyOwner(name, memo);
  if (owner == nullptr) return TSent::sNot;
  const TPropertyMemo& property = *memo.property;
  TEngineScope depth(*this, name);
  std::string text;
  if (property.row->readText && name.size() <= TWriteDeps::kMaxHoleName &&
      output_->UnansweredPropertyText(*owner, *property.row, text)) {
    // The property's reader may have run anything.
    const bool holds = WriteStateStillHolds(state);
    if (holds && IsPlainText(text, state.comments)) {
      TWriteDeps::THoleKind kind;
      std::copy(name.begin(), name.end(), kind.name);
      kind.nameSize = static_cast<uint8_t>(name.size());
      kind.keptOnExport = memo.keptOnExport;
      kind.owner = property.owner;
      std::copy(std::begin(property.classes), std::end(property.classes), kind.classes);
      kind.row = property.row;
      deps.relies = kNameRelies | TWriteDeps::rlChunks | TWriteDeps::rlLiterals;
      deps.levels = 1;
      deps.AddHole(state.buffer->Size(), static_cast<uint32_t>(text.size()), kind);
      state.buffer->Write(text);
      return TSent::sSimple;
    }
    // The stretch's bytes are the buffer's last ones only while it holds.
    if (holds)
      KeepRun(build, state, at);
    else
      build.count = 0;
    state.holds = false;
    if (output_->Application() == this) {
      if (!text.empty()) SendText(text);
    } else {
      output_->Send(text);
    }
    return TSent::sNested;
  }
  KeepRun(build, state, at);
  // Handlers of the output may run while the property is written.
  state.holds = false;
  SendPropertyOf(owner, name, property.row);
  return TSent::sNested;
}

// Writes a kept run, reading the properties of its holes again. False, with
// the buffer as it was before and the write state given up, when a hole
// cannot be filled as it was when the run was kept: its property would be
// found elsewhere now, its text holds a macro, or reading it changed what
// the run relies on.
bool TWebOutputApp::WriteRun(TWriteState& state, const TWriteRun& run) {
  const TWriteDeps& deps = run.deps;
  TWebOutputStream* buffer = state.buffer;
  if (deps.holeCount == 0) {
    buffer->Write(run.bytes);
    return true;
  }
  if (output_->OnSendProperty) return false;
  TPersistent* owners[TWriteDeps::kMaxHoleKinds];
  for (int k = 0; k < deps.holeKindCount; ++k) {
    const TWriteDeps::THoleKind& kind = deps.holeKinds[k];
    if (kind.keptOnExport && PageInExportMode()) return false;
    owners[k] = RememberedPropertyOwner(kind.Name(), kind.owner, kind.classes);
    if (owners[k] == nullptr) return false;
  }
  const std::string_view bytes = run.bytes;
  const size_t start = buffer->Size();
  size_t from = 0;
  std::string text;
  for (int i = 0; i < deps.holeCount; ++i) {
    const TWriteDeps::THole& hole = deps.holes[i];
    buffer->Write(bytes.substr(from, hole.offset - from));
    const TWriteDeps::THoleKind& kind = deps.holeKinds[hole.kind];
    text.clear();
    if (!output_->UnansweredPropertyText(*owners[hole.kind], *kind.row, text) ||
        !WriteStateStillHolds(state) || !IsPlainText(text, state.comments)) {
      if (output_->Buffer() == buffer) buffer->Erase(start, buffer->Size() - start);
      state.holds = false;
      return false;
    }
    buffer->Write(text);
    from = hole.offset + hole.size;
  }
  buffer->Write(bytes.substr(from));
  return true;
}

// SendChunkAt of a chunk with a buffer, for SendFromWriteState; sNot when
// the chunk must be read or goes out as a list.
TWebOutputApp::TSent TWebOutputApp::SendChunkFromWriteState(TWriteState& state, size_t at,
                                                            std::string_view name,
                                                            TRunBuilder& build, TWriteDeps& deps) {
  TMacroMemo& memo = build.sequence.memos[at];
  TWebAppChunkList* chunks = Chunks();
  TWebList* buffer = chunks != nullptr ? chunks->Buffer(memo.index) : nullptr;
  if (buffer == nullptr) return TSent::sNot;
  if (output_->CrLfMode() != TWebCrLfMode::HtmlCrLf || output_->ListAsMemo()) return TSent::sNot;
  const std::shared_ptr<const TChunkText> chunk = chunkTexts_.Chunk(*buffer);
  deps.relies = kNameRelies | TWriteDeps::rlChunks;
  deps.levels = 1;
  deps.clearsChunk = true;
  deps.AddChunk({memo.index, buffer, buffer->Version()});
  if (chunk->IsPlain(state.comments)) {
    // Nothing runs while it is written, so the name of the chunk being sent
    // only ends cleared.
    state.buffer->Write(chunk->Text());
    sendingChunk_.clear();
    return TSent::sSimple;
  }
  std::shared_ptr<const TTokenSequence> tokens = chunk->KeptTokens(state.comments);
  if (tokens == nullptr) {
    tokens = tokenCache_.Tokens(chunk->Text(), state.comments);
    if (tokens != nullptr) chunk->KeepTokens(tokens);
  }
  BeforeNested(state, at, build, memo);
  TEngineScope depth(*this, name);
  sendingChunk_.assign(name);
  bool simple = false;
  TWriteDeps inner;
  if (tokens != nullptr) {
    simple = SendCachedTokens(chunk->Text(), *tokens, state, &inner);
  } else {
    state.holds = false;
    SendTokens(chunk->Text(), chunk.get());
  }
  sendingChunk_.clear();
  return AfterNested(simple, state, build, memo, inner, deps);
}

// A nested walk whose tokens were not all written from memos last time ends
// the open stretch before it; otherwise the stretch goes on through it.
void TWebOutputApp::BeforeNested(const TWriteState& state, size_t at, TRunBuilder& build,
                                 const TMacroMemo& memo) {
  if (!memo.opaque || build.count == 0) return;
  KeepRun(build, state, at);
  build.Open(at, state.buffer->Size());
}

// After a nested walk: when all its tokens were written from memos, the
// macro counts as written (its deps are the walk's, one level deeper);
// otherwise the open stretch, which its writes now follow, is dropped, and
// the next walk ends the stretch before it.
TWebOutputApp::TSent TWebOutputApp::AfterNested(bool simple, const TWriteState& state,
                                                TRunBuilder& build, TMacroMemo& memo,
                                                const TWriteDeps& inner, TWriteDeps& deps) {
  if (simple && state.holds) {
    memo.opaque = false;
    deps.Add(inner, 1);
    return TSent::sSimple;
  }
  memo.opaque = true;
  build.count = 0;
  return TSent::sNested;
}

// After the session literals changed: whether every literal line a run
// wrote a value of is still the first line of its name, as it was. Where
// the lines are now is noted in the run, for a stretch that takes it in.
bool TWebOutputApp::LiteralsStillHold(TWriteRun& run) const {
  TWriteDeps& deps = run.deps;
  if (deps.tooManyLiterals || run.literalLines.size() != static_cast<size_t>(deps.literalCount))
    return false;
  const TWebValueList* literals = SessionLiterals();
  if (literals == nullptr) return false;
  // A property written into a hole gives way to a literal of its name.
  for (int k = 0; k < deps.holeKindCount; ++k)
    if (literals->IndexOfName(TNameKey(deps.holeKinds[k].Name())) >= 0) return false;
  int found[TWriteDeps::kMaxLiterals];
  for (int i = 0; i < deps.literalCount; ++i) {
    const std::string& line = run.literalLines[static_cast<size_t>(i)];
    found[i] = literals->IndexOfName(TNameKey(line));
    if (found[i] < 0 || (*literals)[found[i]] != line) return false;
  }
  std::copy(found, found + deps.literalCount, deps.literals.begin());
  return true;
}

// Whether a kept run may be written in place of its tokens now.
bool TWebOutputApp::RunHolds(const TWriteState& state, TWriteRun& run) const {
  const TWriteDeps& deps = run.deps;
  if (run.comments != state.comments) return false;
  if (deps.levels > 0 && (depthExceeded_ || macroDepth_ + deps.levels > kMaxMacroDepth))
    return false;
  const TListVersions& now = state.versions;
  TListVersions& then = run.versions;
  if ((deps.relies & TWriteDeps::rlEvents) && now.events != then.events) return false;
  if ((deps.relies & TWriteDeps::rlMacros) && now.macros != then.macros) return false;
  if ((deps.relies & TWriteDeps::rlChunks) && now.chunks != then.chunks) return false;
  if ((deps.relies & TWriteDeps::rlLiterals) && now.literals != then.literals) {
    if (!LiteralsStillHold(run)) return false;
    then.literals = now.literals;
  }
  if (deps.chunkCount == 0) return true;
  // A chunk's buffer is replaced or edited without a new version of the
  // chunk list.
  if (output_->CrLfMode() != TWebCrLfMode::HtmlCrLf || output_->ListAsMemo()) return false;
  const TWebAppChunkList* chunks = Chunks();
  for (int i = 0; i < deps.chunkCount; ++i) {
    const TWriteDeps::TChunkUse& use = deps.chunks[i];
    const TWebList* buffer = chunks->Buffer(use.index);
    if (buffer != use.buffer || buffer->Version() != use.version) return false;
  }
  return true;
}

// Ends the open stretch before token `end`, keeping it as a run when it is
// worth one. Only while the write state holds: the stretch's bytes are the
// last ones in the buffer.
void TWebOutputApp::KeepRun(TRunBuilder& build, const TWriteState& state, size_t end) {
  const size_t count = build.count;
  build.count = 0;
  if ((count < 2 && build.deps.levels < 2) || build.deps.tooManyChunks || build.deps.tooManyHoles)
    return;
  const std::string& written = state.buffer->Text();
  if (written.size() < build.startSize) return;
  const size_t size = written.size() - build.startSize;
  if (size > kMaxRunBytes) return;
  // Holes lie in the stretch one after the other.
  for (size_t i = 0, end = build.startSize; i < static_cast<size_t>(build.deps.holeCount); ++i) {
    const TWriteDeps::THole& hole = build.deps.holes[i];
    if (hole.offset < end || hole.offset + hole.size > written.size()) return;
    end = hole.offset + hole.size;
  }
  const TTokenSequence& sequence = build.sequence;
  if (sequence.runs.empty()) {
    const size_t slots = sequence.tokens.size() * sizeof(std::unique_ptr<TWriteRun>);
    if (!tokenCache_.ChargeRun(sequence, slots, 0)) return;
    sequence.runs.resize(sequence.tokens.size());
  }
  std::unique_ptr<TWriteRun>& slot = sequence.runs[build.first];
  const TWebValueList* literals = build.deps.literalCount > 0 ? SessionLiterals() : nullptr;
  size_t charge = size + sizeof(TWriteRun);
  if (literals != nullptr && !build.deps.tooManyLiterals) {
    for (int i = 0; i < build.deps.literalCount; ++i) {
      const int line = build.deps.literals[i];
      if (line < 0 || line >= literals->Count()) return;
      charge += (*literals)[line].size() + sizeof(std::string);
    }
  }
  if (!tokenCache_.ChargeRun(sequence, charge, slot != nullptr ? slot->charged : 0)) return;
  auto run = std::make_unique<TWriteRun>();
  run->charged = charge;
  run->end = end;
  run->comments = state.comments;
  run->versions = state.versions;
  run->deps = build.deps;
  if (literals != nullptr && !build.deps.tooManyLiterals) {
    // The write state holds, so the lines are those the values came from.
    run->literalLines.reserve(static_cast<size_t>(build.deps.literalCount));
    for (int i = 0; i < build.deps.literalCount; ++i)
      run->literalLines.push_back((*literals)[build.deps.literals[i]]);
  }
  build.deps.Clear();
  // The texts in the holes are read again on every use, so they are not
  // kept (a random suffix stays nowhere).
  size_t from = build.startSize;
  for (int i = 0; i < run->deps.holeCount; ++i) {
    TWriteDeps::THole& hole = run->deps.holes[i];
    run->bytes.append(written, from, hole.offset - from);
    from = hole.offset + hole.size;
    hole.offset = run->bytes.size();
    hole.size = 0;
  }
  run->bytes.append(written, from, build.startSize + size - from);
  slot = std::move(run);
}

// The loop of SendTokens over tokens cut before. Text and macros answered
// by their memos go straight into the buffer while the write state holds,
// and a stretch of them written once is kept as a run and later written in
// one piece; any other token takes the full way through SendToken. The
// state is shared with the walks of nested values. True when every token
// was written from memos (walked, when given, gets what that relied on).
bool TWebOutputApp::SendCachedTokens(std::string_view text, const TTokenSequence& sequence,
                                     TWriteState& state, TWriteDeps* walked) {
  // No memo may outlive its token, also when a macro throws.
  struct ClearPending {
    TPendingMemo& pending;
    ~ClearPending() { pending = {}; }
  } clearPending{pendingMemo_};
  const std::vector<TCachedToken>& tokens = sequence.tokens;
  const TCachedToken* last = nullptr;
  bool afterEmptyToken = false;
  bool simple = true;
  size_t next = 0;
  TRunBuilder build(sequence);
  TWriteDeps tokenDeps;
  TWriteDeps walkDeps;  // of every token, while all are written from memos
  // A run that could not be written as kept: its first token goes the
  // long way.
  size_t skipRunAt = tokens.size();
  while (state.holds || Accepting()) {
    if (next == tokens.size()) {
      if (build.count > 0) KeepRun(build, state, next);
      if (simple && walked != nullptr) walked->Add(walkDeps);
      return simple;
    }
    const size_t at = next++;
    last = &tokens[at];
    const std::string_view token(text.data() + last->begin, last->size);
    if (afterEmptyToken && token == "\r\n") {
      afterEmptyToken = false;
      continue;
    }
    afterEmptyToken = token.empty();
    if (state.holds || TakeWriteState(state)) {
      if (build.count == 0) {
        // A run's tokens are all written and none is empty, so none of them
        // is skipped after an empty one.
        if (!sequence.runs.empty() && at != skipRunAt) {
          TWriteRun* run = sequence.runs[at].get();
          if (run != nullptr && RunHolds(state, *run)) {
            const size_t base = state.buffer->Size();
            if (!WriteRun(state, *run)) {
              skipRunAt = at;
              next = at;
              continue;
            }
            pageMacroCost_ += run->deps.cost;
            if (run->deps.clearsChunk) sendingChunk_.clear();
            if (simple && walked != nullptr) walkDeps.Add(run->deps, 0, base);
            next = run->end;
            continue;
          }
        }
        build.Open(at, state.buffer->Size());
      }
      TSent sent = TSent::sNot;
      tokenDeps.Clear();
      if (!token.empty()) {
        switch (last->kind) {
          case TznTokenKind::tkText:
            state.buffer->Write(token);
            sent = TSent::sSimple;
            break;
          case TznTokenKind::tkComment:
            sent = TSent::sSimple;
            break;
          case TznTokenKind::tkMacro:
            sent = SendFromWriteState(state, at, token, build, tokenDeps);
            break;
          default:
            break;
        }
      }
      if (sent == TSent::sSimple) {
        ++build.count;
        build.deps.Add(tokenDeps);
        if (simple && walked != nullptr) walkDeps.Add(tokenDeps);
        continue;
      }
      simple = false;
      if (sent == TSent::sNested) continue;
      KeepRun(build, state, at);
      state.holds = false;
    }
    simple = false;
    if (last->kind == TznTokenKind::tkMacro)
      pendingMemo_ = {token.data(), token.size(), &sequence.memos[at]};
    const bool goOn = SendToken(last->kind, token, last->errorPosition);
    pendingMemo_ = {};
    if (!goOn) return false;
  }
  if (last != nullptr && last->depth > 0)
    WriteLiteral(KwHtmlOpenErrorText(last->errorPosition, sendingChunk_, last->depth,
                                     text.substr(last->begin, last->size)));
  return false;
}

}  // namespace tralvo
