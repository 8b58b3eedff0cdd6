// TWebOutputApp: the layer of the application object that produces one
// page for one request, and the expansion engine every byte of that page
// passes through. Start here for the request cycle.
//
// The request cycle (Execute -> DoExecute) makes at most 40 attempts for
// one request: a macro that jumps to another page aborts the attempt and the
// next one starts from the new page id; the 40th is reported instead of
// followed. Each attempt checks the surfer's address and browser, finds the
// page, authenticates it and writes its sections; the session is saved and
// released after every attempt, the output closed once at the end.
//
// The engine (SendText and friends) cuts a template into literal text,
// macros and controlled HTML tags (production/ZnParser.h, tokenizers from
// the pool of production/ZnParserPool.h). Literal text goes straight into
// the output's buffer; a macro is resolved in this order: action calls,
// component references, the keyword tables (HandleMacroKeyword, filled by
// the macro library), indirection, event macros, session literals, the
// application's macros, chunks, text areas, published properties; an
// unknown macro writes nothing or, with MacroErrorShow, a note. Nesting is
// limited to 40 macros and 5 indirections, so self-referencing macros and
// chunks end with an error text instead of a stack overflow.
//
// The object links itself to its TWebAppOutput as the output's hooks, so
// that every SendRaw of the output is expanded here.
//
// Failures: an exception in a page production is offered to OnError and
// otherwise logged into the page; nothing raised by a page leaves Execute.
// Main thread only; the engine state is per request and unlocked.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Event.h"
#include "base/Value.h"
#include "core/WebList.h"
#include "production/BodyMemos.h"
#include "production/ChunkTextCache.h"
#include "production/TokenCache.h"
#include "server/htmlsend.h"
#include "sessions/websess.h"

namespace tralvo {

class TKwSession;
class TWebServer;
class TWebActionNoSaveState;
class TWebBasicPage;
class TStringList;

// When the response is marked as expired.
enum class TExpireMode { expIgnore, expOnCheckBox, expOnControlledHTML, expAlways };
// Template languages of other products whose tags go to OnOtherTag.
enum class TOtherTag { otColdFusion, otVermeer };
using TOtherTags = SetOf<TOtherTag>;

template <>
const EnumInfo& EnumInfoOf<TExpireMode>();
template <>
const EnumInfo& EnumInfoOf<TOtherTag>();

class TWebOutputApp : public TWebSessionApp, public TWebAppOutputHooks {
 public:
  static constexpr int kMaxPageJumps = 40;
  static constexpr int kMaxMacroDepth = 40;
  static constexpr int kMaxIndirection = 5;
  static constexpr size_t kMaxOneLineSection = 255;

  explicit TWebOutputApp(TComponent* owner);
  ~TWebOutputApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- Published settings -----------------------------------------------

  // The response writer; found among the owner's components when not set.
  TWebAppOutput* WebOutput() const;
  void SetWebOutput(TWebAppOutput* output);
  // The request reader; the writer's when not set. Setting it sets the
  // writer's too.
  TWebServer* WebServer() const;
  void SetWebServer(TWebServer* server);

  TExpireMode ExpireMode() const { return expireMode_; }
  void SetExpireMode(TExpireMode mode) { expireMode_ = mode; }
  bool CheckSurferIP() const { return checkSurferIp_; }
  void SetCheckSurferIP(bool on) { checkSurferIp_ = on; }
  bool CheckBrowser() const { return checkBrowser_; }
  void SetCheckBrowser(bool on) { checkBrowser_ = on; }
  bool MacroErrorShow() const { return macroErrorShow_; }
  void SetMacroErrorShow(bool on) { macroErrorShow_ = on; }
  TOtherTags OtherTags() const { return otherTags_; }
  void SetOtherTags(TOtherTags tags) { otherTags_ = tags; }
  // Macro bodies keep their layout (no CompactMacroText).
  bool HtmlUnchanged() const { return htmlUnchanged_; }
  void SetHtmlUnchanged(bool on) { htmlUnchanged_ = on; }

  // Counters of this process (not stored).
  int PageCount() const { return pageCount_; }
  void SetPageCount(int count) { pageCount_ = count; }
  int PageCost() const { return pageCost_; }
  void SetPageCost(int cost) { pageCost_ = cost; }
  int MacroCost() const { return macroCost_; }
  void SetMacroCost(int cost) { macroCost_ = cost; }
  // The macro cost of the page being produced.
  int PageMacroCost() const { return pageMacroCost_; }
  void AddPageMacroCost(int cost) { pageMacroCost_ += cost; }

  // Index of the section being produced.
  int PageSection() const { return pageSection_; }
  // Milliseconds since the request started; sets the lap mark.
  int TimeSoFar();
  // Milliseconds since the lap mark; sets the lap mark.
  int TimeElapsed();
  // CRLF "<!-- trace on -->" CRLF, and tracing goes on.
  std::string TraceOn();
  // While tracing: CRLF "<!-- trace off -->" CRLF, and tracing goes off;
  // else empty.
  std::string TraceOff();
  bool Tracing() const { return tracing_; }
  bool TracesComponents() const override { return tracing_ && traceMacros_; }

  // True while a request is being produced.
  bool Producing() const { return producing_; }

  // ---- Events -----------------------------------------------------------

  // (Sender, var Continue) before a page is produced and when no page can
  // be found. (OnExecute (Sender) stays the component's own event.)
  Event<TComponent*, bool&> OnAppExecute;
  Event<TComponent*, bool&> OnBadIP;
  Event<TComponent*, bool&> OnBadBrowser;
  // (Sender, Username, Password, Method, Realm, var ok)
  Event<TComponent*, const std::string&, const std::string&, const std::string&, const std::string&,
        bool&>
      OnAuthenticate;
  Event<TComponent*> OnExecDone;
  Event<TComponent*> PageProduced;
  // (Sender, E, var Handled, var ReDoPage)
  Event<TComponent*, const std::exception&, bool&, bool&> OnError;
  // Sender is the action.
  Event<TComponent*> BeforeWebAction;
  Event<TComponent*> AfterWebAction;
  // (Sender, Text, var Result, var Handled)
  Event<TComponent*, const std::string&, bool&, bool&> OnPermitSection;
  // (Sender, aMacro, aParams, aID)
  Event<TComponent*, const std::string&, const std::string&, const std::string&> OnEventMacro;
  // (Sender, var Handled, aMacro, aParams)
  Event<TComponent*, bool&, const std::string&, const std::string&> OnMacroNotFound;
  // (Sender, var Text) for each controlled HTML tag.
  Event<TComponent*, std::string&> OnHTMLControl;
  // (Sender, Value, var bSend, Kind)
  Event<TComponent*, const std::string&, bool&, TOtherTag> OnOtherTag;
  // (Sender, Text, Before)
  Event<TComponent*, const std::string&, bool> OnTracePChar;
  Event<TComponent*, const std::string&, bool> OnTraceMacro;
  Event<TComponent*, const std::string&, bool> OnTraceChunk;
  Event<TComponent*, const std::string&, bool> OnTraceComponent;

  // ---- Request cycle ----------------------------------------------------

  // The attempt loop of one request (see the file comment). Never throws.
  void DoExecute() override;
  // Produces the current page once. Aborts (page jumps) pass through.
  virtual void ProducePage();
  // Writes the current page's sections.
  virtual void ProduceSections();
  // True when the page may be served; otherwise the response is the
  // output's challenge.
  virtual bool Authenticate();
  // Offers the exception to OnError, logs it into the page unless handled;
  // returns ReDoPage.
  bool HandleError(const std::exception& error);
  // Once per page: marks the response as expired.
  void ExpirePage();
  bool PageExpired() const { return pageExpired_; }

  // While a request is produced, errors go into the page (SendError)
  // instead of the Errors list.
  void AddError(const std::string& text) override;
  // page id [" [" Command "]"] [" #" session] " " text, with TheAppID + "."
  // in front when it differs from the component's name.
  void SetStatus(std::string_view text);
  // The request's command; the application default ShutDown (ignoring
  // case) terminates the desktop application.
  void SetCommand(const std::string& value);

  bool DoUpdate() override;
  // The new session's BrowserID is the browser's hash.
  void NewSessionHook() override;

  // One Set-Cookie line in the response's headers. `expires` 0 or in the
  // past writes no expiry.
  void AddCookieHeader(std::string_view name, std::string_view value, bool secure,
                       std::string_view domain, DateTime expires, std::string_view path);

  // ---- Browser information (filled by the browser detection layer) ------

  // The user-agent hash of the request's browser; empty without browser
  // information.
  virtual std::string BrowserHash();
  // Shows a status text on the browser information; nothing without one.
  virtual void SetBrowserStatus(std::string_view text);
  // The browser wants "#pragma: no-cache" beside an Expires line.
  virtual bool BrowserWantsPragmaNoCache();

  // ---- Expansion engine -------------------------------------------------

  // Runs a text through the engine into the output (the output's write hook).
  void SendText(std::string_view text) override;
  // Expands one macro body.
  virtual void SendMacro(std::string_view body);
  // Writes the named chunk through the engine; false when there is no such
  // chunk.
  bool SendChunk(std::string_view name);
  // Component and reference-kind macros; true when handled.
  virtual bool SendComponentMacro(std::string_view body);
  // The keyword tables of the macro library; true when name is a keyword.
  // Each layer tries its parent's table first. None here.
  virtual bool HandleMacroKeyword(std::string_view name, std::string_view params);
  // Fires OnEventMacro.
  void FireEventMacro(const std::string& name, const std::string& params,
                      const std::string& eventId);
  // The event id of an event macro (its EventMacros value, upper case);
  // empty when name is none.
  std::string EventMacroId(std::string_view name) const;
  // The text expanded into a string; a text without "%=" unchanged.
  std::string ExpandString(std::string_view text) override;
  bool EvaluateCondition(std::string_view text);
  // Empty permits; "/" negates. Without a loaded configuration only the
  // "/" decides.
  bool PermitSection(std::string_view text);
  // Runs the action named before ".execute" (at executePosition).
  void ExecuteComponentMacro(std::string_view body, size_t executePosition);
  // Removes layout from a macro body unless HtmlUnchanged.
  void CompactMacroText(std::string& text) const;

  // The chunk being sent (the macro CHUNKID).
  std::string CurrentChunkId() const override { return sendingChunk_; }
  int MacroDepth() const { return macroDepth_; }
  int IndirectionDepth() const { return indirectionDepth_; }
  // The last SELECT tag's name and MULTIPLE flag.
  const std::string& SelectName() const { return selectName_; }
  bool SelectMultiple() const { return selectMultiple_; }

  // ---- Output hooks -----------------------------------------------------

  void ClearSummary() override;
  void OutputOpenHook() override;
  void PageEpilogue() override;
  std::string RestartURL() override;
  std::optional<uint32_t> PageElapsedMs() override;
  void TerminateApplication() override;

 protected:
  TWebServerCustom* RequestServer() const override;
  TWebBasicOutput* ResponseOutput() const override;

  // The component that a component macro names (actions of the hub
  // information, the owner's components, open panel forms); nullptr when
  // none.
  virtual TComponent* FindMacroComponent(std::string_view name) const;
  // A data module or an open form of that name (the DataModule and Form
  // reference kinds); nullptr when none.
  virtual TComponent* FindDataModule(std::string_view name) const;
  virtual TComponent* FindOpenForm(std::string_view name) const;
  // The page as its class; nullptr for another page class or none.
  TWebBasicPage* CurrentBasicPage() const;

 private:
  friend class TEngineScope;

  int PublishedTimeSoFar() const { return const_cast<TWebOutputApp*>(this)->TimeSoFar(); }
  int PublishedTimeElapsed() const { return const_cast<TWebOutputApp*>(this)->TimeElapsed(); }
  std::string PublishedTraceOn() const { return const_cast<TWebOutputApp*>(this)->TraceOn(); }
  std::string PublishedTraceOff() const { return const_cast<TWebOutputApp*>(this)->TraceOff(); }
  void LinkOutput();

  // Request cycle pieces (RequestCycle.cpp).
  void RunAttempts();
  void ReportPageJumps(const std::string& startPageId);
  bool CheckSurferAddress();
  bool CheckSurferBrowser();
  bool CheckPageSelected();
  void CountPage(uint32_t startTick);
  void ProduceSection(int number, std::string chunk, std::string condition, bool oneLine);
  void FinishRequest();

  // Engine pieces (Engine*.cpp).
  // SendText, with what the chunk text cache knows of the text when it is
  // a joined chunk.
  void SendTextOf(std::string_view text, const TChunkText* chunk);
  void SendTokens(std::string_view text, const TChunkText* chunk = nullptr);
  // What SendCachedTokens may take for granted while it only writes.
  struct TWriteState {
    bool holds = false;
    TWebOutputStream* buffer = nullptr;
    TListVersions versions;
    bool comments = false;
  };
  bool SendCachedTokens(std::string_view text, const TTokenSequence& sequence, TWriteState& state,
                        TWriteDeps* walked);
  bool TakeWriteState(TWriteState& state) const;
  // How SendFromWriteState sent a macro.
  enum class TSent { sNot, sSimple, sNested };
  struct TRunBuilder;
  static constexpr size_t kMaxRunBytes = size_t{16} << 10;
  TSent SendFromWriteState(TWriteState& state, size_t at, std::string_view name, TRunBuilder& build,
                           TWriteDeps& deps);
  TSent SendChunkFromWriteState(TWriteState& state, size_t at, std::string_view name,
                                TRunBuilder& build, TWriteDeps& deps);
  TSent SendPropertyFromWriteState(TWriteState& state, size_t at, std::string_view name,
                                   TRunBuilder& build, TWriteDeps& deps);
  bool WriteStateStillHolds(const TWriteState& state) const;
  bool WriteRun(TWriteState& state, const TWriteRun& run);
  void BeforeNested(const TWriteState& state, size_t at, TRunBuilder& build,
                    const TMacroMemo& memo);
  TSent AfterNested(bool simple, const TWriteState& state, TRunBuilder& build, TMacroMemo& memo,
                    const TWriteDeps& inner, TWriteDeps& deps);
  bool RunHolds(const TWriteState& state, TWriteRun& run) const;
  bool LiteralsStillHold(TWriteRun& run) const;
  void KeepRun(TRunBuilder& build, const TWriteState& state, size_t end);
  // One token of SendTokens; false when the rest of the text is dropped.
  bool SendToken(TznTokenKind kind, std::string_view token, size_t errorPosition);
  void SendMacroBody(std::string_view body);
  bool SendMacroWithParams(std::string_view body, std::string_view name, std::string_view params);
  void SendIndirect(std::string_view name);
  bool FindMacroValue(const TNameKey& key, std::string_view& value, bool& done,
                      TMacroMemo& resolved);
  bool SendChunk(const TNameKey& key, TMacroMemo* resolved = nullptr);
  void SendChunkAt(TWebAppChunkList& chunks, int index, std::string_view name);
  TMacroMemo* TakeMacroMemo(std::string_view body);
  bool IsBareNameToken(std::string_view body, TMacroMemo* memo) const;
  TMacroMemo CurrentMemoVersions() const;
  TListVersions CurrentListVersions() const;
  bool SendFromMemo(std::string_view name, TMacroMemo& memo);
  bool MemoHoldsForPageMode(const TMacroMemo& memo) const;
  bool PropertyMemoHoldsForLiterals(std::string_view name, TMacroMemo& memo,
                                    uint64_t literalsVersion) const;
  bool RefreshLiteralMemo(std::string_view name, TMacroMemo& memo, uint64_t literalsVersion);
  std::string EventMacroId(const TNameKey& key) const;
  int SessionLiteralIndex(const TNameKey& key) const;
  TPersistent* PropertyOwner(int slot);
  bool SendPublishedProperty(std::string_view name, TPropertyMemo* learnt = nullptr);
  TPersistent* RememberedPropertyOwner(std::string_view name, const TMacroMemo& memo);
  TPersistent* RememberedPropertyOwner(std::string_view name, int slot,
                                       const ClassInfo* const* classes);
  // The row, when known, spares the output looking the name up again.
  void SendPropertyOf(TPersistent* owner, std::string_view name, const PropertyInfo* row = nullptr);
  void SendNotRecognized(std::string_view body, std::string_view name, std::string_view params);
  void SendControlledTag(std::string tag);
  bool SendForeignTags(std::string_view text);
  void SendChunkText(std::string_view name, const std::string& line);
  void WriteLiteral(std::string_view text);
  void WriteExpanded(std::string_view text);
  bool WritesAsItIs(std::string_view text, TMacroMemo* memo = nullptr) const;
  void SendFoundValue(std::string_view value, TMacroMemo* memo = nullptr);
  int SessionLiteralIndex(std::string_view name) const;
  bool SendReferenceKind(int kind, std::string_view body);
  bool CallComponent(TComponent& component, std::string_view body, std::string_view member,
                     std::string_view index, std::string_view sub, std::string_view params);
  bool CallCommandComponent(TComponent& component, std::string_view body, std::string_view member,
                            std::string_view index, std::string_view sub, std::string_view params);
  void RunAction(TWebActionNoSaveState& action, std::string_view literal, std::string_view source,
                 std::string_view htmlParam, const std::string& traceText);
  std::unique_ptr<TWebList> ReadChunkBuffer(std::string_view reference);
  std::string ChunkFileOf(std::string_view reference);
  bool Accepting() const;
  void RefreshApplicationFromMacro(TComponent& component);
  bool ResolveCondition(std::string_view name);
  bool IsCheckedName(std::string_view name) const;
  std::string SessionLiteral(std::string_view name) const;
  bool HasSessionLiteral(std::string_view name) const;
  void Trace(Event<TComponent*, const std::string&, bool>& event, const std::string& text,
             bool before);

  ComponentRef<TWebAppOutput> output_;
  ComponentRef<TWebServer> server_;
  TExpireMode expireMode_ = TExpireMode::expOnCheckBox;
  bool checkSurferIp_ = false;
  bool checkBrowser_ = false;
  bool macroErrorShow_ = false;
  TOtherTags otherTags_;
  TOtherTags otherTagsBusy_;
  bool htmlUnchanged_ = false;

  int pageCount_ = 0;
  int pageCost_ = 0;
  int macroCost_ = 0;
  int pageMacroCost_ = 0;
  int pageSection_ = 0;

  uint32_t requestStart_ = 0;
  uint32_t lapMark_ = 0;
  uint32_t pageStart_ = 0;
  bool pageStarted_ = false;
  bool producing_ = false;
  bool pageExpired_ = false;
  bool tracing_ = false;
  bool traceChunks_ = false;
  bool traceMacros_ = false;

  // ExpandString's capture: writes go to the swapped-in buffer even while
  // the response is closed.
  bool capturing_ = false;
  // Error texts of the engine are written as they are, never expanded again.
  bool rawWrites_ = false;
  // Set at the depth error: the nesting that hit the limit unwinds without
  // expanding further, so a macro that refers to itself twice cannot make
  // 2^40 expansions.
  bool depthExceeded_ = false;
  int macroDepth_ = 0;
  int indirectionDepth_ = 0;
  std::string sendingChunk_;
  // Joined chunk texts, so that a chunk sent 20 times a page is joined once.
  TChunkTextCache chunkTexts_;
  // Token sequences of texts sent before.
  TTokenCache tokenCache_;
  // Memos of bare names handed to SendMacro directly.
  TBodyMemos bodyMemos_;
  // The memo of the macro token being sent, for the SendMacro of exactly
  // that body (the token's text and length); taken and cleared there.
  struct TPendingMemo {
    const char* body = nullptr;
    size_t size = 0;
    TMacroMemo* memo = nullptr;
  };
  TPendingMemo pendingMemo_;
  std::string selectName_;
  bool selectMultiple_ = false;
};

}  // namespace tralvo
