/*
 * Sets up the program's shared components and answers the events of its command line and
 * application object. ReadComponents drives the start: create, bind, then Loaded on each
 * component; FinishStartup later sets the command line's sync mode and aligns its active state
 * with the application. The handlers keep title, caption and menu in step with that state, and
 * choose the answer for new sessions, rejected addresses or browsers and unknown page ids.
 * TznMethodList lets further listeners join an event by taking over its handler and calling the
 * old one first.
 */
#include "core/dmTralvo.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <thread>
#include <unistd.h>

#include "base/ClassInfo.h"
#include "base/Exception.h"
#include "base/IniLink.h"
#include "base/MainWindow.h"
#include "base/TextUtil.h"
#include "base/webinifl.h"
#include "components/webmenu.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/webcall.h"
#include "macros/BrowserInfo.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TApplication.h"
#include "production/WebSend.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

// Read when CreateComponents configures the command line, so a change counts just for modules read
// afterwards.
std::atomic<bool> hubLinkAtStartup{true};
std::atomic<int64_t> customEventMacros{0};

// The desktop's default date and time text.
std::string NowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

// Yields an empty text when there is no main window, no Caption property or a Caption that is not
// a string.
std::string MainWindowCaption() {
  TComponent* window = DesktopMainWindow();
  if (window == nullptr) return {};
  const std::optional<Value> caption = ReadProperty(*window, "Caption");
  if (!caption || !std::holds_alternative<std::string>(*caption)) return {};
  return std::get<std::string>(*caption);
}

void SetMainWindowCaption(const std::string& caption) {
  if (TComponent* window = DesktopMainWindow()) WriteProperty(*window, "Caption", Value(caption));
}

}  // namespace

void SetHubLinkAtStartup(bool on) {
  hubLinkAtStartup = on;
}

bool HubLinkAtStartup() {
  return hubLinkAtStartup;
}

int64_t CustomEventMacroCount() {
  return customEventMacros;
}

void CountEventMacro(std::string_view name) {
  if (SameText(name, "evCustom")) ++customEventMacros;
}

std::string WithSuspendedMark(const std::string& caption, const std::string& dateTime) {
  return caption + std::string(TdmTralvoCore::kSuspendedMark) + dateTime;
}

// Cuts at the first mark, so one resume also clears a caption marked by two suspends in a row. A
// caption without a mark comes back unchanged.
std::string WithoutSuspendedMark(const std::string& caption) {
  const size_t mark = caption.find(TdmTralvoCore::kSuspendedMark);
  return mark == std::string::npos ? caption : caption.substr(0, mark);
}

// For example SHOP, 1234, tralvo and 77 give "SHOP.1234: tralvo [77]".
std::string ApplicationTitle(const std::string& appId, const std::string& handle,
                             const std::string& programFile, const std::string& processId) {
  return appId + "." + handle + ": " + programFile + " [" + processId + "]";
}

std::string RefererDomainOf(const std::string& serverName) {
  std::string domain = serverName;
  const size_t last = domain.rfind('.');
  if (last != std::string::npos) domain.erase(last);
  const size_t before = domain.rfind('.');
  if (before != std::string::npos) domain = domain.substr(before + 1);
  return domain + ".";
}

bool HasNoHubWord(const std::vector<std::string>& arguments) {
  for (std::string argument : arguments) {
    if (!argument.empty() && argument[0] == '-') argument[0] = '/';
    if (SameText(argument, "NoHub")) return true;
  }
  return false;
}

// ---- Event extension lists --------------------------------------------------

Event<TComponent*>* NotifyEventOf(TComponent& component, std::string_view eventName) {
  // A name that does not match falls through to the later casts, so a command line that is also an
  // action still finds OnExecute there.
  if (auto* link = dynamic_cast<TWebCommandLine*>(&component)) {
    if (SameText(eventName, "OnFirstCall")) return &link->OnFirstCall;
    if (SameText(eventName, "OnFrontDoorTriggered")) return &link->OnFrontDoorTriggered;
  }
  if (auto* link = dynamic_cast<TWebRunnerApplicationLink*>(&component)) {
    if (SameText(eventName, "OnSuspend")) return &link->OnSuspend;
    if (SameText(eventName, "OnResume")) return &link->OnResume;
  }
  if (auto* action = dynamic_cast<TqkAction*>(&component)) {
    if (SameText(eventName, "OnExecute")) return &action->OnExecute;
    if (SameText(eventName, "AfterExecute")) return &action->AfterExecute;
  }
  if (auto* updating = dynamic_cast<TQkComponent*>(&component)) {
    if (SameText(eventName, "OnUpdate")) return &updating->OnUpdate;
    if (SameText(eventName, "OnUnUpdate")) return &updating->OnUnUpdate;
  }
  return nullptr;
}

TznMethodList::TznMethodList(TComponent* object, std::string_view eventName) {
  if (object == nullptr) throw Exception("No Object specified for event extension");
  // The class must publish a method property of this name and NotifyEventOf must know it; if
  // either fails, the exception below comes before any handler is touched.
  const PropertyInfo* property = object->ClassType().FindProperty(eventName);
  event_ = property != nullptr && property->kind == PropertyKind::Method
               ? NotifyEventOf(*object, eventName)
               : nullptr;
  if (event_ == nullptr)
    throw Exception("No " + std::string(eventName) + " event on " + object->ClassName());
  previous_ = *event_;
  // The new handler holds this list's address, so the old one must be put back before the list
  // goes, as the destructor does.
  event_->Bind([this](TComponent* sender) { Dispatch(sender); }, previous_.HandlerName());
}

// Writes into the component through a plain pointer, so the component must still exist. A handler
// bound after this list took over the event is overwritten.
TznMethodList::~TznMethodList() {
  *event_ = previous_;
}

void TznMethodList::AddEntry(const void* receiver, std::string code, std::function<void()> call) {
  // The same receiver and code replace their earlier entry and move to the end: adding A, B and A
  // again leaves B, A, and A runs once per event.
  std::erase_if(entries_, [&](const Entry& entry) {
    return entry.receiver == receiver && entry.code == code;
  });
  entries_.push_back({receiver, std::move(code), std::move(call)});
}

void TznMethodList::Dispatch(TComponent* sender) {
  // Once the application is terminated, neither the original handler nor the listeners run.
  if (TApplication::Instance().Terminated()) return;
  previous_(sender);
  // A copy: a listener may add listeners.
  const std::vector<Entry> entries = entries_;
  // Entries added during this loop wait for the next event, and one replaced during it still runs
  // from the copy.
  for (const Entry& entry : entries) entry.call();
}

// ---- TdmTralvoCore ----------------------------------------------------------

TdmTralvoCore::TdmTralvoCore(TComponent* owner) : TDataModule(owner) {}

TdmTralvoCore::~TdmTralvoCore() {
  // dmTralvoCoreDestroy: the extension lists go while their components live.
  FreeExtensionLists();
  // The hook's callback holds this module's address, so it must not outlive the module. Zero means
  // no hook was added.
  if (messageHook_ != 0) TApplication::Instance().RemoveMessageHook(messageHook_);
}

const ClassInfo& TdmTralvoCore::StaticClass() {
  using C = TdmTralvoCore;
  static const ClassInfo info = ClassBuilder<C>("TdmTralvoCore", &TDataModule::StaticClass())
                                    .Creator()
                                    .Method("ShowAppIDInMenu", &C::ShowAppIDInMenu)
                                    .Build();
  return info;
}

// Kept out of the constructor, because virtual calls made there would not reach a derived class's
// CreateComponents and BindComponents.
void TdmTralvoCore::ReadComponents() {
  if (read_) return;
  read_ = true;
  BeginLoading();
  CreateComponents();
  // All components exist before the first link is set, so binding can use the member pointers
  // unchecked and in any order.
  BindComponents();
  // End of reading: each component in table order; those with
  // qkUpdateOnLoad update themselves now.
  for (int index = 0; index < ComponentCount(); ++index) Components(index)->Loaded();
  Loaded();
}

void TdmTralvoCore::CreateComponents() {
  auto make = [this]<class T>(T*& slot, const char* name) -> T& {
    // Marks the component as loading before its properties are set and records it in its member;
    // ReadComponents later calls its Loaded.
    T& component = Create<T>(name);
    component.BeginLoading();
    slot = &component;
    return component;
  };
  using enum TqkOption;

  TWebInfo& info = make(webInfo_, "WebInfo");
  info.SetqkOptions({qkUpdateOnLoad, qkUpdateOnGet});

  // The browser information: run by the request reader on every request.
  TkwBrowserInfo& browser = Create<TkwBrowserInfo>("Browser");
  // No member holds this one: BindComponents finds it by the name Browser, and without a match the
  // server gets no browser information.
  browser.BeginLoading();
  browser.SetqkOptions({});

  TWebAppOutput& output = make(webAppOutput_, "WebAppOutput");
  output.SetqkOptions({qkUpdateOnLoad});
  output.SetCrLfMode(TWebCrLfMode::HtmlCrLf);
  output.SetPrologue(TWebPrologue::proHTML);
  output.SetListAsMemo(false);
  output.SetShowOutput(TWebOutputMethods::outQuick);

  TWebServer& server = make(webServer_, "WebServer");
  server.SetqkOptions({qkUpdateOnLoad, qkUpdateOnGet});
  server.SetShowInput(false);
  server.SetExcludeNameStem("_");
  server.SetHTTP("80");
  server.SetHTTPS("443");

  TWebIniFileLink& iniLink = make(iniLink_, "IniLink");
  iniLink.SetqkOptions({qkUpdateOnLoad, qkUpdateOnGet, qkHideFromMenu});
  iniLink.SetFileType(TNameType::ftDefault);
  iniLink.SetFileLocation(TFileLocation::flWindowsDir);
  iniLink.SetSection("TRALVO");
  iniLink.SetEntry("InputSample");
  iniLink.SetLeaveOpen(false);

  TWebCommandLine& commandLine = make(webCommandLine_, "WebCommandLine");
  commandLine.SetqkOptions({qkUpdateOnLoad, qkUpdateOnGet});
  commandLine.SetActive(true);
  commandLine.SetWebAppLockDown(false);
  commandLine.SetBeepOnPage(false);
  commandLine.SetCgiDirect(false);
  commandLine.SetNoSuchPage(TNoSuchPage::nspError);
  commandLine.SetEnableMultiThreading(false);
  commandLine.SetStartOnLoad(HubLinkAtStartup());

  // qkApplication: the platform's message hook.
  messageHook_ = TApplication::Instance().AddMessageHook([this](const TApplication::Message& m) {
    bool handled = false;
    qkApplicationMessage(m.msg, m.wParam, m.lParam, handled);
    return handled;
  });
}

void TdmTralvoCore::BindComponents() {
  webInfo_->SetWebIni(iniLink_);
  webInfo_->OnUpdate.Bind(this, &TdmTralvoCore::WebInfoUpdate, "WebInfoUpdate");

  webAppOutput_->SetWebServer(webServer_);
  webServer_->SetWebIni(iniLink_);
  if (auto* browser = dynamic_cast<TkwBrowserInfo*>(FindComponent("Browser"))) {
    browser->SetWebIni(iniLink_);
    webServer_->SetWebBrowserInfo(browser);
  }

  TWebCommandLine& commandLine = *webCommandLine_;
  commandLine.SetWebIni(iniLink_);
  commandLine.SetWebOutput(webAppOutput_);
  commandLine.SetWebServer(webServer_);
  commandLine.OnExecute.Bind(this, &TdmTralvoCore::WebCommandLineExecute, "WebCommandLineExecute");
  commandLine.AfterExecute.Bind(this, &TdmTralvoCore::WebCommandLineAfterExecute,
                                "WebCommandLineAfterExecute");
  commandLine.OnBadPageId.Bind(this, &TdmTralvoCore::WebCommandLineBadPageId,
                               "WebCommandLineBadPageId");
  commandLine.OnSuspend.Bind(this, &TdmTralvoCore::WebCommandLineSuspend, "WebCommandLineSuspend");
  commandLine.OnResume.Bind(this, &TdmTralvoCore::WebCommandLineResume, "WebCommandLineResume");
}

TznMethodList& TdmTralvoCore::ExtensionList(ExtensionEvent event) {
  // Indexed by ExtensionEvent, so the names must follow the order of that enumeration.
  static constexpr const char* kNames[kExtensionCount] = {"OnExecute", "AfterExecute", "OnSuspend",
                                                          "OnResume"};
  std::unique_ptr<TznMethodList>& list = extensions_[event];
  // Made at the first request, which is when the command line's event is taken over. Without a
  // command line the constructor throws and the slot stays empty, so a later call can try again.
  if (!list) list = std::make_unique<TznMethodList>(CurrentCommandLine(), kNames[event]);
  return *list;
}

void TdmTralvoCore::FreeExtensionLists() {
  // Last made first, so each puts back the handler it found.
  for (int event = kExtensionCount - 1; event >= 0; --event) extensions_[event].reset();
}

bool TdmTralvoCore::FinishStartup() {
  if (startupDone_) return true;
  // Also changes WebAppNewSession, which from now on checks where a session number came from.
  startupDone_ = true;
  if (webCommandLine_ != nullptr) webCommandLine_->SetSyncMode(TWebCallSyncMode::synSync);
  // The built-in pages switch belongs to the macro library's application
  // class; this one serves no built-ins.
  WebAppUnUpdate(nullptr);
  return true;
}

void TdmTralvoCore::ShowAppIDInMenu() {
  TWebBasicApp* app = CurrentWebApp();
  TComponent* window = DesktopMainWindow();
  if (app == nullptr || window == nullptr) return;
  auto* menu = Cast<TWebMenu>(window->FindComponentOfClass(TWebMenu::StaticClass()));
  // The caption goes to the second item, index 1, so a shorter menu is left alone.
  if (menu == nullptr || menu->Items().Count() < 2) return;
  TWebMenuItem& item = menu->Items().Item(1);
  if (item.Caption() == TWebMenu::kComponentsCaption) return;
  item.SetCaption(app->IsUpdated() ? app->TheAppID() : "(AppID)");
}

// ---- Handlers ---------------------------------------------------------------

void TdmTralvoCore::WebAppUpdate(TComponent*) {
  TWebBasicApp* app = CurrentWebApp();
  if (app == nullptr) return;
  const std::string title =
      ApplicationTitle(app->TheAppID(), TWebRunnerBuiltIns::WindowHandleText(),
                       ExtractFileName(ProgramPath()), std::to_string(getpid()));
  // Replaces the whole title, so a suspended mark still on it goes as well.
  TApplication::Instance().SetTitle(title);
  SetMainWindowCaption(title);
  ShowAppIDInMenu();
  if (TWebCommandLine* commandLine = CurrentCommandLine()) {
    // With the NoHub word UseTralvo is switched off and Active stays as it is; without it, an
    // inactive command line is activated.
    if (HasNoHubWord(ProcessArguments())) {
      if (commandLine->UseTralvo()) commandLine->SetUseTralvo(false);
    } else if (!commandLine->Active()) {
      commandLine->SetActive(true);
    }
  }
  // CreateComponents makes no BrowserLink, so this applies just when a component of that name has
  // been added.
  if (TComponent* browserLink = FindComponent("BrowserLink"))
    WriteProperty(*browserLink, "InitialDir", Value(app->AppDefault("ExportDir")));
}

void TdmTralvoCore::WebAppUnUpdate(TComponent*) {
  if (TWebCommandLine* commandLine = CurrentCommandLine()) {
    TWebBasicApp* app = CurrentWebApp();
    // An application still updating counts as active, so an un-update raised meanwhile does not
    // switch the command line off; having no application does. The sender is unused, which lets
    // FinishStartup pass nullptr.
    commandLine->SetActive(app != nullptr && (app->IsUpdated() || app->IsUpdating()));
  }
  ShowAppIDInMenu();
}

void TdmTralvoCore::WebAppExecute(TComponent*, bool&) {
  if (auto* app = ClassCast<TWebOutputApp>(CurrentWebApp())) app->SendMacro("chOnExecute");
}

void TdmTralvoCore::WebAppNewSession(TComponent*, int64_t session, const std::string&) {
  auto* app = dynamic_cast<TWebOutputApp*>(CurrentWebApp());
  if (session == 0 || app == nullptr) return;
  if (startupDone_) {
    const TWebServerCustom* server = app->CurrentServer();
    const std::string query = server != nullptr ? server->CGIQueryString() : std::string();
    // Take session 4711 without cookies: if the query lacks 4711, the visitor did not send the
    // number and the macro is enough. If the query contains it, or sessions are kept in a cookie,
    // the bounce follows for non-robots and chNewSession still runs after it.
    if (!app->SessionInCookie() && query.find(std::to_string(session)) == std::string::npos) {
      app->SendMacro("chNewSession");
      return;
    }
    // A number the surfer brought along, with no stored session behind it.
    if (!app->IsRobotSession()) app->BounceToFreshSession();
  }
  app->SendMacro("chNewSession");
}

void TdmTralvoCore::WebAppBadIP(TComponent*, bool& continueRequest) {
  continueRequest = true;
  auto* app = dynamic_cast<TWebOutputApp*>(CurrentWebApp());
  if (app == nullptr) return;
  const TWebServerCustom* server = app->CurrentServer();
  if (server == nullptr) return;
  const std::string domain = RefererDomainOf(server->CGIServerName());
  if (FindText(server->CGIReferer(), domain) != std::string::npos) return;
  app->SetPageID(app->AppDefault("BadIpPage"));
  if (!app->IsRobotSession()) app->BounceToFreshSession();
}

void TdmTralvoCore::WebAppBadBrowser(TComponent*, bool& continueRequest) {
  continueRequest = true;
  auto* app = dynamic_cast<TWebOutputApp*>(CurrentWebApp());
  if (app == nullptr) return;
  app->SetPageID(app->AppDefault("BadBrowserPage"));
  // Robot sessions get the replacement page without a fresh session.
  if (!app->IsRobotSession()) app->BounceToFreshSession();
}

// Treats the unknown page id as a macro name: if that macro has a definition, its text is the
// answer, followed by a bounce to the prior page.
void TdmTralvoCore::WebCommandLineBadPageId(TComponent*, bool& continueRequest) {
  auto* app = dynamic_cast<TWebOutputApp*>(CurrentWebApp());
  TWebCommandLine* commandLine = CurrentCommandLine();
  if (app == nullptr || commandLine == nullptr || app->Macros() == nullptr) return;
  const std::string definition = app->Macros()->ValueOf(commandLine->PageId());
  // Ends as false in both outcomes: at once without a definition, and on the last line after one
  // has been sent. The early return above leaves the caller's value.
  continueRequest = !definition.empty();
  if (definition.empty()) return;
  app->SendText(definition);
  // Fetched before EndSession, since the bounce needs the session's prior page. Without a session
  // the macro is just "bounce|".
  const TKwSession* session = app->GetWebSession();
  app->SendMacro("bounce|" + (session != nullptr ? session->PriorAppPage() : std::string()));
  app->EndSession();
  continueRequest = false;
}

void TdmTralvoCore::WebCommandLineSuspend(TComponent*) {
  // Taken once, so caption and title carry the same time.
  const std::string now = NowText();
  SetMainWindowCaption(WithSuspendedMark(MainWindowCaption(), now));
  TApplication& application = TApplication::Instance();
  application.SetTitle(WithSuspendedMark(application.Title(), now));
  application.ProcessMessages();
}

void TdmTralvoCore::WebCommandLineResume(TComponent*) {
  SetMainWindowCaption(WithoutSuspendedMark(MainWindowCaption()));
  TApplication& application = TApplication::Instance();
  application.SetTitle(WithoutSuspendedMark(application.Title()));
  application.ProcessMessages();
}

// Switching the AppID from inside a request is left to the hub's
// SWITCHAPPID command; these two handlers have nothing to do.
void TdmTralvoCore::WebCommandLineExecute(TComponent*) {}
void TdmTralvoCore::WebCommandLineAfterExecute(TComponent*) {}

void TdmTralvoCore::WebInfoUpdate(TComponent*) {}

// The handled flag is never set, so the hook reports false even for the message acted on here.
void TdmTralvoCore::qkApplicationMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool&) {
  if (msg != kWmUser || wParam != 0 || lParam != 0) return;
  TWebCommandLine* commandLine = CurrentCommandLine();
  if (commandLine == nullptr) return;
  // Gives other threads a chance to run before the pending message is processed.
  std::this_thread::yield();
  commandLine->ProcessPendingMessage();
}

}  // namespace tralvo
