// TWebApp: the application layer of the everyday macros (links, jumps,
// frames, cookies, headers, anchors, prefixes, brand files, programs) and
// of the built-in pages (speed test, index, errors, status, echo).
//
// The engine offers every macro name that is not a chunk, literal or
// component to HandleMacroKeyword; this layer answers for the names of its
// keyword table. Main thread only.
//
// Anchors collect text under a name while the page is produced; at the end
// of the page (PageEpilogue) each anchor's text is inserted where the
// anchor was first set, so a page can fill a place it has already passed
// (see macros/Anchors.h).
//
// Programs started by the macros shell and start never run when a value
// of the surfer (session literals, text areas) went into their command
// line, and they run without a shell. Brand files are only read from the
// directories the application names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Event.h"
#include "base/Value.h"
#include "core/WebList.h"
#include "macros/webanim.h"

namespace tralvo {

enum class TkwBuiltin {
  biSpeed,
  biSpeedT,
  biIndex,
  biIndexT,
  biErrors,
  biErrorsT,
  biStatus,
  biStatusT,
  biEcho
};
using TkwBuiltins = SetOf<TkwBuiltin>;

template <>
const EnumInfo& EnumInfoOf<TkwBuiltin>();

// (Sender, AnchorName, RequiredAnchor, var AnchorText, var InsertionPoint,
// var UseAnchor, var ExpandAnchor)
using TWebAnchor = Event<TComponent*, const std::string&, const std::string&, std::string&,
                         int64_t&, bool&, bool&>;
// (Sender, AnchorName, AnchorCmd, var RequiredAnchor, var AnchorText,
// var AddtlText)
using TWebAnchorText = Event<TComponent*, const std::string&, const std::string&, std::string&,
                             std::string&, std::string&>;
// (Sender, var ProcessCheckBoxes, var ClearPending)
using TProcessCheckBoxEvent = Event<TComponent*, bool&, bool&>;

// The parameter text of a keyword macro cut into its parts:
// P1 "|" Mid "|" Last, P1 = Target "," Command. Last keeps its further "|".
struct TWebMacroParams {
  std::string p1;
  std::string rest;  // all after the first "|"
  std::string mid;
  std::string last;
  std::string target;
  std::string command;
};
TWebMacroParams SplitWebMacroParams(std::string_view params);

class TWebApp : public TWebAnimatedApp {
 public:
  explicit TWebApp(TComponent* owner);
  ~TWebApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- Built-in pages ---------------------------------------------------

  TkwBuiltins BuiltIns() const { return builtIns_; }
  void SetBuiltIns(TkwBuiltins builtIns) { builtIns_ = builtIns; }
  bool BuiltInsEnabled() const { return !builtIns_.Empty(); }
  void SetBuiltInsEnabled(bool on);
  // Set by the hub link while it asks the built-in pages.
  bool IsBuiltInPage() const { return isBuiltInPage_; }
  void SetIsBuiltInPage(bool on) { isBuiltInPage_ = on; }
  // (Sender) each time the built-in pages are asked.
  Event<TComponent*> OnBuiltInPage;

  bool AnswerBuiltInPage(std::string_view pageId, int64_t session,
                         std::string_view command) override;

  // ---- Keyword macros ---------------------------------------------------

  // The parent's tables first, then this layer's; true for its names.
  bool HandleMacroKeyword(std::string_view name, std::string_view params) override;
  // The internal code of a keyword of this layer, '\0' for none.
  static char KeywordCodeOf(std::string_view name);

  // ---- Anchors ----------------------------------------------------------

  // Lines name=required|text; each line's object is its insertion point
  // (one more than the page output's length when it was set; 0 for text
  // without a place; negative once closed). Assigning copies the lines.
  TWebList* Anchors() const { return anchors_.get(); }
  void SetAnchors(TWebList* list);
  bool AnchorsExpandOnAdd() const { return anchorsExpandOnAdd_; }
  void SetAnchorsExpandOnAdd(bool on) { anchorsExpandOnAdd_ = on; }
  bool AnchorsExpandOnSend() const { return anchorsExpandOnSend_; }
  void SetAnchorsExpandOnSend(bool on) { anchorsExpandOnSend_ = on; }
  // Inserts the anchors into the page output and empties Anchors (also on
  // failure). Run by PageEpilogue.
  void InsertAnchors();

  TWebAnchor OnAnchor;
  TWebAnchorText OnAnchorText;
  TProcessCheckBoxEvent OnProcessCheckBoxes;

  // ---- Hooks ------------------------------------------------------------

  void PageEpilogue() override;
  void ProcessCheckBoxesHook(bool& process, bool& clearPending) override;
  // Empty lists while a program's command line is checked for values of
  // the surfer.
  TWebValueList* SessionLiterals() const override;
  const TWebListCollection* SessionTextAreas() const override;

  // ---- Date expressions -------------------------------------------------

  // A when-value ("-1" or empty: now; N: now + N days; a date and time, a
  // date, or a time added to now) written into the form
  // "prefix|pattern|suffix". For "-1" or empty, "-1" stands in place of
  // the date unless the browser is MSIE; empty without a request.
  std::string DateExpression(std::string_view when, std::string_view form);

  // ---- Programs ---------------------------------------------------------

  // The argument vector a program macro would run for the parameters
  // "Program,Parameters"; empty (with *refused set) when a value of the
  // surfer went into it.
  std::vector<std::string> ProgramArguments(std::string_view programAndParameters, bool* refused,
                                            std::string* commandLine);

 private:
  void FireKeywordTrace(std::string_view name, std::string_view params);
  void Write(std::string_view text);
  // Empty Target: the HomePage default.
  std::string TargetOrHome(std::string_view target) const;
  // The link element of the link macros.
  std::string LinkElement(std::string_view url, const TWebMacroParams& p) const;
  // Whether target ([app:]page[-frame]) names another page than the
  // current one (or another application).
  bool IsOtherPage(std::string_view target);

  // Links (WebAppLinks.cpp).
  void DoAction(const TWebMacroParams& p, char code);
  void DoJump(const TWebMacroParams& p, char code);
  void DoGo(const TWebMacroParams& p, char code);
  void DoNoGo(const TWebMacroParams& p);
  void DoFrame(const TWebMacroParams& p);
  void DoEmbed(const TWebMacroParams& p, bool random);
  void DoHref(const TWebMacroParams& p);
  void DoJs(const TWebMacroParams& p);
  void DoMailto(const TWebMacroParams& p);
  void DoPage(const TWebMacroParams& p);
  void DoBounce(std::string_view params, bool random);
  void DoAssertProtocol(const TWebMacroParams& p);
  void DoPrefix(const TWebMacroParams& p, char code);
  std::string RequestProtocolName();

  // Response headers and output (WebAppHeaders.cpp).
  void DoCookie(const TWebMacroParams& p);
  void DoExpires(const TWebMacroParams& p);
  void DoHeader(std::string_view params);
  void DoPrologue(const TWebMacroParams& p);
  void DoSummary(std::string_view params);
  void DoFlush(const TWebMacroParams& p);
  void DoClose(std::string_view params);
  // Adds a header line; false (and an error note in the page) when it
  // holds a line break or NUL.
  bool AddHeaderLine(std::string_view macro, std::string line, std::string_view replacePrefix);

  // Anchors (Anchors.cpp).
  void DoAnchor(const TWebMacroParams& p);

  // Parameters, brand files, programs (WebAppPrograms.cpp).
  void DoParams(const TWebMacroParams& p);
  void DoBrandFile(const TWebMacroParams& p);
  void DoProgram(const TWebMacroParams& p, std::string_view macro, bool wait);
  std::string BrandFileName(std::string name) const;
  std::string BrandText(std::string text, bool mapFile);
  std::vector<std::string> AllowedFileRoots() const;
  void ReapStartedPrograms();

  TkwBuiltins builtIns_;
  bool isBuiltInPage_ = false;
  std::unique_ptr<TWebList> anchors_;
  bool anchorsExpandOnAdd_ = true;
  bool anchorsExpandOnSend_ = true;
  bool hideSurferValues_ = false;
  std::unique_ptr<TWebValueList> hiddenLiterals_;
  std::vector<int> startedPrograms_;
};

}  // namespace tralvo
