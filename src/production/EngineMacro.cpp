// The expansion engine's macro side: the resolution order of SendMacro,
// chunks, indirection, event macros and section conditions.
#include <fstream>
#include <memory>

#include "base/TextUtil.h"
#include "core/webpage.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Paths.h"
#include "production/ComponentMacro.h"
#include "production/ConditionText.h"
#include "production/EngineScope.h"
#include "production/MacroParams.h"
#include "production/MacroText.h"
#include "production/WebSend.h"
#include "production/ZnParser.h"
#include "server/webserv.h"

namespace tralvo {

namespace {

bool IsQualified(std::string_view name) {
  return name.find_first_of(".:") != std::string_view::npos;
}

// The session macros, which a static page keeps as they are.
bool IsKeptOnExport(std::string_view name) {
  return name == "RandomSession" || name == "Session";
}

}  // namespace

// ---- Session values -------------------------------------------------------------

std::string TWebOutputApp::SessionLiteral(std::string_view name) const {
  const TWebValueList* literals = SessionLiterals();
  return literals != nullptr ? literals->ValueOf(name) : std::string();
}

bool TWebOutputApp::HasSessionLiteral(std::string_view name) const {
  return SessionLiteralIndex(name) >= 0;
}

int TWebOutputApp::SessionLiteralIndex(std::string_view name) const {
  const TWebValueList* literals = SessionLiterals();
  return literals != nullptr ? literals->IndexOfName(name) : -1;
}

int TWebOutputApp::SessionLiteralIndex(const TNameKey& key) const {
  const TWebValueList* literals = SessionLiterals();
  return literals != nullptr ? literals->IndexOfName(key) : -1;
}

bool TWebOutputApp::IsCheckedName(std::string_view name) const {
  const TKwSession* session = CurrentWebSession();
  return session != nullptr && session->IsChecked(name);
}

std::string TWebOutputApp::EventMacroId(std::string_view name) const {
  return EventMacroId(TNameKey(name));
}

std::string TWebOutputApp::EventMacroId(const TNameKey& key) const {
  const TWebAppEventsList* events = EventMacros();
  if (events == nullptr || events->Empty()) return {};
  const int index = events->IndexOfName(key);
  return index < 0 ? std::string() : UpperCase(events->ValueAt(index));
}

void TWebOutputApp::FireEventMacro(const std::string& name, const std::string& params,
                                   const std::string& eventId) {
  OnEventMacro(this, name, params, eventId);
}

bool TWebOutputApp::HandleMacroKeyword(std::string_view, std::string_view) {
  return false;
}

// ---- SendMacro ------------------------------------------------------------------

TMacroMemo* TWebOutputApp::TakeMacroMemo(std::string_view body) {
  const TPendingMemo pending = pendingMemo_;
  pendingMemo_ = {};
  return pending.body == body.data() && pending.size == body.size() ? pending.memo : nullptr;
}

// IsPlainMacroName, asked once for a token with a memo.
bool TWebOutputApp::IsBareNameToken(std::string_view body, TMacroMemo* memo) const {
  if (memo == nullptr) return IsPlainMacroName(body);
  if (memo->bareName == TMacroMemo::TPlain::plUnknown)
    memo->bareName =
        IsPlainMacroName(body) ? TMacroMemo::TPlain::plPlain : TMacroMemo::TPlain::plMacros;
  return memo->bareName == TMacroMemo::TPlain::plPlain;
}

namespace {

uint64_t VersionOf(const TStringList* list) {
  return list != nullptr ? list->Version() : 0;
}

}  // namespace

TListVersions TWebOutputApp::CurrentListVersions() const {
  return {VersionOf(EventMacros()), VersionOf(Macros()), VersionOf(Chunks()),
          VersionOf(SessionLiterals())};
}

TMacroMemo TWebOutputApp::CurrentMemoVersions() const {
  const TListVersions now = CurrentListVersions();
  TMacroMemo memo;
  memo.events = now.events;
  memo.macros = now.macros;
  memo.chunks = now.chunks;
  memo.literals = now.literals;
  return memo;
}

// A memo of one of the session macros holds only while the page is live:
// on a page in export mode the macro is written as it is, before chunks,
// literals and properties are asked (macros come before that).
bool TWebOutputApp::MemoHoldsForPageMode(const TMacroMemo& memo) const {
  return !memo.keptOnExport || memo.source == TMacroMemo::TSource::msMacro || !PageInExportMode();
}

// A memo of a property after the literals changed (a request merges its
// fields into them): it holds while no literal took the name.
bool TWebOutputApp::PropertyMemoHoldsForLiterals(std::string_view name, TMacroMemo& memo,
                                                 uint64_t literalsVersion) const {
  if (memo.literals == literalsVersion) return true;
  if (SessionLiteralIndex(TNameKey(name)) >= 0) return false;
  memo.literals = literalsVersion;
  return true;
}

// A memo of a session literal after only the literals changed (a request
// merges its fields into them): the lists before them still do not hold the
// name, so the literal of that name is the answer again, wherever it is now.
// False when the literals no longer hold the name.
bool TWebOutputApp::RefreshLiteralMemo(std::string_view name, TMacroMemo& memo,
                                       uint64_t literalsVersion) {
  const TWebValueList* literals = SessionLiterals();
  if (literals == nullptr) return false;
  const int index = literals->IndexOfName(TNameKey(name));
  if (index < 0) return false;
  memo.index = index;
  memo.value = literals->ValueAt(index);
  memo.literals = literalsVersion;
  memo.plain = TMacroMemo::TPlain::plUnknown;
  memo.valueTokens.reset();
  return true;
}

// A bare name resolved before, when every list that decided it is as it
// was: the same lines are found again without looking the name up.
bool TWebOutputApp::SendFromMemo(std::string_view name, TMacroMemo& memo) {
  using TSource = TMacroMemo::TSource;
  if (memo.source == TSource::msNone) return false;
  const TListVersions now = CurrentListVersions();
  if (now.events != memo.events || now.macros != memo.macros) return false;
  if (!MemoHoldsForPageMode(memo)) return false;
  switch (memo.source) {
    case TSource::msMacro:
      pageMacroCost_ += memo.cost;
      SendFoundValue(memo.value, &memo);
      return true;
    case TSource::msChunk:
      if (now.chunks != memo.chunks) return false;
      SendChunkAt(*Chunks(), memo.index, name);
      sendingChunk_.clear();
      return true;
    case TSource::msLiteral:
      if (now.chunks != memo.chunks) return false;
      if (now.literals != memo.literals && !RefreshLiteralMemo(name, memo, now.literals))
        return false;
      SendFoundValue(memo.value, &memo);
      return true;
    case TSource::msProperty: {
      if (now.chunks != memo.chunks || !PropertyMemoHoldsForLiterals(name, memo, now.literals))
        return false;
      TPersistent* owner = RememberedPropertyOwner(name, memo);
      if (owner == nullptr) return false;
      SendPropertyOf(owner, name, memo.property->row);
      return true;
    }
    case TSource::msNone:
      break;
  }
  return false;
}

void TWebOutputApp::SendMacro(std::string_view body) {
  TMacroMemo* memo = TakeMacroMemo(body);
  std::shared_ptr<TMacroMemo> held;
  if (memo == nullptr) {
    held = bodyMemos_.For(body);
    memo = held.get();
  }
  TEngineScope depth(*this, body);
  if (!depth.Entered()) return;

  // A bare name is neither an action call nor split by "|" nor indirect.
  const bool bare = IsBareNameToken(body, memo);
  if (!bare) {
    if (const size_t execute = ExecuteMacroPosition(body); execute != std::string_view::npos) {
      ExecuteComponentMacro(body, execute);
      return;
    }
  }
  const TMacroParamSplit split =
      bare ? TMacroParamSplit{body, {}, false} : SplitMacroParam(body, '|');
  const std::string_view name = split.first;
  const std::string_view params = split.rest;
  if (split.found) {
    if (IsQualified(name)) {
      SendComponentMacro(body);
      return;
    }
    if (HandleMacroKeyword(name, params)) return;
    if (SendComponentMacro(body)) return;
  }
  if (!bare && name.find('^') != std::string_view::npos) {
    SendIndirect(name);
    return;
  }
  if (bare && memo != nullptr && SendFromMemo(name, *memo)) return;
  // One hash of the name serves every list it is looked up in.
  const TNameKey key(name);
  TMacroMemo resolved = CurrentMemoVersions();
  if (const std::string eventId = EventMacroId(key); !eventId.empty()) {
    FireEventMacro(std::string(name), std::string(params), eventId);
    return;
  }
  if (split.found) return;  // an unknown name with parameters says nothing

  std::string_view value;
  bool done = false;
  // Names whose meaning depends on more than these lists are not memoized;
  // the session macros only while the page is live.
  const bool memoizable = bare && memo != nullptr && !SameText(name, "CHUNKID");
  resolved.keptOnExport = IsKeptOnExport(name);
  const bool found = FindMacroValue(key, value, done, resolved);
  if (memoizable && resolved.source != TMacroMemo::TSource::msNone) {
    resolved.bareName = memo->bareName;
    *memo = resolved;
  }
  if (found) {
    SendFoundValue(value);
    return;
  }
  if (done) return;
  TPropertyMemo learnt;
  if (SendPublishedProperty(name, &learnt)) {
    if (memoizable) {
      resolved.source = TMacroMemo::TSource::msProperty;
      resolved.property = std::make_shared<const TPropertyMemo>(learnt);
      resolved.bareName = memo->bareName;
      *memo = std::move(resolved);
    }
    return;
  }
  if (SendComponentMacro(body)) return;
  SendNotRecognized(body, name, params);
}

// Steps of the lookup without parameters that find a value to expand; done
// is set when the step wrote what it found itself.
// The value is a view into a list or the engine state; the caller copies
// it before it runs anything.
bool TWebOutputApp::FindMacroValue(const TNameKey& key, std::string_view& value, bool& done,
                                   TMacroMemo& resolved) {
  using TSource = TMacroMemo::TSource;
  const std::string_view name = key.text;
  if (IsQualified(name)) {
    if (const int index = SessionLiteralIndex(key); index >= 0) {
      value = SessionLiterals()->ValueAt(index);
      return true;
    }
    SendComponentMacro(name);
    done = true;
    return false;
  }
  if (const TWebAppMacrosList* macros = Macros(); macros != nullptr && !macros->Empty()) {
    const int index = macros->IndexOfName(key);
    if (index >= 0) {
      const TMacroDefinition definition = SplitMacroCost(macros->ValueAt(index));
      pageMacroCost_ += definition.cost;
      value = definition.value;
      resolved.source = TSource::msMacro;
      resolved.index = index;
      resolved.value = definition.value;
      resolved.cost = definition.cost;
      return true;
    }
  }
  // Static pages keep the session macros for the live server.
  if (IsKeptOnExport(name) && PageInExportMode()) {
    WriteLiteral("%=" + std::string(name) + "=%");
    done = true;
    return false;
  }
  if (SameText(name, "CHUNKID")) {
    value = sendingChunk_;
    return true;
  }
  if (SendChunk(key, &resolved)) {
    sendingChunk_.clear();
    done = true;
    return false;
  }
  if (const int index = SessionLiteralIndex(key); index >= 0) {
    value = SessionLiterals()->ValueAt(index);
    resolved.source = TSource::msLiteral;
    resolved.index = index;
    resolved.value = value;
    return true;
  }
  if (const TWebListCollection* areas = SessionTextAreas(); areas != nullptr && !areas->Empty()) {
    if (const TWebListCollectionItem* area = areas->Find(name)) {
      if (tracing_) Trace(OnTraceMacro, std::string(name), true);
      WebOutput()->SendList(area->List(), false);
      if (tracing_) Trace(OnTraceMacro, std::string(name), false);
      done = true;
    }
  }
  return false;
}

// The objects asked for a published property, in their order; each is
// found only when it is asked.
TPersistent* TWebOutputApp::PropertyOwner(int slot) {
  switch (slot) {
    case 0:
      return CurrentWebSession();
    case 1: {
      TKwSession* session = CurrentWebSession();
      return session != nullptr ? session->Vars() : nullptr;
    }
    case 2:
      return this;
    case 3:
      return CurrentPage() != nullptr ? &CurrentPage()->PageComponent() : nullptr;
    case 4:
      return RequestServer();
    case 5:
      return WebOutput();
    case 6:
      return HubInfo();
    default:
      return nullptr;
  }
}

// The first object that has the property writes it; learnt, when given,
// gets which one it was.
bool TWebOutputApp::SendPublishedProperty(std::string_view name, TPropertyMemo* learnt) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return false;
  for (int i = 0; i < TPropertyMemo::kOwners; ++i) {
    TPersistent* instance = PropertyOwner(i);
    const ClassInfo* type = instance != nullptr ? &instance->ClassType() : nullptr;
    if (learnt != nullptr) learnt->classes[i] = type;
    const PropertyInfo* row = type != nullptr ? type->FindProperty(name) : nullptr;
    if (row == nullptr) continue;
    if (learnt != nullptr) {
      learnt->owner = i;
      learnt->row = row;
    }
    SendPropertyOf(instance, name, row);
    return true;
  }
  return false;
}

// The object that answered a name remembered as a property, when it still
// does: no text area took the name (areas keep no version, so they are asked
// again as the full lookup would) and the object and those asked before it
// are of the classes they were. nullptr when the name must be looked up.
// The caller has checked the list versions.
TPersistent* TWebOutputApp::RememberedPropertyOwner(std::string_view name, const TMacroMemo& memo) {
  const TPropertyMemo* remembered = memo.property.get();
  if (remembered == nullptr || remembered->row == nullptr) return nullptr;
  return RememberedPropertyOwner(name, remembered->owner, remembered->classes);
}

TPersistent* TWebOutputApp::RememberedPropertyOwner(std::string_view name, int slot,
                                                    const ClassInfo* const* classes) {
  if (slot < 0 || slot >= TPropertyMemo::kOwners || WebOutput() == nullptr) return nullptr;
  const TWebListCollection* areas = SessionTextAreas();
  if (areas != nullptr && !areas->Empty() && areas->Find(name) != nullptr) return nullptr;
  TPersistent* owner = nullptr;
  for (int i = 0; i <= slot; ++i) {
    owner = PropertyOwner(i);
    const ClassInfo* type = owner != nullptr ? &owner->ClassType() : nullptr;
    if (type != classes[i]) return nullptr;
  }
  return owner;
}

void TWebOutputApp::SendPropertyOf(TPersistent* owner, std::string_view name,
                                   const PropertyInfo* row) {
  if (tracing_) Trace(OnTraceMacro, std::string(name), true);
  TWebAppOutput* output = WebOutput();
  std::string text;
  if (row == nullptr || !output->UnansweredPropertyText(*owner, *row, text)) {
    output->SendPropertyText(owner, name);
  } else if (output->Application() == this) {
    // Where the output's Send would end, without its way there (which
    // would open the response in the middle of ExpandString).
    if (!text.empty()) SendText(text);
  } else {
    output->Send(text);
  }
  if (tracing_) Trace(OnTraceMacro, std::string(name), false);
}

void TWebOutputApp::SendNotRecognized(std::string_view body, std::string_view name,
                                      std::string_view params) {
  bool handled = !macroErrorShow_;
  OnMacroNotFound(this, handled, std::string(name), std::string(params));
  if (handled || SameText(AppDefault("MacroNotFound"), "n/a")) return;
  WriteLiteral("***[" + std::string(body) + "] not recognized ***");
}

void TWebOutputApp::SendIndirect(std::string_view name) {
  if (indirectionDepth_ >= kMaxIndirection) return;
  ++indirectionDepth_;
  struct Restore {
    int& depth;
    ~Restore() { --depth; }
  } restore{indirectionDepth_};
  const std::string_view base = name.substr(0, name.find('^'));
  if (HasSessionLiteral(base)) {
    const std::string value = SessionLiteral(base);
    if (!SendChunk(value)) SendMacro(value);
    return;
  }
  std::string value;
  if (const TWebAppMacrosList* macros = Macros();
      macros != nullptr && macros->IndexOfName(base) >= 0)
    value = macros->ValueOf(base);
  if (value.empty()) value = CurrentPageDefault(base);
  if (value.empty() && Defaults() != nullptr) value = Defaults()->ValueOf(base);
  if (!value.empty()) SendMacro(value);
}

// ---- Chunks -----------------------------------------------------------------------

std::string TWebOutputApp::ChunkFileOf(std::string_view reference) {
  const std::string ref(reference);
  if (const TWebAppFilesList* files = Files(); files != nullptr) {
    const int index = files->IndexOfName(ref);
    if (index >= 0) {
      const std::string_view line = files->ValueAt(index);
      return ChunkFileName(std::string(Trim(line.substr(0, line.find(',')))));
    }
  }
  const std::string resolved = ChunkFileName(ref);
  return FileExists(resolved) ? resolved : ref;
}

namespace {

struct TChunkReference {
  std::string file;
  int64_t from = 0;
  int64_t count = -1;
};

int64_t NumberOr(std::string_view text, int64_t fallback) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return fallback;
  try {
    size_t used = 0;
    const long long number = std::stoll(trimmed, &used);
    return used == trimmed.size() ? number : fallback;
  } catch (...) {
    return fallback;
  }
}

TChunkReference ParseChunkReference(std::string_view value) {
  TChunkReference reference;
  const size_t first = value.find(',');
  reference.file = Trim(value.substr(0, first));
  if (first == std::string_view::npos) return reference;
  const std::string_view rest = value.substr(first + 1);
  const size_t second = rest.find(',');
  reference.from = std::max<int64_t>(0, NumberOr(rest.substr(0, second), 0));
  if (second != std::string_view::npos) reference.count = NumberOr(rest.substr(second + 1), -1);
  if (reference.count < -1) reference.count = -1;
  return reference;
}

// Splits at every CR or LF and drops empty lines.
void AddLines(TWebList& lines, std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    const size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > start) lines.Add(std::string(text.substr(start, stop - start)));
    start = stop + 1;
  }
}

}  // namespace

std::unique_ptr<TWebList> TWebOutputApp::ReadChunkBuffer(std::string_view value) {
  const TChunkReference reference = ParseChunkReference(value);
  auto lines = std::make_unique<TWebList>(this, "Chunk");
  std::string name = reference.file;
  if (ExtractFileExt(name).empty()) name += ".HTM";
  const std::string path = NativePath(ChunkFileOf(name));
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    lines->Add("*>MISSING FILE [" + name + "]<*<br>");
    return lines;
  }
  file.seekg(reference.from);
  constexpr size_t kBlock = 16384;
  std::string text;
  std::string block(kBlock, '\0');
  int64_t left = reference.count;
  while (file && left != 0) {
    const size_t want =
        left < 0 ? kBlock
                 : static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kBlock)));
    file.read(block.data(), static_cast<std::streamsize>(want));
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0) break;
    text.append(block.data(), got);
    if (left > 0) left -= static_cast<int64_t>(got);
  }
  AddLines(*lines, text);
  return lines;
}

bool TWebOutputApp::SendChunk(std::string_view name) {
  return SendChunk(TNameKey(name));
}

bool TWebOutputApp::SendChunk(const TNameKey& key, TMacroMemo* resolved) {
  TWebAppChunkList* chunks = Chunks();
  if (chunks == nullptr || chunks->Empty()) return false;
  const int index = chunks->IndexOfName(key);
  if (index < 0) return false;
  if (resolved != nullptr) {
    resolved->source = TMacroMemo::TSource::msChunk;
    resolved->index = index;
  }
  SendChunkAt(*chunks, index, key.text);
  return true;
}

void TWebOutputApp::SendChunkAt(TWebAppChunkList& chunks, int index, std::string_view name) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  sendingChunk_ = std::string(name);
  const bool traced = tracing_ && traceChunks_ && OnTraceChunk;
  if (traced) Trace(OnTraceChunk, sendingChunk_, true);
  TWebList* buffer = chunks.Buffer(index);
  if (buffer == nullptr) {
    // A piece cut from a chunk file has no file of its own: after a flush
    // its file is read again, which gives every piece of it a buffer.
    const std::string reference(chunks.ValueAt(index));
    const std::string chunkName(name);  // the read replaces the list's entries
    if (const size_t bar = reference.find('|');
        bar != std::string::npos && RereadChunkFileOf(reference.substr(bar + 1))) {
      const int again = chunks.IndexOfName(chunkName);
      buffer = again >= 0 ? chunks.Buffer(again) : nullptr;
      index = again;
    }
  }
  if (buffer == nullptr && index >= 0) {
    const std::string value(chunks.ValueAt(index));
    if (BufferStatic()) {
      chunks.SetBuffer(index, ReadChunkBuffer(value));
      buffer = chunks.Buffer(index);
    } else {
      // Without a buffer the file goes out as it is, past the engine.
      const TChunkReference reference = ParseChunkReference(value);
      std::string file = reference.file;
      if (ExtractFileExt(file).empty()) file += ".HTM";
      output->SendFileContents(ChunkFileOf(file), reference.from, reference.count);
    }
  }
  if (buffer != nullptr) {
    if (output->CrLfMode() != TWebCrLfMode::HtmlCrLf || output->ListAsMemo())
      output->SendList(*buffer, false);
    else {
      const std::shared_ptr<const TChunkText> chunk = chunkTexts_.Chunk(*buffer);
      SendTextOf(chunk->Text(), chunk.get());
    }
  }
  if (traced) Trace(OnTraceChunk, std::string(name), false);
}

// ---- Conditions -----------------------------------------------------------------------

bool TWebOutputApp::PermitSection(std::string_view text) {
  if (text.empty()) return true;
  const bool negated = text[0] == '/';
  if (!IsUpdated()) return negated;
  const bool result = EvaluateCondition(negated ? text.substr(1) : text);
  return negated ? !result : result;
}

bool TWebOutputApp::EvaluateCondition(std::string_view text) {
  if (OnPermitSection) {
    bool result = true;
    bool handled = false;
    OnPermitSection(this, std::string(text), result, handled);
    if (handled || !result) return result;
  }
  if (GetWebSession() == nullptr) return false;
  const TCondition condition = ParseCondition(text);
  switch (condition.form) {
    case TConditionForm::cfEquals:
      return SessionLiteral(condition.name) == LookupValue(condition.value);
    case TConditionForm::cfSameText:
      return SameText(SessionLiteral(condition.name), LookupValue(condition.value));
    case TConditionForm::cfMatches:
      return MatchesConditionPattern(SessionLiteral(condition.name), LookupValue(condition.value));
    case TConditionForm::cfName:
      break;
  }
  return ResolveCondition(condition.name);
}

bool TWebOutputApp::ResolveCondition(std::string_view name) {
  TKwSession* session = CurrentWebSession();
  if (StartsText("Checked.", name) || session->Checked()->IndexOfName(name) >= 0)
    return session->IsChecked(name);
  TWebServerCustom* server = RequestServer();
  const bool cookiePrefix = StartsText("Cookie.", name);
  const std::string_view cookie = cookiePrefix ? name.substr(7) : name;
  if (server != nullptr && (cookiePrefix || server->Cookies()->IndexOfName(cookie) >= 0))
    return server->Cookies()->IndexOfName(cookie) >= 0;
  if (cookiePrefix) return false;

  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return false;
  // Only objects that have the property are asked, so that the output's
  // notes about missing properties stay out of the page.
  auto propertyTruth = [&](TPersistent* instance, bool& truth) {
    return instance != nullptr && instance->ClassType().FindProperty(name) != nullptr &&
           output->SendPropertyOf(instance, name, truth);
  };
  bool flag = false;
  if (propertyTruth(session, flag)) return flag;
  if (HasSessionLiteral(name)) {
    WriteExpanded(SessionLiteral(name));
    return true;
  }
  if (propertyTruth(session->Vars(), flag)) return flag;
  if (SendComponentMacro(name)) return true;
  TPersistent* const owners[] = {
      CurrentPage() != nullptr ? &CurrentPage()->PageComponent() : nullptr, this, output, server};
  for (TPersistent* instance : owners)
    if (propertyTruth(instance, flag)) return flag;
  TEngineScope::SendError(*this,
                          "Referenced unknown property/component [" + std::string(name) + "]");
  return false;
}

}  // namespace tralvo
