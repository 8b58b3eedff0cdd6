// TznWebApp: the most derived layer of the application object. It adds the
// second macro vocabulary (conditionals, session values, loops and
// counters, includes, form controls) and the built-in page "do" that runs
// the web actions named in a URL's command. TWebApp answers first, both for
// keywords and for built-in pages. Main thread only.
//
// Every keyword runs the same steps: its parameters are split into P1 and
// Rest (Then||Else for the conditionals), the macro acts and decides its
// result, and the text it leaves (Then, or Else for a false conditional) is
// written through the engine, so macros in it are expanded.
//
// Files. include and sendfile open only files inside the directories the
// application configures (ChunkDir, ExportDir, BrandDir and the hub's
// DocumentRoot), after symbolic links and ".." are resolved.
// Surfer text. cmd takes its name from the request's command, which the
// surfer writes: it runs or shows only chunks and application macros named
// plainly, never a macro call with parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "macros/webapp.h"

namespace tralvo {

class TWebStoreList;

class TznWebApp : public TWebApp {
 public:
  // The most passes one for loop makes; a bound taken from a literal that
  // the surfer set must not turn a page into an endless loop.
  static constexpr int64_t kMaxLoopPasses = 10000;
  // The widest zero padding of a for counter.
  static constexpr int kMaxLoopWidth = 64;
  // How often include resolves a file name that still holds "%=".
  static constexpr int kMaxIncludeLookups = 8;

  explicit TznWebApp(TComponent* owner);
  ~TznWebApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool HandleMacroKeyword(std::string_view name, std::string_view params) override;
  // TWebApp's pages first, then the page "do".
  bool AnswerBuiltInPage(std::string_view pageId, int64_t session,
                         std::string_view command) override;
  // While a page is exported, a link with a command to a page that has an
  // export file name links that command's static file instead.
  std::string GetJumpURL(std::string_view target, std::string_view command) override;

  // The condition test of match, nomatch and requires; a bare name is a
  // check box test.
  bool MatchCondition(std::string_view condition);
  // A check box counts as checked when the application is updated, a
  // session is bound and its Checked value (of the part after "Checked.")
  // begins with "Y".
  bool IsBoxChecked(std::string_view name) const;
  // The keyword table's code of a name; '\0' when it is not one of ours.
  static char KeywordCodeOf(std::string_view name);

  // True while a command-as-chunk call runs.
  bool CommandChunkRunning() const { return commandChunkRunning_; }

 private:
  struct TMacroCall;
  enum class TBareName { bnChecked, bnLiteralOrChecked };

  void RunKeyword(char code, std::string_view name, std::string_view params);
  void Write(std::string_view text);
  std::string CurrentPageIdText() const;
  TWebValueList* Literals();
  std::string LiteralValue(std::string_view name);
  void SetLiteral(std::string_view name, std::string_view value);

  // Conditions (ZnConditions.cpp).
  bool TestCondition(std::string_view condition, TBareName bareName);
  bool IsAssigned(std::string_view name);
  bool CommandHas(std::string_view word) const;
  bool InactiveFor(std::string_view amountAndUnit);
  void Requires(std::string_view condition, std::string_view page);

  // Session values (ZnValues.cpp).
  void SetBox(std::string_view name, bool checked);
  void SetItems(std::string_view items);
  void ClearItems(std::string_view items);
  void SetDefaults(TWebStoreList& defaults, std::string_view items);
  void Count(std::string_view name, int64_t step);
  void PushPrior(std::string_view name);
  void PushThis(std::string_view name);
  bool PopPage(std::string_view name);
  void SessionVerb(std::string_view verb, std::string_view when);
  void CgiHttp(std::string_view value);
  void ApplySet(std::string_view name, const std::string& value);
  void ApplyClear(std::string_view name);

  // Loops and macro calls (ZnLoops.cpp).
  void ForLoop(std::string_view spec, std::string_view body);
  void DynChunk(std::string_view spec, std::string_view values);
  // ExpandString, with the anchors it sets placed as if the text were
  // written at `offset` of the page.
  std::string ExpandPlaced(std::string_view text, size_t offset);

  // Files, sources and remote calls (ZnIncludes.cpp).
  void Include(std::string_view file);
  void SendFileMacro(std::string_view file);
  void SourceOrCommand(std::string_view name, std::string_view mode, bool fromCommand);
  bool RemoteCall(std::string_view name, std::string_view command);
  // The real path of an existing file inside the configured directories;
  // relative names are taken from `base`.
  std::optional<std::string> ConfinedAppFile(std::string_view name, std::string_view base);
  std::string DocumentRoot() const;

  // The page "do".
  bool AnswerDoPage(std::string_view command);

  bool commandChunkRunning_ = false;
};

}  // namespace tralvo
