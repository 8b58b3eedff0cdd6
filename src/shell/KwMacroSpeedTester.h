// The two speed tester panels and their web actions. Pages call the
// actions by name through the macro engine:
//   %=waTester|waType2=%     10000 executions of waType2x1 .. waType2x50
//   %=waTester|evCustom=%    10000 event macros evCustom
//   %=waShowCounters=%       "Counters: " type-2, type-3 and evCustom counts
//   %=yellow1=% / %=green1|text=%   coloured words through the engine
// The "&WebActions" panel holds actions that save their state in the
// session (TWebAction, and TWebActionCustom3 whose state changes on every
// save); the "&WebActionsNSS" panel the same without saved state. Each
// panel's start zeroes its counters and makes its 100 counting actions.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/weblink.h"
#include "core/WebBase.h"
#include "shell/TutParentForm.h"

namespace tralvo {

class TWebOutputApp;

// A web action whose saved state is a random digit, "|" and the inherited
// state, so that every saved state differs from the one before.
class TWebActionCustom3 : public TWebAction {
 public:
  using TWebAction::TWebAction;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  std::string GetState() const override;
};

// A web action without saved state that adds nothing: the NSS tester's
// counterpart of the plain TWebAction.
class TWebActionCustom1 : public TWebActionNoSaveState {
 public:
  using TWebActionNoSaveState::TWebActionNoSaveState;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

// Process-wide execution counts of the counting actions, by type 1 to 4
// (type-1 and type-4 belong to the NSS tester, type-2 and type-3 to the
// other); 0 for another type.
int64_t ActionTypeCount(int type);
// The "evCustom" event macros counted since the first tester started.
int64_t CustomEventCountSinceStart();

// The speed test: 200 rounds over the 50 actions named param + "x" + n
// (or 10000 evCustom event macros when param is "evCustom"), then
// "<br>10000 iterations took <ms> milliseconds<p>". Everything goes
// through the application's engine.
void RunMacroSpeedTest(TWebOutputApp& app, const std::string& param);

class TfmKwMacroSpeedTester : public TKwToolPanel {
 public:
  using TKwToolPanel::TKwToolPanel;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebAction* waTester() const { return waTester_; }
  TWebAction* yellow1() const { return yellow1_; }
  TWebAction* waShowCounters() const { return waShowCounters_; }
  // The memo of the tool bar buttons.
  const std::vector<std::string>& Memo1() const { return memo_; }

  // "WebActions": the hub information's open actions, one line each.
  void ShowWebActions();
  // "Sort Web Action List".
  void SortWebActions();

 protected:
  void CreateComponents() override;
  void PanelStart() override;

 private:
  void TesterExecute(TComponent* sender);
  void YellowExecute(TComponent* sender);
  void ShowCountersExecute(TComponent* sender);

  TWebAction* waTester_ = nullptr;
  TWebAction* yellow1_ = nullptr;
  TWebAction* waShowCounters_ = nullptr;
  std::vector<std::string> memo_;
};

class TfmKwMacroSpeedTesterNSS : public TKwToolPanel {
 public:
  using TKwToolPanel::TKwToolPanel;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebActionNoSaveState* green1() const { return green1_; }
  TWebActionNoSaveState* waShowCountersNSS() const { return waShowCountersNSS_; }
  TWebActionNoSaveState* waTesterNSS() const { return waTesterNSS_; }
  const std::vector<std::string>& Memo1() const { return memo_; }

  // "NoSaveState": the open actions without saved state, one line each.
  void ShowNoSaveState();
  // "Sort NSS List".
  void SortNoSaveState();

 protected:
  void CreateComponents() override;
  void PanelStart() override;

 private:
  void TesterExecute(TComponent* sender);
  void GreenExecute(TComponent* sender);
  void GreenSetCommand(TComponent* sender, std::string& command);
  void ShowCountersExecute(TComponent* sender);

  TWebActionNoSaveState* green1_ = nullptr;
  TWebActionNoSaveState* waShowCountersNSS_ = nullptr;
  TWebActionNoSaveState* waTesterNSS_ = nullptr;
  std::vector<std::string> memo_;
};

// The action's application object as the engine; nullptr without one.
TWebOutputApp* EngineOf(const TWebActionNoSaveState& action);
// Writes text through the action's engine; nothing without one.
void SendThroughEngine(const TWebActionNoSaveState& action, std::string_view text);
// Writes a surfer's text (a command) HTML-encoded, never expanded.
void SendEncoded(const TWebActionNoSaveState& action, std::string_view text);

}  // namespace tralvo
