// The application's end of the hub link:
//   TWebRunnerApplicationLink  the links to the application object, the
//                              response output and the request reader;
//                              starting and stopping the listener
//                              (UseTralvo), Active with its suspend and
//                              resume events, the status message
//   TWebCommandLine            the own mailslot name, the hub commands, the
//                              request dispatch and the dispatch modes
//
// Main thread, except the MailLink members, which the worker calls on its
// own thread (each says so in MailLink.h).
//
// Stopping the link joins the listener and the worker. The worker waits for
// the main thread in two places: the synchronous hand-over of a message, and
// the statistics lock that a counted call holds for its whole length. So a
// stop asked for while a message is processed or a call is served (a
// TERMINATE that ends a request, "NoHub" after a REFRESH) is not carried out
// there: the link stops taking messages at once and joins the threads from
// the main loop once the call has returned (FinishPendingStop).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/Event.h"
#include "hublink/MailLink.h"
#include "hublink/apibuilt.h"

namespace tralvo {

class TWebAppOutput;
class TWebCommandLineIncomingMail;
class TWebCommandLineMailThread;
class TWebServer;
class TWebSessionApp;

// What an undefined page id gets.
enum class TNoSuchPage { nspError, nspIndex, nspIndexT, nspIgnore };
// How the worker hands a message to the main thread.
enum class TWebCallSyncMode { synSync, synSynMsg, synMessage };

template <>
const EnumInfo& EnumInfoOf<TNoSuchPage>();
template <>
const EnumInfo& EnumInfoOf<TWebCallSyncMode>();

// The thread message that wakes the main thread for a posted hand-over.
inline constexpr uint32_t kWmUser = 0x0400;

class TWebRunnerApplicationLink : public TWebRunnerBuiltIns, public MailLink {
 public:
  explicit TWebRunnerApplicationLink(TComponent* owner);
  ~TWebRunnerApplicationLink() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The application object; found among the owner's components unless
  // WebAppLockDown.
  TWebSessionApp* WebApp() const;
  void SetWebApp(TWebSessionApp* app);
  bool WebAppLockDown() const { return webAppLockDown_; }
  void SetWebAppLockDown(bool on) { webAppLockDown_ = on; }
  // The response output: the application's, else one of the owner's.
  TWebAppOutput* WebOutput() const;
  void SetWebOutput(TWebAppOutput* output);
  TWebServer* WebServer() const;
  void SetWebServer(TWebServer* server);

  // The link runs (listener and worker threads, hello sent). Setting it
  // starts or stops the link; a stop asked for inside a call is finished
  // from the main loop (see the file comment), and reads false at once.
  bool UseTralvo() const;
  void SetUseTralvo(bool on);

  // False while suspended. Changing it fires OnSuspend or OnResume.
  void SetActive(bool active) override;

  // The hub information, the request reader, then the application object
  // and its output (unless WebAppLockDown).
  bool DoUpdate() override;
  // Starts the link itself when it has qkUpdateOnLoad (outside design mode)
  // and StartOnLoad is on (the default; off serves without a hub).
  void Loaded() override;
  bool StartOnLoad() const { return startOnLoad_; }
  void SetStartOnLoad(bool on) { startOnLoad_ = on; }
  // Stops the link, with the goodbye messages.
  void BeforeDestruction() override;

  std::string StatusAppId() const override;

  // The application's current page; setting one without an application
  // object throws TWebException "Requires a WebApp Component!".
  TComponent* WebPage() const;
  void SetWebPage(TComponent* page);

  // Verbs: "Clear Stats||_CLEAR" resets the call statistics.
  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

  // The own mailslot name; the command line decides it.
  virtual std::string OwnMailslotName() const;

  // Carries out a stop that was asked for inside a call. Main thread; the
  // main loop runs it by itself.
  void FinishPendingStop();

  Event<TComponent*> OnSuspend;
  Event<TComponent*> OnResume;

  // ---- MailLink -----------------------------------------------------------
  void SendStatus() override;
  uint32_t IdleInterval() const override { return TWebRunnerCallStatistics::IdleInterval(); }
  void ProcessQueuedMessage(const std::string& message) override;
  bool ComponentStateIsEmpty() const override { return !IsDestroying(); }
  std::string MailTag() const override { return TWebRunnerBuiltIns::MailTag(); }

  using TWebRunnerBuiltIns::SendStatus;

 protected:
  void StartLink();
  void StopLink();
  // Main thread: the message the worker handed over is processed here.
  virtual void ProcessMessage() {}
  // Around processing a message and serving a call: a stop asked for
  // meanwhile is queued for the main loop when the outermost one ends.
  void EnterBusy() { ++busyDepth_; }
  void LeaveBusy();
  class BusyScope {
   public:
    explicit BusyScope(TWebRunnerApplicationLink& link) : link_(link) { link_.EnterBusy(); }
    ~BusyScope() { link_.LeaveBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    TWebRunnerApplicationLink& link_;
  };
  // The worker of the running listener; nullptr while stopped.
  TWebCommandLineIncomingMail* Worker() const;

 private:
  void StopNow();

  ComponentRef<TWebSessionApp> webApp_;
  ComponentRef<TWebAppOutput> webOutput_;
  ComponentRef<TWebServer> webServer_;
  bool webAppLockDown_ = false;
  bool startOnLoad_ = true;
  int busyDepth_ = 0;
  bool stopPending_ = false;
  TWebCommandLineMailThread* listener_ = nullptr;  // owned by the built-ins layer
  // Read by a queued stop: false once this component has gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TWebCommandLine : public TWebRunnerApplicationLink {
 public:
  // Registers itself as CurrentCommandLine().
  explicit TWebCommandLine(TComponent* owner);
  ~TWebCommandLine() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // "\\.\mailslot\WebApp." + the window handle; with CgiDirect the AppID of
  // the application object, or, without one, the program's name.
  std::string OwnMailslotName() const override;
  bool CgiDirect() const { return cgiDirect_; }
  // Restarts a running link under the new name.
  void SetCgiDirect(bool on);
  TNoSuchPage NoSuchPage() const { return noSuchPage_; }
  void SetNoSuchPage(TNoSuchPage value) { noSuchPage_ = value; }
  TWebCallSyncMode SyncMode() const { return syncMode_; }
  void SetSyncMode(TWebCallSyncMode mode) { syncMode_ = mode; }
  bool BeepOnPage() const { return beepOnPage_; }
  void SetBeepOnPage(bool on) { beepOnPage_ = on; }
  bool EnableMultiThreading() const { return enableMultiThreading_; }
  // On switches the hub information's EnableSaveState off.
  void SetEnableMultiThreading(bool on);

  // The message in CurrentMessage: runner command, hub command or request.
  // Main thread.
  void ProcessMessage() override;
  // Fills the request fields from a request message.
  void ParseRequestMessage(std::string_view message);
  // The counted request: reader, output, OnExecute, DispatchToApp, close.
  void ServeRequest();
  // True when the request was answered.
  bool DispatchToApp();
  // Closes the main window and ends the application.
  void TerminateApp();

  // MailLink: hands one queued message over by SyncMode. Worker thread.
  void HandOverMessage(TWebCommandLineIncomingMail& worker) override;
  // The posted hand-over (the WM_USER thread message): takes the queued
  // message, processes it and resumes the worker. Main thread.
  void ProcessPendingMessage();

  // The built-in pages (page id, session, command): true when one answered.
  // The macro library installs them; without them nothing answers.
  using BuiltInPagesHook =
      std::function<bool(std::string_view pageId, int64_t session, std::string_view command)>;
  void SetBuiltInPages(BuiltInPagesHook hook) { builtInPages_ = std::move(hook); }

  Event<TComponent*> OnFirstCall;
  Event<TComponent*> OnFrontDoorTriggered;
  // (Sender application, var Continue): true when the handler answered.
  Event<TComponent*, bool&> OnBadPageId;

 protected:
  void DoExecute() override;

 private:
  bool HandleHubCommand();
  void HandOverOnMainThread(TWebCommandLineIncomingMail& worker);
  void HandOverWaitingOnMainThread(TWebCommandLineIncomingMail& worker);
  void ChoosePage(const std::string& homePage, const std::string& frontDoor);
  bool AskBuiltIn(std::string_view pageId);
  bool ProducePage(bool answered);

  bool cgiDirect_ = false;
  TNoSuchPage noSuchPage_ = TNoSuchPage::nspError;
  TWebCallSyncMode syncMode_ = TWebCallSyncMode::synSync;
  bool beepOnPage_ = false;
  bool enableMultiThreading_ = false;
  BuiltInPagesHook builtInPages_;
  std::string incomingPageId_;
  std::string priorPageId_;
  std::string publishedWebPage_;
};

// The process's command line; nullptr when there is none.
TWebCommandLine* CurrentCommandLine();

}  // namespace tralvo
