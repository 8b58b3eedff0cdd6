/*
 * Runs web actions against the current output, server and session of an application object and
 * carries a per-session state text through them. An update looks the application up when none is
 * assigned and succeeds once that application is updated or updating. A pending state text is
 * consumed by whichever comes first, Update or DoExecute, and the later one finds nothing left to
 * apply. The desktop test borrows the live output and server, changes their settings and puts them
 * back through a scope guard.
 */
#include "components/weblink.h"

#include "base/MainWindow.h"
#include "base/OpenComponentRegistry.h"
#include "core/WebBase.h"
#include "hubinfo/WebInfoU.h"
#include "server/cgiserv.h"
#include "server/htmlcore.h"

namespace tralvo {

// ---- TWebActionNoSaveState ---------------------------------------------------

const ClassInfo& TWebActionNoSaveState::StaticClass() {
  using C = TWebActionNoSaveState;
  static const ClassInfo info =
      ClassBuilder<C>("TWebActionNoSaveState", &TWebIniLink::StaticClass())
          .Creator()
          .Property("WebApp", &C::WebApp, &C::SetWebApp)
          .Property("DirectCallOk", &C::DirectCallOk, &C::SetDirectCallOk, {.defaultValue = false})
          .Property<const std::string&, const std::string&>("HtmlParam", &C::HtmlParam,
                                                            &C::SetHtmlParam, {.stored = false})
          .Property("HtmlParamUnchanged", &C::HtmlParamUnchanged, &C::SetHtmlParamUnchanged,
                    {.defaultValue = false})
          .ReadOnly("WebOutput", &C::WebOutput, {.stored = false})
          .ReadOnly("WebServer", &C::WebServer, {.stored = false})
          .ReadOnly("WebSession", &C::WebSession, {.stored = false})
          .ReadOnly("WebInfo", &C::WebInfo, {.stored = false})
          .Build();
  return info;
}

void TWebActionNoSaveState::SetWebApp(TWebBasicApp* app) {
  webApp_ = app;
  if (app == nullptr || Owner() == nullptr || app->Owner() != Owner()) return;
  const int appIndex = app->ComponentIndex();
  // The action moves only towards the front: with the application at 2 and the action at 5, the
  // action takes 2 and the application shifts to 3.
  if (appIndex < ComponentIndex()) SetComponentIndex(appIndex);
}

TWebBasicOutput* TWebActionNoSaveState::WebOutput() const {
  return webApp_ ? webApp_->CurrentOutput() : nullptr;
}

TWebServerCustom* TWebActionNoSaveState::WebServer() const {
  return webApp_ ? webApp_->CurrentServer() : nullptr;
}

TComponent* TWebActionNoSaveState::WebSession() const {
  return webApp_ ? webApp_->CurrentSessionComponent() : nullptr;
}

TWebInfo* TWebActionNoSaveState::WebInfo() const {
  return ClassCast<TWebInfo>(HubInfo());
}

TWebBasicApp* TWebActionNoSaveState::FindApplication() const {
  auto firstApp = [](const TComponent* module) -> TWebBasicApp* {
    if (module == nullptr) return nullptr;
    return Cast<TWebBasicApp>(module->FindComponentOfClass(TWebBasicApp::StaticClass()));
  };
  if (TWebBasicApp* app = firstApp(Owner())) return app;
  if (TWebBasicApp* app = firstApp(DesktopMainWindow())) return app;
  if (TOpenComponentRegistry* registry = OpenComponentRegistry())
    return firstApp(registry->Module());
  return nullptr;
}

bool TWebActionNoSaveState::DoUpdate() {
  const bool linked = TWebIniLink::DoUpdate();
  // Looked up even when the inherited step failed, and assigned through the virtual setter so that
  // the component order is adjusted too; a failed lookup passes nullptr, which the setter accepts.
  if (!webApp_) SetWebApp(FindApplication());
  TWebBasicApp* app = webApp_.get();
  // An application that is loading right now (it creates its pages) counts
  // as updated: its load is what asked for this update.
  return linked && app != nullptr && (app->IsUpdating() || app->qkUpdated());
}

void TWebActionNoSaveState::Execute() {
  // A destructor does the clearing, so it also runs while an exception unwinds, and the text stays
  // readable during the whole inherited execution.
  struct ClearParam {
    std::string& param;
    ~ClearParam() { param.clear(); }
  } clear{htmlParam_};
  TWebIniLink::Execute();
}

void TWebActionNoSaveState::AddActionError(const std::string& text) {
  if (!webApp_) return;
  // For an action A, "x" and " x" both give "A. x"; a lone blank does not count as a leading one
  // and gives "A." with two blanks.
  const bool startsWithBlank = text.size() > 1 && text.front() == ' ';
  webApp_->AddError(Name() + "." + (startsWithBlank ? "" : " ") + text);
}

void TWebActionNoSaveState::SetTest(bool) {
  TWebBasicApp* app = webApp_.get();
  if (app == nullptr && qkUpdated()) app = webApp_.get();
  TWebBasicOutput* output = app != nullptr ? app->CurrentOutput() : nullptr;
  TWebServerCustom* server = app != nullptr ? app->CurrentServer() : nullptr;
  auto* shownOutput = dynamic_cast<TWebOutput*>(output);

  // Read before anything is changed; the outQuick fallback is never written back, because Restore
  // skips a null shownOutput.
  const TWebOutputMethods savedShow =
      shownOutput != nullptr ? shownOutput->ShowOutput() : TWebOutputMethods::outQuick;
  const TWebPrologue savedPrologue = output != nullptr ? output->Prologue() : TWebPrologue::proHTML;
  const bool savedShowInput = server != nullptr && server->ShowInput();

  if (output != nullptr) {
    if (shownOutput != nullptr) {
      const TWebOutputMethods show = shownOutput->ShowOutput();
      const bool inMemo = show == TWebOutputMethods::outMemo || show == TWebOutputMethods::outBoth;
      // With tracing on, outMemo and outBoth become outQuick; with it off, outQuick becomes
      // outMemo. Other combinations keep their mode.
      if (app->TracesComponents()) {
        if (inMemo) shownOutput->SetShowOutput(TWebOutputMethods::outQuick);
      } else if (show == TWebOutputMethods::outQuick) {
        shownOutput->SetShowOutput(TWebOutputMethods::outMemo);
      }
    }
    if (output->Prologue() == TWebPrologue::proHTML) output->SetPrologue(TWebPrologue::proSkip);
    output->SetOutputFile("");
  }
  if (server != nullptr) {
    server->SetShowInput(true);
    if (server->IniFileName().empty() && HubInfo() != nullptr)
      server->SetIniFileName(HubInfo()->ReadHubValue("InputSample"));
    server->Refresh();
  }
  if (app != nullptr) app->SetPageID("");

  // The order matters: the server comes first because a null output ends the destructor early, and
  // the output is deactivated while the test's show mode and prologue still apply. An exception
  // leaving a destructor would terminate the program, hence the catch around SetActive.
  struct Restore {
    TWebBasicOutput* output;
    TWebOutput* shownOutput;
    TWebServerCustom* server;
    TWebOutputMethods show;
    TWebPrologue prologue;
    bool showInput;
    ~Restore() {
      if (server != nullptr) server->SetShowInput(showInput);
      if (output == nullptr) return;
      try {
        output->SetActive(false);
      } catch (const std::exception&) {
        // The settings below are restored whatever the delivery did.
      }
      if (shownOutput != nullptr) shownOutput->SetShowOutput(show);
      output->SetPrologue(prologue);
    }
  } restore{output, shownOutput, server, savedShow, savedPrologue, savedShowInput};

  if (!qkUpdated()) Refresh();
  // Tested again after the refresh, so an update that failed ends the test without an execution.
  if (IsUpdatedOrUpdating()) Execute();
}

void TWebActionNoSaveState::RunVerb(int index) {
  // The inherited "Test" verb would run the plain action test.
  if (index >= 0 && index == FindVerb("Test")) {
    SetTest(true);
    return;
  }
  TWebIniLink::RunVerb(index);
}

void TWebActionNoSaveState::Notification(TComponent* component, Operation operation) {
  TWebIniLink::Notification(component, operation);
  if (operation == Operation::Remove && component == webApp_.get()) webApp_ = nullptr;
}

// ---- TWebAction --------------------------------------------------------------

const ClassInfo& TWebAction::StaticClass() {
  using C = TWebAction;
  static const ClassInfo info =
      ClassBuilder<C>("TWebAction", &TWebActionNoSaveState::StaticClass())
          .Creator()
          .EventProperty("OnSetState", &C::OnSetState)
          .Property("SaveState", &C::SaveState, &C::SetSaveState, {.stored = false})
          .Build();
  return info;
}

// Returning the waiting text unchanged matters for an action that was not used in a request:
// GetState would describe whatever the members hold from an earlier session.
std::string TWebAction::SaveState() const {
  return HasPendingState() ? pendingState_ : GetState();
}

void TWebAction::SetState(const std::string&) {
  OnSetState(this);
}

// An empty text never counts as pending, so assigning one cancels a waiting state and SetState is
// not called for it.
void TWebAction::ApplyPendingState() {
  if (!HasPendingState()) return;
  // Cleared first: a SetState that raises must not apply the text again.
  const std::string state = std::move(pendingState_);
  // A moved-from string has an unspecified value, and HasPendingState relies on it being empty.
  pendingState_.clear();
  SetState(state);
}

bool TWebAction::Update() {
  ApplyPendingState();
  return TWebActionNoSaveState::Update();
}

void TWebAction::DoExecute() {
  ApplyPendingState();
  TWebActionNoSaveState::DoExecute();
}

void RegisterActionClasses() {
  ComponentClasses().Register(TWebActionNoSaveState::StaticClass());
  ComponentClasses().Register(TWebAction::StaticClass());
}

}  // namespace tralvo
