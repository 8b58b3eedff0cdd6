/*
 * Measures how fast the macro engine carries out web actions and event macros, and counts the
 * executions. Starting a panel resets its counters and makes fifty small actions for each of its
 * two types, whose handlers add one to a shared count per type. A page macro then runs the panel's
 * tester action, which sends 10000 generated macros through the action's application object and
 * writes the elapsed time; another action writes the counts. The two panels share the speed test,
 * the sending helpers and the counter array, and differ in whether their actions save state.
 */
#include "shell/KwMacroSpeedTester.h"

#include <array>
#include <random>

#include "base/TextUtil.h"
#include "core/WebList.h"
#include "core/dmTralvo.h"
#include "hubinfo/WebInfoU.h"
#include "platform/TickCount.h"
#include "production/WebSend.h"
#include "server/HtmlText.h"
#include "server/htmlsend.h"

namespace tralvo {

namespace {

constexpr int kActionsPerType = 50;
constexpr int kRounds = 200;
constexpr std::string_view kCustomEvent = "evCustom";

// Indexed directly by type 1 to 4, so there are five slots and slot 0 stays unused. Both panels
// write here, each to its own two types.
std::array<int64_t, 5>& TypeCounts() {
  static std::array<int64_t, 5> counts{};
  return counts;
}

// The evCustom count is kept by the core module for the whole process;
// the first tester's start is its zero.
int64_t& CustomEventBase() {
  static int64_t base = 0;
  return base;
}

void ResetTypeCounts(int first, int second) {
  TypeCounts()[static_cast<size_t>(first)] = 0;
  TypeCounts()[static_cast<size_t>(second)] = 0;
}

// One counting action of the panel, hidden from the components menu.
template <class Action>
void MakeCountingAction(TComponent& panel, const std::string& stem, int n, int type) {
  // The name is the stem plus the number: "waType2x" and 7 give "waType2x7". RunMacroSpeedTest
  // builds the same names from the parameter "waType2", so the two places have to change together.
  Action& action = panel.Create<Action>(stem + std::to_string(n));
  action.SetOption(TqkOption::qkHideFromMenu, true);
  // The type is captured by value because the handler outlives this call. All fifty actions of a
  // type add to the same slot.
  action.OnExecute.Bind([type](TComponent*) { ++TypeCounts()[static_cast<size_t>(type)]; },
                        stem + "Execute");
  action.Refresh();
}

std::vector<std::string> LinesOf(const TStringList* list) {
  std::vector<std::string> lines;
  if (list == nullptr) return lines;
  for (int i = 0; i < list->Count(); ++i) lines.push_back((*list)[i]);
  return lines;
}

TWebInfo* FullHubInfo() {
  return dynamic_cast<TWebInfo*>(HubInfo());
}

}  // namespace

// ---- Action classes -----------------------------------------------------------------

const ClassInfo& TWebActionCustom3::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebActionCustom3>("TWebActionCustom3", &TWebAction::StaticClass())
          .Creator()
          .Build();
  return info;
}

std::string TWebActionCustom3::GetState() const {
  // Only to make states differ; no secret rides on it.
  static std::minstd_rand digits(std::random_device{}());
  // One digit from 0 to 9 goes in front: with a draw of 7, an inherited state S becomes "7|S". The
  // generator is static, so it is seeded once and shared by all actions of the class.
  return std::to_string(digits() % 10) + "|" + TWebAction::GetState();
}

const ClassInfo& TWebActionCustom1::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebActionCustom1>("TWebActionCustom1", &TWebActionNoSaveState::StaticClass())
          .Creator()
          .Build();
  return info;
}

// ---- Counters and the speed test ---------------------------------------------------------

int64_t ActionTypeCount(int type) {
  // Slot 0 is refused too, and the test comes before the cast, which would turn a negative type
  // into a huge index.
  if (type < 1 || type > 4) return 0;
  return TypeCounts()[static_cast<size_t>(type)];
}

int64_t CustomEventCountSinceStart() {
  return CustomEventMacroCount() - CustomEventBase();
}

// Takes a TWebAction as well as the kind without saved state, so both panels use the same helpers.
// The cast also gives nullptr when the application object is not a TWebOutputApp.
TWebOutputApp* EngineOf(const TWebActionNoSaveState& action) {
  return dynamic_cast<TWebOutputApp*>(action.WebApp());
}

void SendThroughEngine(const TWebActionNoSaveState& action, std::string_view text) {
  if (TWebOutputApp* app = EngineOf(action)) app->SendText(text);
}

void SendEncoded(const TWebActionNoSaveState& action, std::string_view text) {
  TWebOutputApp* app = EngineOf(action);
  TWebAppOutput* output = app != nullptr ? app->WebOutput() : nullptr;
  // WriteToBuffer bypasses SendText, so a "%=" inside the text is not taken for a macro. With no
  // buffer open the text is dropped.
  if (output != nullptr && output->Buffer() != nullptr) output->WriteToBuffer(HtmlEncode(text));
}

void RunMacroSpeedTest(TWebOutputApp& app, const std::string& param) {
  const uint32_t start = GetTickCount();
  const bool events = param == kCustomEvent;
  for (int round = 1; round <= kRounds; ++round) {
    for (int n = 1; n <= kActionsPerType; ++n) {
      // The event parameter runs from 1 to 10000 but repeats values: round 2 with n 3 and round 3
      // with n 2 both send "%=evCustom|6=%".
      if (events)
        app.SendText("%=" + std::string(kCustomEvent) + "|" + std::to_string(round * n) + "=%");
      else
        app.SendText("%=" + param + "x" + std::to_string(n) + ".execute=%");
    }
  }
  // Unsigned subtraction gives the right time even when the tick count wraps past 32 bits: a start
  // of 4294967290 and an end of 10 give 16.
  const uint32_t elapsed = GetTickCount() - start;
  app.SendText("<br>" + std::to_string(kRounds * kActionsPerType) + " iterations took " +
               std::to_string(elapsed) + " milliseconds<p>");
}

// ---- &WebActions ---------------------------------------------------------------------------

const ClassInfo& TfmKwMacroSpeedTester::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TfmKwMacroSpeedTester>("TfmKwMacroSpeedTester", &TKwToolPanel::StaticClass())
          .Build();
  return info;
}

void TfmKwMacroSpeedTester::CreateComponents() {
  SetCaption("&WebActions");
  TKwToolPanel::CreateComponents();
  waTester_ = &MakeDesigned<TWebAction>("waTester");
  waTester_->OnExecute.Bind(this, &TfmKwMacroSpeedTester::TesterExecute, "waTesterExecute");
  yellow1_ = &MakeDesigned<TWebAction>("yellow1");
  yellow1_->OnExecute.Bind(this, &TfmKwMacroSpeedTester::YellowExecute, "yellow1Execute");
  waShowCounters_ = &MakeDesigned<TWebAction>("waShowCounters");
  waShowCounters_->OnExecute.Bind(this, &TfmKwMacroSpeedTester::ShowCountersExecute,
                                  "waShowCountersExecute");
}

void TfmKwMacroSpeedTester::PanelStart() {
  ResetTypeCounts(2, 3);
  // Takes the present process count as zero, so evCustom macros from before this start are left
  // out of the counters. Each further start moves the zero again.
  CustomEventBase() = CustomEventMacroCount();
  for (int n = 1; n <= kActionsPerType; ++n) {
    MakeCountingAction<TWebAction>(*this, "waType2x", n, 2);
    MakeCountingAction<TWebActionCustom3>(*this, "waType3x", n, 3);
  }
}

void TfmKwMacroSpeedTester::TesterExecute(TComponent*) {
  if (TWebOutputApp* app = EngineOf(*waTester_)) RunMacroSpeedTest(*app, waTester_->HtmlParam());
}

void TfmKwMacroSpeedTester::YellowExecute(TComponent*) {
  SendThroughEngine(*yellow1_, "<font color=\"yellow\"><b>yellow</b></font>");
}

void TfmKwMacroSpeedTester::ShowCountersExecute(TComponent*) {
  // After one "waType2" run since the start, with each macro reaching its action, this writes
  // "Counters: 10000 0 0<p>".
  SendThroughEngine(*waShowCounters_, "Counters: " + std::to_string(ActionTypeCount(2)) + " " +
                                          std::to_string(ActionTypeCount(3)) + " " +
                                          std::to_string(CustomEventCountSinceStart()) + "<p>");
}

void TfmKwMacroSpeedTester::ShowWebActions() {
  TWebInfo* info = FullHubInfo();
  memo_ = LinesOf(info != nullptr ? info->WebOpenActions() : nullptr);
}

void TfmKwMacroSpeedTester::SortWebActions() {
  // Sorts the hub information's list, not memo_, which keeps its old order until ShowWebActions
  // copies the lines again.
  if (TWebInfo* info = FullHubInfo()) info->WebOpenActions()->Sort();
}

// ---- &WebActionsNSS ------------------------------------------------------------------------

const ClassInfo& TfmKwMacroSpeedTesterNSS::StaticClass() {
  static const ClassInfo info = ClassBuilder<TfmKwMacroSpeedTesterNSS>("TfmKwMacroSpeedTesterNSS",
                                                                       &TKwToolPanel::StaticClass())
                                    .Build();
  return info;
}

void TfmKwMacroSpeedTesterNSS::CreateComponents() {
  SetCaption("&WebActionsNSS");
  TKwToolPanel::CreateComponents();
  green1_ = &MakeDesigned<TWebActionNoSaveState>("green1");
  green1_->OnExecute.Bind(this, &TfmKwMacroSpeedTesterNSS::GreenExecute, "green1Execute");
  green1_->OnSetCommand.Bind(this, &TfmKwMacroSpeedTesterNSS::GreenSetCommand, "green1SetCommand");
  waShowCountersNSS_ = &MakeDesigned<TWebActionNoSaveState>("waShowCountersNSS");
  waShowCountersNSS_->OnExecute.Bind(this, &TfmKwMacroSpeedTesterNSS::ShowCountersExecute,
                                     "waShowCountersNSSExecute");
  waTesterNSS_ = &MakeDesigned<TWebActionNoSaveState>("waTesterNSS");
  waTesterNSS_->OnExecute.Bind(this, &TfmKwMacroSpeedTesterNSS::TesterExecute,
                               "waTesterNSSExecute");
}

void TfmKwMacroSpeedTesterNSS::PanelStart() {
  // Only this panel's two types are reset; the evCustom base is left alone because the other panel
  // reports that count.
  ResetTypeCounts(1, 4);
  for (int n = 1; n <= kActionsPerType; ++n) {
    MakeCountingAction<TWebActionCustom1>(*this, "waType1x", n, 1);
    MakeCountingAction<TWebActionNoSaveState>(*this, "waType4x", n, 4);
  }
}

void TfmKwMacroSpeedTesterNSS::TesterExecute(TComponent*) {
  if (TWebOutputApp* app = EngineOf(*waTesterNSS_))
    RunMacroSpeedTest(*app, waTesterNSS_->HtmlParam());
}

void TfmKwMacroSpeedTesterNSS::GreenExecute(TComponent*) {
  SendThroughEngine(*green1_, "<font color=\"green\"><b>green</b></font>");
  if (!green1_->HtmlParam().empty()) SendThroughEngine(*green1_, "|" + green1_->HtmlParam());
}

// The command carries the surfer's URL text: shown encoded, not expanded.
void TfmKwMacroSpeedTesterNSS::GreenSetCommand(TComponent*, std::string& command) {
  if (command.empty()) return;
  // The three writes must stay separate: joined into one SendThroughEngine call, the command would
  // pass through the engine and macros in it would be expanded.
  SendThroughEngine(*green1_, "Green command = ");
  SendEncoded(*green1_, command);
  SendThroughEngine(*green1_, "<br>");
}

void TfmKwMacroSpeedTesterNSS::ShowCountersExecute(TComponent*) {
  SendThroughEngine(*waShowCountersNSS_, "Counters: " + std::to_string(ActionTypeCount(1)) + " " +
                                             std::to_string(ActionTypeCount(4)) + "<p>");
}

void TfmKwMacroSpeedTesterNSS::ShowNoSaveState() {
  TWebInfo* info = FullHubInfo();
  memo_ = LinesOf(info != nullptr ? info->WebOpenActionsNoSaveState() : nullptr);
}

void TfmKwMacroSpeedTesterNSS::SortNoSaveState() {
  if (TWebInfo* info = FullHubInfo()) info->WebOpenActionsNoSaveState()->Sort();
}

}  // namespace tralvo
