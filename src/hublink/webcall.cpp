/*
 * Takes messages from a worker thread, handles them on the main thread and has the application
 * answer with a page. HandOverMessage chooses the way across by the sync mode;
 * HandOverOnMainThread then dequeues one message for ProcessMessage, which runs a hub command or
 * parses a request and serves it. Serving goes through the counted Execute to DoExecute,
 * DispatchToApp, ChoosePage and ProducePage, which share the request fields set while parsing.
 * Stopping the link joins the threads, so a stop asked for during a message is marked and finished
 * later from the main loop.
 */
#include "hublink/webcall.h"

#include <thread>

#include "base/Exception.h"
#include "base/InRequest.h"
#include "base/InfoLog.h"
#include "base/MainWindow.h"
#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "core/WebPageInterface.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/ResponseSender.h"
#include "hublink/TWebCommandLineIncomingMail.h"
#include "hublink/TWebRunnerApiMailThread.h"
#include "hublink/apicall.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "server/RunnerSettings.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "sessions/QueryString.h"
#include "sessions/websess.h"
#include "sessions/webvars.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TNoSuchPage>() {
  static const EnumInfo info{"nspError", "nspIndex", "nspIndexT", "nspIgnore"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TWebCallSyncMode>() {
  static const EnumInfo info{"synSync", "synSynMsg", "synMessage"};
  return info;
}

namespace {

TWebCommandLine* currentCommandLine = nullptr;

constexpr std::string_view kLineBreak = "\r\n";
// The runner settings slot of the default AppID.
constexpr int kDefaultAppIdSlot = 10;

std::string FirstLineOf(std::string_view message) {
  return std::string(message.substr(0, message.find(kLineBreak)));
}

// Calls a published method of the main window when it has one (the
// desktop layer's window operations); headless windows may lack them.
void CallMainWindow(std::string_view method) {
  if (TComponent* window = DesktopMainWindow()) CallPublishedMethod(*window, method);
}

// No window, no TrayWindow property or one that is not a boolean all count as an ordinary window,
// so callers fall back to Restore, Minimize and Close.
bool MainWindowIsTrayWindow() {
  TComponent* window = DesktopMainWindow();
  if (window == nullptr) return false;
  const std::optional<Value> tray = ReadProperty(*window, "TrayWindow");
  return tray && std::holds_alternative<bool>(*tray) && std::get<bool>(*tray);
}

}  // namespace

TWebCommandLine* CurrentCommandLine() {
  return currentCommandLine;
}

// ---- TWebRunnerApplicationLink ----------------------------------------------

TWebRunnerApplicationLink::TWebRunnerApplicationLink(TComponent* owner)
    : TWebRunnerBuiltIns(owner) {}

// The closure that LeaveBusy queues keeps a copy of alive_ and tests it before it touches this
// object, which may be gone when the main loop gets to it.
TWebRunnerApplicationLink::~TWebRunnerApplicationLink() {
  *alive_ = false;
}

const ClassInfo& TWebRunnerApplicationLink::StaticClass() {
  using C = TWebRunnerApplicationLink;
  static const ClassInfo info =
      ClassBuilder<C>("TWebRunnerApplicationLink", &TWebRunnerBuiltIns::StaticClass())
          .Property("UseTralvo", &C::UseTralvo, &C::SetUseTralvo,
                    {.defaultValue = false, .stored = false})
          .Property("WebAppLockDown", &C::WebAppLockDown, &C::SetWebAppLockDown,
                    {.defaultValue = false})
          .EventProperty("OnSuspend", &C::OnSuspend)
          .EventProperty("OnResume", &C::OnResume)
          .Build();
  return info;
}

TWebSessionApp* TWebRunnerApplicationLink::WebApp() const {
  return webApp_.get();
}

void TWebRunnerApplicationLink::SetWebApp(TWebSessionApp* app) {
  webApp_ = app;
}

TWebAppOutput* TWebRunnerApplicationLink::WebOutput() const {
  return webOutput_.get();
}

void TWebRunnerApplicationLink::SetWebOutput(TWebAppOutput* output) {
  webOutput_ = output;
}

TWebServer* TWebRunnerApplicationLink::WebServer() const {
  return webServer_.get();
}

void TWebRunnerApplicationLink::SetWebServer(TWebServer* server) {
  webServer_ = server;
}

TComponent* TWebRunnerApplicationLink::WebPage() const {
  TWebPageInterface* page = webApp_ ? webApp_->CurrentPage() : nullptr;
  return page != nullptr ? &page->PageComponent() : nullptr;
}

void TWebRunnerApplicationLink::SetWebPage(TComponent* page) {
  if (!webApp_) throw TWebException(this, "Requires a WebApp Component!");
  // A component that is not a page casts to null, and null is what the application then receives.
  webApp_->SetCurrentPage(dynamic_cast<TWebPageInterface*>(page));
}

// The own verb takes index 0 and the inherited ones move up by one. VerbText and RunVerb subtract
// that one again, so the three must change together.
int TWebRunnerApplicationLink::VerbCount() const {
  return 1 + TWebRunnerBuiltIns::VerbCount();
}

std::string TWebRunnerApplicationLink::VerbText(int index) const {
  return index == 0 ? "Clear Stats||_CLEAR" : TWebRunnerBuiltIns::VerbText(index - 1);
}

void TWebRunnerApplicationLink::RunVerb(int index) {
  if (index == 0)
    ResetStatistics();
  else
    TWebRunnerBuiltIns::RunVerb(index - 1);
}

bool TWebRunnerApplicationLink::UseTralvo() const {
  // A pending stop already reads as off, although the threads still run until the main loop joins
  // them.
  return listener_ != nullptr && !stopPending_;
}

void TWebRunnerApplicationLink::SetUseTralvo(bool on) {
  if (on)
    StartLink();
  else
    StopLink();
}

void TWebRunnerApplicationLink::SetActive(bool active) {
  // The state changes before the event, so a handler that reads Active sees the new value. The
  // event is raised even if the value was the same.
  TWebRunnerBuiltIns::SetActive(active);
  if (active)
    OnResume(this);
  else
    OnSuspend(this);
}

bool TWebRunnerApplicationLink::DoUpdate() {
  if (!TWebRunnerBuiltIns::DoUpdate()) return false;
  if (TWebBasicInfo* info = HubInfo()) info->Update();
  TComponent* owner = Owner();
  if (!webServer_ && owner != nullptr)
    webServer_ = Cast<TWebServer>(owner->FindComponentOfClass(TWebServer::StaticClass()));
  if (webServer_) webServer_->Update();
  // Unless locked down, the application is looked up again on each update, which replaces one set
  // through SetWebApp. The server above and the output below are looked up in the owner only while
  // unset.
  if (!webAppLockDown_ && owner != nullptr) {
    webApp_ = Cast<TWebSessionApp>(owner->FindComponentOfClass(TWebSessionApp::StaticClass()));
    if (webApp_)
      if (auto* output = dynamic_cast<TWebAppOutput*>(webApp_->CurrentOutput()))
        webOutput_ = output;
  }
  if (!webOutput_ && owner != nullptr)
    webOutput_ = Cast<TWebAppOutput>(owner->FindComponentOfClass(TWebAppOutput::StaticClass()));
  return true;
}

void TWebRunnerApplicationLink::Loaded() {
  TWebRunnerBuiltIns::Loaded();
  if (startOnLoad_ && !IsDesigning() && HasOption(TqkOption::qkUpdateOnLoad)) SetUseTralvo(true);
}

void TWebRunnerApplicationLink::BeforeDestruction() {
  // Read before StopNow, which clears listener_ and with it the sign that a goodbye is due.
  const bool hadListener = listener_ != nullptr;
  StopNow();
  if (hadListener) {
    // The link goes: the hub hears once more under the full mailslot name.
    const std::string tag = MailTag();
    WriteRetryScope retries(TWebCommandLineMailThread::kGoodbyeRetries);
    // With the tag MAIL7 the text is "API|MAIL7|", the slot name and "|EXIT"; with an empty tag it
    // starts "CMD||", so the slot name stays the third field.
    WriteToHub((tag.empty() ? "CMD|" : "API|") + tag + "|" + FullMailslotName(OwnMailslotName()) +
               "|EXIT");
  }
  TWebRunnerBuiltIns::BeforeDestruction();
}

std::string TWebRunnerApplicationLink::StatusAppId() const {
  // The AppID without the window handle that links carry: the hub routes by it.
  return webApp_ ? webApp_->TheAppID() : std::string();
}

std::string TWebRunnerApplicationLink::OwnMailslotName() const {
  return std::string(kMailslotPrefix) + "WebApp." + WindowHandleText();
}

TWebCommandLineIncomingMail* TWebRunnerApplicationLink::Worker() const {
  if (listener_ == nullptr) return nullptr;
  // The cast is unchecked: it relies on the listener made in StartLink running a worker of this
  // type.
  return static_cast<TWebCommandLineIncomingMail*>(&listener_->Worker());
}

void TWebRunnerApplicationLink::StartLink() {
  if (stopPending_) {
    // The threads never went; keep them.
    stopPending_ = false;
  } else if (listener_ == nullptr) {
    if (TWebBasicInfo* info = HubInfo()) info->Update();
    auto listener = std::make_unique<TWebCommandLineMailThread>(OwnMailslotName(), *this);
    // A plain pointer; ownership passes to SetListener below. It is set before Resume so that
    // Worker() already finds the listener once the thread runs.
    listener_ = listener.get();
    listener->Resume();
    SetListener(std::move(listener));
    // Responses go out on a thread of their own while the link runs.
    ResponseSender::Start();
  }
  OnResume(this);
}

void TWebRunnerApplicationLink::StopLink() {
  if (listener_ == nullptr || stopPending_) return;
  // Above 0 a message is being processed and the worker may be waiting for it to end. Joining that
  // worker from here would wait forever.
  if (busyDepth_ > 0)
    stopPending_ = true;  // LeaveBusy queues the rest
  else
    StopNow();
  OnSuspend(this);
}

void TWebRunnerApplicationLink::LeaveBusy() {
  // ProcessMessage and ServeRequest both open a scope, so the depth is 2 while a request is
  // served. Leaving the inner one gives 1 and does nothing; leaving the outer one gives 0 and
  // queues the stop.
  if (--busyDepth_ > 0 || !stopPending_) return;
  // Still inside the worker's hand-over, maybe under the statistics lock:
  // the threads are joined from the main loop, after this call returned.
  TApplication::Instance().Queue([alive = alive_, this] {
    if (*alive) FinishPendingStop();
  });
}

void TWebRunnerApplicationLink::FinishPendingStop() {
  // Both conditions are tested again because time has passed: StartLink may have withdrawn the
  // stop, or another message may be in progress, whose own LeaveBusy then queues the stop anew.
  if (stopPending_ && busyDepth_ == 0) StopNow();
}

void TWebRunnerApplicationLink::StopNow() {
  stopPending_ = false;
  if (listener_ == nullptr) return;
  // Cleared before the join, because main-thread work served during it may ask again: UseTralvo is
  // then false, Worker() is null and a nested StopNow returns early.
  listener_ = nullptr;
  // The responses finished so far go out before the goodbye.
  ResponseSender::Stop();
  // The listener's destructor stops the listener, the worker and sends the
  // goodbye; a worker waiting for the main thread is served meanwhile.
  std::unique_ptr<TMailBoxListenerThread> listener = TakeListener();
  listener.reset();
}

void TWebRunnerApplicationLink::SendStatus() {
  SendStatus(std::string_view(), std::string_view());
}

void TWebRunnerApplicationLink::ProcessQueuedMessage(const std::string& message) {
  // Only the basic worker (not the command line's) calls this.
  SetCurrentMessage(message);
  ProcessMessage();
}

// ---- TWebCommandLine --------------------------------------------------------

TWebCommandLine::TWebCommandLine(TComponent* owner) : TWebRunnerApplicationLink(owner) {
  currentCommandLine = this;
}

TWebCommandLine::~TWebCommandLine() {
  // A command line made later may have taken the place, and its pointer must outlast the end of
  // this one.
  if (currentCommandLine == this) currentCommandLine = nullptr;
}

const ClassInfo& TWebCommandLine::StaticClass() {
  using C = TWebCommandLine;
  static const ClassInfo info =
      ClassBuilder<C>("TWebCommandLine", &TWebRunnerApplicationLink::StaticClass())
          .Creator()
          .Property("CgiDirect", &C::CgiDirect, &C::SetCgiDirect, {.defaultValue = false})
          .Property("NoSuchPage", &C::NoSuchPage, &C::SetNoSuchPage, {.defaultValue = int64_t{0}})
          .Property("SyncMode", &C::SyncMode, &C::SetSyncMode, {.defaultValue = int64_t{0}})
          .Property("BeepOnPage", &C::BeepOnPage, &C::SetBeepOnPage, {.defaultValue = false})
          .Property("EnableMultiThreading", &C::EnableMultiThreading, &C::SetEnableMultiThreading,
                    {.defaultValue = false})
          .EventProperty("OnFirstCall", &C::OnFirstCall)
          .EventProperty("OnFrontDoorTriggered", &C::OnFrontDoorTriggered)
          .EventProperty("OnBadPageId", &C::OnBadPageId)
          .Build();
  return info;
}

std::string TWebCommandLine::OwnMailslotName() const {
  if (!cgiDirect_) return TWebRunnerApplicationLink::OwnMailslotName();
  std::string name = StatusAppId();
  // Without an AppID the program's file name serves, less its extension: shop.exe gives a slot
  // name ending in "WebApp.shop".
  if (name.empty()) name = ChangeFileExt(ExtractFileName(ProgramPath()), "");
  return std::string(kMailslotPrefix) + "WebApp." + name;
}

void TWebCommandLine::SetCgiDirect(bool on) {
  if (on == cgiDirect_) return;
  // The listener receives its mailslot name when it is made, and OwnMailslotName depends on this
  // mode.
  const bool running = UseTralvo();
  if (running) SetUseTralvo(false);
  cgiDirect_ = on;
  if (running) SetUseTralvo(true);
}

void TWebCommandLine::SetEnableMultiThreading(bool on) {
  enableMultiThreading_ = on;
  if (on)
    if (auto* info = dynamic_cast<TWebInfo*>(HubInfo())) info->SetEnableSaveState(false);
}

// ---- Dispatch modes ---------------------------------------------------------

void TWebCommandLine::HandOverMessage(TWebCommandLineIncomingMail& worker) {
  // The message stays in the worker's queue; nothing is dequeued here.
  if (worker.HandOverInProgress()) return;
  // synSync processes the message inside SynchronizeCall and is done when that returns. The other
  // two modes just mark a message as pending, wake the main loop and put the worker to sleep until
  // ProcessPendingMessage resumes it. They differ in the thread that sets the mark.
  switch (syncMode_) {
    case TWebCallSyncMode::synSync:
      worker.SynchronizeCall([this, &worker] { HandOverWaitingOnMainThread(worker); });
      return;
    case TWebCallSyncMode::synSynMsg:
      worker.SynchronizeCall([&worker] { worker.SetMessagePending(true); });
      break;
    case TWebCallSyncMode::synMessage:
      worker.SetMessagePending(true);
      break;
  }
  TApplication::Instance().PostThreadMessage(kWmUser, 0, 0);
  // Comes after the post, since a suspended thread could no longer wake the main loop. The main
  // thread may therefore get the message while the worker is still running.
  worker.Suspend();
}

void TWebCommandLine::ProcessPendingMessage() {
  TWebCommandLineIncomingMail* worker = Worker();
  if (worker == nullptr || !worker->MessagePending()) return;
  // Cleared before the work, so a further wake-up that arrives during it finds nothing pending and
  // returns at the test above.
  worker->SetMessagePending(false);
  HandOverOnMainThread(*worker);
  // The worker suspends itself right after posting; wait until it has, so
  // the resume is not lost.
  while (!worker->Suspended() && !worker->Finished()) std::this_thread::yield();
  worker->Resume();
}

// Under load the queue is rarely empty. Giving each message back to the
// worker before the next costs two thread wake-ups, a good part of a small
// page, so the main thread goes on with the messages that arrived meanwhile,
// as long as nothing else waits for it and at most a burst at a time; the
// status message is asked for between them as the worker would.
void TWebCommandLine::HandOverWaitingOnMainThread(TWebCommandLineIncomingMail& worker) {
  constexpr int kBurst = 32;
  HandOverOnMainThread(worker);
  TApplication& application = TApplication::Instance();
  // Counting starts at 1 for the message already handled above, so one burst takes at most 32
  // messages.
  for (int taken = 1; taken < kBurst; ++taken) {
    // Tested anew before each message, because the one just processed may have changed the sync
    // mode or ended the worker.
    if (syncMode_ != TWebCallSyncMode::synSync || worker.Terminated() || worker.Count() == 0 ||
        application.HasWaitingWork())
      return;
    worker.AskForStatus();
    HandOverOnMainThread(worker);
  }
}

void TWebCommandLine::HandOverOnMainThread(TWebCommandLineIncomingMail& worker) {
  // Turns away a second entry while a message is in progress; it would overwrite the current
  // message and the request fields halfway through.
  if (worker.HandOverInProgress()) return;
  worker.SetHandOverInProgress(true);
  try {
    // Held through ProcessMessage and not just for the dequeue. It is released before the flag is
    // cleared, on both ways out.
    std::lock_guard lock(worker.Lock());
    std::string message = worker.Dequeue();
    SetCurrentMessage(std::move(message));
    ProcessMessage();
  } catch (...) {
    // Left set, the flag would block the messages that follow.
    worker.SetHandOverInProgress(false);
    throw;
  }
  worker.SetHandOverInProgress(false);
}

// ---- Messages ---------------------------------------------------------------

void TWebCommandLine::ProcessMessage() {
  // Opened before anything can ask for a stop, so that StopLink called by a command or a handler
  // below marks the stop and does not join the worker.
  BusyScope busy(*this);
  if (TApplication::Instance().Terminated() || Listener() == nullptr) return;
  if (RunnerCommand(CurrentMessage())) return;
  if (HandleHubCommand()) {
    SetCurrentMessage({});
    return;
  }
  SetPageNotServed(false);
  // Kept whole, body included, because a request without a session number goes back to the hub
  // unchanged.
  const std::string message = CurrentMessage();
  ParseRequestMessage(message);
  if (SessionNumberOf(SessionText()).value_or(0) > 0)
    ServeRequest();
  else
    WriteToHub(message);  // the hub assigns a session number and sends it back
  SetCurrentMessage({});
}

bool TWebCommandLine::HandleHubCommand() {
  // The command word is the second field of the first line and the argument is the rest, further
  // bars included: "CMD|SWITCHAPPID|shop" gives SWITCHAPPID and "shop". A line without a bar is no
  // command.
  const std::string line = FirstLineOf(CurrentMessage());
  const size_t firstBar = line.find('|');
  if (firstBar == std::string::npos) return false;
  const size_t secondBar = line.find('|', firstBar + 1);
  const std::string word = line.substr(
      firstBar + 1, secondBar == std::string::npos ? std::string::npos : secondBar - firstBar - 1);
  const std::string argument = secondBar == std::string::npos ? "" : line.substr(secondBar + 1);
  TWebSessionApp* app = WebApp();
  if (word == "RESUME") {
    SetActive(true);
  } else if (word == "SUSPEND") {
    SetActive(false);
  } else if (word == "BRINGTOFRONT") {
    if (MainWindowIsTrayWindow()) {
      CallMainWindow("RestoreFromTray");
    } else {
      CallMainWindow("Restore");
      CallMainWindow("BringToFront");
    }
  } else if (word == "MINIMIZE") {
    CallMainWindow(MainWindowIsTrayWindow() ? "MinimizeToTray" : "Minimize");
  } else if (word == "TERMINATE") {
    TerminateApp();
  } else if (word == "REFRESH") {
    if (app != nullptr) app->Refresh();
  } else if (word == "SWITCHAPPID") {
    if (app != nullptr) {
      app->SetAppID(argument);
      app->Refresh();
    }
  } else {
    // An unknown word is no error: ProcessMessage goes on to parse the message as a request.
    return false;
  }
  return true;
}

void TWebCommandLine::TerminateApp() {
  if (MainWindowIsTrayWindow()) CallMainWindow("ExitFromTray");
  TApplication& application = TApplication::Instance();
  // Leaving through the tray may already have terminated the application, and then the window is
  // not closed as well.
  if (application.Terminated()) return;
  CallMainWindow("Close");
  // Needed besides Close, because a headless window may not have that method.
  application.Terminate();
}

void TWebCommandLine::ParseRequestMessage(std::string_view message) {
  const size_t lineEnd = message.find(kLineBreak);
  const std::string_view line = message.substr(0, lineEnd);
  SetRequestBody(lineEnd == std::string_view::npos ? std::string()
                                                   : std::string(message.substr(lineEnd + 2)));
  // Fields 1 to 6, then the rest of the line is the query text.
  std::string_view fields[6];
  // "5|c1|x|/run|a.ini|a.htm|shop|home" gives the tag MAIL5, connect ID c1, script /run, input
  // a.ini and output a.htm; the third field is passed over. The query text is "shop|home", with
  // its bar. If the line has fewer bars, the remaining fields and the query text are empty.
  std::string_view rest = line;
  for (int index = 0; index < 6; ++index) {
    const size_t bar = rest.find('|');
    fields[index] = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }
  const std::string& tag = TWebRunnerBuiltIns::MailTag();
  // Replaces an empty tag or one from an earlier request. A tag that begins otherwise is kept.
  if (tag.empty() || tag.starts_with("MAIL")) SetMailTag("MAIL" + std::string(fields[0]));
  SetConnectId(fields[1]);
  SetScriptUrl(std::string(fields[3]));
  SetInputName(std::string(fields[4]));
  SetOutputName(std::string(fields[5]));
  // The default AppID lies in the runner settings, read under a lock shared
  // by all processes; most requests name their AppID and never need it.
  QueryFields query = tralvo::ParseQueryString(rest, {});
  if (query.appId.empty())
    query = tralvo::ParseQueryString(rest, ReadRunnerSetting(kDefaultAppIdSlot));
  SetAppId(query.appId);
  SetAppHandle(query.handle);
  SetPageId(query.pageId);
  SetSessionText(query.sessionText);
  SetRequestCommand(query.command);
  SetNewSession(query.newSession);
  SetHiddenHandle(query.hiddenHandle);
  SetQueryString(query.Normalised());
}

// ---- Serving ----------------------------------------------------------------

void TWebCommandLine::ServeRequest() {
  BusyScope busy(*this);
  // Failures derived from std::exception stop here, so one bad request does not unwind through the
  // hand-over to the worker. They are kept in the application's errors and the log.
  try {
    Execute();  // counted; DoExecute does the work
  } catch (const std::exception& error) {
    if (TWebSessionApp* app = WebApp()) app->AddError(error.what());
    WriteInfoLog(std::string("request failed: ") + error.what());
  }
}

void TWebCommandLine::DoExecute() {
  SetInRequest(true);
  TWebAppOutput* output = WebOutput();
  // Holds the first failure until the request mark is cleared and the output closed. An error from
  // Close is passed on if nothing failed before it.
  std::exception_ptr failure;
  try {
    if (output != nullptr) {
      output->SetPrologue(TWebPrologue::proHTML);
      output->SetNotifyName(InputName());
      output->SetOutputFile(OutputName());
    }
    if (TWebServer* server = WebServer()) {
      server->ReadRequestText(RequestBody());
      server->SetIniFileName(InputName());
      server->Execute();
    }
    TWebRunnerBuiltIns::DoExecute();  // OnExecute, then the end of the call
    // A closed output means that the server or an OnExecute handler has already finished the
    // response, so the application is not asked for a second one.
    if (output != nullptr && output->Closed())
      SetPageNotServed(true);
    else if (WebApp() != nullptr)
      SetPageNotServed(!DispatchToApp());
  } catch (...) {
    failure = std::current_exception();
  }
  SetInRequest(false);
  // Within ServeRequest the busy scope is open, so this marks the stop, and the threads are joined
  // later from the main loop.
  if (TApplication::Instance().Terminated()) SetUseTralvo(false);
  try {
    if (output != nullptr) output->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

// Returns whether the request counts as answered; DoExecute stores the opposite as PageNotServed.
// The order of the checks matters, since several of them send a page and return before a session
// is set.
bool TWebCommandLine::DispatchToApp() {
  TWebSessionApp* app = WebApp();
  if (app == nullptr) return false;
  TWebAppOutput* output = WebOutput();
  if (!app->IsUpdated()) {
    if (output != nullptr) {
      output->SetOutputFile(OutputName());
      output->SendOpsPage(TWebOpsPageId::waLoading, ScriptUrl() + "?" + QueryString(), AppId());
    }
    // The loading page went out, yet the request still counts as not served.
    return false;
  }
  if (!FirstCallDone()) {
    // Set before the event, so a handler that fails or leads back here does not get a second first
    // call.
    SetFirstCallDone(true);
    OnFirstCall(this);
    app->TemplateSession();
  }

  app->SetInputName(InputName());
  app->SetOutputName(OutputName());
  app->SetNewSession(NewSession());
  app->SetSessionText(SessionText());
  // Works on the values handed over just above. Session text and new-session mark are read back
  // afterwards because the choice may have changed them.
  app->ChooseSession();
  SetSessionText(app->SessionText());
  SetNewSession(app->NewSession());
  app->SetRequestCommand(RequestCommand());
  // A request without a page ID takes the AppID. ChoosePage recognises that value and turns it
  // into the home page or front door when no page bears the name.
  if (PageId().empty()) SetPageId(AppId());
  incomingPageId_ = PageId();
  priorPageId_.clear();

  const std::string shutDown = app->AppDefault("ShutDown");
  if (!shutDown.empty() && (shutDown == incomingPageId_ || shutDown == RequestCommand())) {
    // The output ends the application once the page is delivered.
    if (output != nullptr) output->SendOpsPage(TWebOpsPageId::waShutDown, {}, AppId());
    return true;
  }
  // Tested after the shutdown request, so a suspended application can still be told to end.
  if (!Active()) {
    if (output != nullptr) output->SendOpsPage(TWebOpsPageId::waSuspended, {}, AppId());
    return true;
  }

  const std::string homePage = app->AppDefault("HomePage");
  const std::string frontDoor = app->AppDefault("FrontDoor");
  ChoosePage(homePage, frontDoor);

  app->SetSession(SessionNumberOf(SessionText()).value_or(0));
  if (NewSession())
    if (TKwSession* session = app->CurrentWebSession()) session->SetPriorPageId(priorPageId_);
  // Compares the page finally chosen, so the event is also raised when the surfer asked for the
  // front door directly.
  if (!frontDoor.empty() && SameText(app->ThePageID(), frontDoor)) OnFrontDoorTriggered(this);
  if (output != nullptr && output->Closed()) {
    // The new-session handling bounced the surfer (a redirect went out):
    // one request gets one response.
    app->EndSession();
    return true;
  }

  // From here on the candidates are tried in order: the application's page, the built-in page of
  // that ID, the built-in Index or IndexT if so configured, then InvalidPage. With InvalidPage
  // empty, the home page and the front door are tried in its place; "*" tries neither.
  bool answered = app->CurrentPage() != nullptr;
  if (!answered) {
    answered = AskBuiltIn(PageId());
    // The built-in handler may decline and yet have selected a page of the application, which then
    // answers.
    if (!answered && app->CurrentPage() != nullptr) answered = true;
  }
  if (!answered && noSuchPage_ == TNoSuchPage::nspIndex) answered = AskBuiltIn("Index");
  if (!answered && noSuchPage_ == TNoSuchPage::nspIndexT) answered = AskBuiltIn("IndexT");
  if (!answered) {
    const std::string invalidPage = app->AppDefault("InvalidPage");
    if (invalidPage.empty()) {
      // Setting the home page again is pointless when it is the ID that has just failed.
      if (!SameText(app->ThePageID(), homePage)) app->SetPageID(homePage);
      if (app->CurrentPage() == nullptr && !frontDoor.empty()) app->SetPageID(frontDoor);
    } else if (invalidPage != "*") {
      app->SetPageID(invalidPage);
    }
    answered = app->CurrentPage() != nullptr;
  }
  return ProducePage(answered);
}

void TWebCommandLine::ChoosePage(const std::string& homePage, const std::string& frontDoor) {
  TWebSessionApp& app = *WebApp();
  std::string pageId = PageId();
  // A new session enters by the front door. With the front door "door", a request for "news" keeps
  // "news" as the prior page and shows "door"; in a running session "news" stays.
  if (NewSession() && !frontDoor.empty() && !SameText(pageId, frontDoor)) {
    priorPageId_ = pageId;
    pageId = frontDoor;
  }
  if (pageId.empty()) pageId = homePage.empty() ? frontDoor : homePage;
  SetPageId(pageId);
  app.SetPageID(pageId);
  // No page bears the AppID, so the ID came from a request without a page or named just the
  // application. The home page comes first, then the front door.
  if (app.CurrentPage() == nullptr && SameText(pageId, app.TheAppID())) {
    const std::string fallback = !homePage.empty() ? homePage : frontDoor;
    if (fallback != app.ThePageID()) app.SetPageID(fallback);
  }
}

bool TWebCommandLine::AskBuiltIn(std::string_view pageId) {
  if (!builtInPages_) return false;
  TWebSessionApp& app = *WebApp();
  app.SetDynamicPage(true);
  bool answered = false;
  try {
    answered = builtInPages_(pageId, app.Session(), RequestCommand());
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    // The error page is a response, so this counts as answered and the later fallbacks do not
    // write another. An abort, caught above, leaves the request unanswered and lets them try.
    app.AddError(error.what());
    if (TWebAppOutput* output = WebOutput()) output->SendError(error.what());
    answered = true;
  }
  app.SetDynamicPage(false);
  return answered;
}

bool TWebCommandLine::ProducePage(bool answered) {
  TWebSessionApp& app = *WebApp();
  TWebAppOutput* output = WebOutput();
  TWebPageInterface* page = app.CurrentPage();
  if (answered) {
    // A page that is not up to date gets one refresh. If that does not help, the surfer is told
    // that the page is not ready and the application does not run.
    if (page != nullptr && !page->PageComponent().IsUpdated()) page->PageComponent().Refresh();
    // Without a page a built-in handler has answered, and the application still has to run.
    if (page == nullptr || page->PageComponent().IsUpdated()) {
      app.SetDynamicPage(true);
      try {
        app.Execute();
      } catch (...) {
        // Page mark and session are put back on failure too, or the next request would start with
        // those of this one.
        app.SetDynamicPage(false);
        app.SetSession(0);
        throw;
      }
      app.SetDynamicPage(false);
      app.SetSession(0);
    } else if (output != nullptr) {
      output->SendPageNotReady(PageId());
    }
  }
  // Asked again instead of using the local pointer, because Execute may have changed the current
  // page.
  if (app.CurrentPage() != nullptr) return answered;
  // Nothing is left to produce: either a built-in handler answered without a page, or unknown
  // pages are to be ignored. The latter closes the output and still reports the request as
  // unanswered.
  if (answered || noSuchPage_ == TNoSuchPage::nspIgnore) {
    if (output != nullptr) output->Close();
    return answered;
  }
  // The handler answered when it wrote to the output (its Continue flag
  // ends up False either way).
  const bool openBefore = output != nullptr && output->Buffer() != nullptr;
  bool continueRequest = true;
  OnBadPageId(&app, continueRequest);
  // A buffer that was open before the event proves nothing about the handler, so in that case only
  // a closed output counts. If there was none before, a new buffer is enough.
  const bool handled =
      output != nullptr && (output->Closed() || (output->Buffer() != nullptr && !openBefore));
  if (!handled && output != nullptr)
    output->SendNoSuchPage(PageId().empty() ? "(default)" : PageId());
  return handled;
}

}  // namespace tralvo
