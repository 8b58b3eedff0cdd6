// Web actions: components that pages reach by name through the macro
// language. The engine finds an action, hands it a command and a parameter
// text (HtmlParam) and runs it; the action writes into the application's
// response output.
//   TWebActionNoSaveState  keeps nothing between requests
//   TWebAction             carries a state text per surfer session: the
//                          session layer assigns SaveState when a session
//                          becomes current, the next update or execution
//                          applies it (SetState), and saving the session
//                          reads SaveState back (GetState)
// Main thread only (the thread that serves requests); an action serves one
// call at a time.
//
// Execution. TqkAction::Execute is not virtual, so callers run an action
// through the action's own Execute (which clears HtmlParam afterwards).
// The pending state of a TWebAction is applied in DoExecute, so it is
// applied on every path into the execution.
#pragma once

#include <string>
#include <string_view>

#include "base/webinifl.h"

namespace tralvo {

class TWebBasicApp;
class TWebBasicOutput;
class TWebServerCustom;
class TWebInfo;

class TWebActionNoSaveState : public TWebIniLink {
 public:
  using TWebIniLink::TWebIniLink;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The application object whose output, server and session the action
  // uses. Setting it moves the action to just before the application
  // object when the application stands before it in their common owner.
  TWebBasicApp* WebApp() const { return webApp_.get(); }
  virtual void SetWebApp(TWebBasicApp* app);

  // The action may be run from the command part of a URL.
  bool DirectCallOk() const { return directCallOk_; }
  void SetDirectCallOk(bool ok) { directCallOk_ = ok; }
  // The parameter text of the current call; cleared after each execution.
  const std::string& HtmlParam() const { return htmlParam_; }
  virtual void SetHtmlParam(const std::string& param) { htmlParam_ = param; }
  // The parameter text of the ".execute" call form reaches the action as
  // written (no compaction).
  bool HtmlParamUnchanged() const { return htmlParamUnchanged_; }
  void SetHtmlParamUnchanged(bool unchanged) { htmlParamUnchanged_ = unchanged; }

  // Derived from the application object; nullptr without one.
  TWebBasicOutput* WebOutput() const;
  TWebServerCustom* WebServer() const;
  TComponent* WebSession() const;
  // HubInfo() when it is the full hub information, else nullptr.
  TWebInfo* WebInfo() const;

  // The INI link's step; then, without WebApp, the first application
  // object of the action's own module, else of the main window, else of
  // the module that owns the hub information. Succeeds when the INI link's
  // step did and an application object exists and is updated.
  bool DoUpdate() override;

  // The action base's execution, then HtmlParam is cleared (also when the
  // execution raised).
  void Execute() override;

  // Adds "<name>. <text>" to the application's errors (no blank is added
  // before a text that begins with one and is longer than one character).
  // Nothing without WebApp.
  void AddActionError(const std::string& text);

  // The desktop test: runs the action once against the sample request with
  // the output shown in the memo and without its header block; every
  // setting of output and server it changes is restored afterwards, also
  // when the execution raises.
  void SetTest(bool value) override;
  // The "Test" verb runs the desktop test.
  void RunVerb(int index) override;

  void Notification(TComponent* component, Operation operation) override;

 private:
  TWebBasicApp* FindApplication() const;

  ComponentRef<TWebBasicApp> webApp_;
  bool directCallOk_ = false;
  std::string htmlParam_;
  bool htmlParamUnchanged_ = false;
};

class TWebAction : public TWebActionNoSaveState {
 public:
  using TWebActionNoSaveState::TWebActionNoSaveState;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Reading: the pending state text when there is one, else GetState.
  std::string SaveState() const;
  // Stores the text as pending; nothing is applied yet.
  void SetSaveState(const std::string& state) { pendingState_ = state; }
  // The same from a view, for callers that hold the text in a line of their own.
  void AssignSaveState(std::string_view state) { pendingState_.assign(state); }
  // True while a state text waits to be applied.
  bool HasPendingState() const { return !pendingState_.empty(); }

  // Applies a state text. The base fires OnSetState.
  virtual void SetState(const std::string& state);
  // The action's current state text. The base has none.
  virtual std::string GetState() const { return {}; }

  // The update gate: a pending state is applied first, then the update.
  bool Update() override;

  Event<TComponent*> OnSetState;

 protected:
  // A pending state is applied before the work.
  void DoExecute() override;

 private:
  void ApplyPendingState();

  std::string pendingState_;
};

// Registers the action classes with ComponentClasses(); safe to call more
// than once.
void RegisterActionClasses();

}  // namespace tralvo
