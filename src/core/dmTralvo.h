// The core data module TdmTralvoCore: the framework components that every
// application process needs (hub information, response writer, request
// reader, configuration link, command line) with their settings, the
// handlers of the application's life-cycle events, and the event extension
// lists that let the desktop shell listen to the command line's events.
// The application module (dmKWApp.h) inherits it and adds the application
// object and the template session.
//
// The module is made by ReadComponents: it creates the components in table
// order with their stored settings and then ends their loading in the same
// order, which updates each one that has qkUpdateOnLoad (the command line
// starts the hub link there).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Event.h"
#include "base/TDataModule.h"

namespace tralvo {

class TWebAppOutput;
class TWebCommandLine;
class TWebIniFileLink;
class TWebInfo;
class TWebOutputApp;
class TWebServer;

// One of a component's published notification events (Sender only), with
// more than one listener: the handler assigned before comes first, then the
// added ones in order. Freeing the list puts the earlier handler back.
class TznMethodList {
 public:
  // Throws Exception "No Object specified for event extension" without an
  // object and "No <name> event on <class>" when the class has no such
  // published notification event.
  TznMethodList(TComponent* object, std::string_view eventName);
  ~TznMethodList();
  TznMethodList(const TznMethodList&) = delete;
  TznMethodList& operator=(const TznMethodList&) = delete;

  // Adds receiver->method, after removing an entry with the same receiver
  // and method. A missing receiver or method adds nothing.
  template <class Receiver>
  void Add(Receiver* receiver, void (Receiver::*method)()) {
    if (receiver == nullptr || method == nullptr) return;
    std::string code(sizeof(method), '\0');
    std::memcpy(code.data(), &method, sizeof(method));
    AddEntry(receiver, std::move(code), [receiver, method] { (receiver->*method)(); });
  }
  // The added entries (the earlier handler not counted).
  int Count() const { return static_cast<int>(entries_.size()); }

  // The dispatcher: the earlier handler with the sender, then every entry;
  // nothing while the application terminates.
  void Dispatch(TComponent* sender);

 private:
  struct Entry {
    const void* receiver;
    std::string code;
    std::function<void()> call;
  };
  void AddEntry(const void* receiver, std::string code, std::function<void()> call);

  Event<TComponent*>* event_;
  Event<TComponent*> previous_;
  std::vector<Entry> entries_;
};

// The named notification event of a component; nullptr when it has none.
Event<TComponent*>* NotifyEventOf(TComponent& component, std::string_view eventName);

// Whether the command line starts the hub link when the module is read
// (on by default; "--render" serves without a hub). Set before
// ReadComponents.
void SetHubLinkAtStartup(bool on);
bool HubLinkAtStartup();

// The number of "evCustom" event macros expanded in this process.
int64_t CustomEventMacroCount();
void CountEventMacro(std::string_view name);

class TdmTralvoCore : public TDataModule {
 public:
  explicit TdmTralvoCore(TComponent* owner);
  ~TdmTralvoCore() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Creates the components with their settings, then ends loading in table
  // order. Once.
  void ReadComponents();

  // The components (nullptr before ReadComponents).
  TWebInfo* WebInfo() const { return webInfo_; }
  TWebAppOutput* WebAppOutput() const { return webAppOutput_; }
  TWebServer* WebServer() const { return webServer_; }
  TWebIniFileLink* IniLink() const { return iniLink_; }
  TWebCommandLine* WebCommandLine() const { return webCommandLine_; }

  // Set by FinishStartup, never cleared.
  bool StartupDone() const { return startupDone_; }
  // Once: SyncMode synSync, then WebAppUnUpdate. True.
  bool FinishStartup();

  // Listeners of the command line's events (the main window registers them).
  template <class Receiver>
  void AddOnExecute(Receiver* receiver, void (Receiver::*method)()) {
    ExtensionList(kOnExecute).Add(receiver, method);
  }
  template <class Receiver>
  void AddAfterExecute(Receiver* receiver, void (Receiver::*method)()) {
    ExtensionList(kAfterExecute).Add(receiver, method);
  }
  template <class Receiver>
  void AddOnSuspend(Receiver* receiver, void (Receiver::*method)()) {
    ExtensionList(kOnSuspend).Add(receiver, method);
  }
  template <class Receiver>
  void AddOnResume(Receiver* receiver, void (Receiver::*method)()) {
    ExtensionList(kOnResume).Add(receiver, method);
  }

  // The second item of the main window's menu shows the AppID (or "(AppID)"
  // while not loaded), unless it is the "&Components" menu.
  void ShowAppIDInMenu();

  // ---- Handlers (bound by the stored settings) --------------------------
  void WebAppUpdate(TComponent* sender);
  void WebAppUnUpdate(TComponent* sender);
  void WebAppExecute(TComponent* sender, bool& continueRequest);
  void WebAppNewSession(TComponent* sender, int64_t session, const std::string& command);
  void WebAppBadIP(TComponent* sender, bool& continueRequest);
  void WebAppBadBrowser(TComponent* sender, bool& continueRequest);
  void WebCommandLineBadPageId(TComponent* sender, bool& continueRequest);
  void WebCommandLineSuspend(TComponent* sender);
  void WebCommandLineResume(TComponent* sender);
  void WebCommandLineExecute(TComponent* sender);
  void WebCommandLineAfterExecute(TComponent* sender);
  void WebInfoUpdate(TComponent* sender);
  // The platform's message hook: WM_USER (0, 0) runs the command line's
  // posted hand-over. Handled stays as it came.
  void qkApplicationMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, bool& handled);

  static constexpr std::string_view kSuspendedMark = " -- SUSPENDED ";

 protected:
  // Creates this module's components in table order (loading) with their
  // settings; classes add theirs after the inherited ones.
  virtual void CreateComponents();
  // Binds references and handlers once every component exists.
  virtual void BindComponents();
  // The application object, when the module has one.
  virtual TWebOutputApp* Application() const { return nullptr; }

 private:
  enum ExtensionEvent { kOnExecute, kAfterExecute, kOnSuspend, kOnResume, kExtensionCount };
  TznMethodList& ExtensionList(ExtensionEvent event);
  void FreeExtensionLists();

  TWebInfo* webInfo_ = nullptr;
  TWebAppOutput* webAppOutput_ = nullptr;
  TWebServer* webServer_ = nullptr;
  TWebIniFileLink* iniLink_ = nullptr;
  TWebCommandLine* webCommandLine_ = nullptr;
  int messageHook_ = 0;
  bool startupDone_ = false;
  bool read_ = false;
  std::unique_ptr<TznMethodList> extensions_[kExtensionCount];
};

// Appends " -- SUSPENDED " and a date-time text; cuts at the first mark.
std::string WithSuspendedMark(const std::string& caption, const std::string& dateTime);
std::string WithoutSuspendedMark(const std::string& caption);
// The main window's title after a configuration load:
// AppID "." handle ": " program file name " [" process id "]".
std::string ApplicationTitle(const std::string& appId, const std::string& handle,
                             const std::string& programFile, const std::string& processId);
// The domain part that the bad-IP test looks for in the referer: the server
// name without its last label, then only its last remaining label, + ".".
std::string RefererDomainOf(const std::string& serverName);
// The bare argument "NoHub" (any case; "-NoHub" and "/NoHub" do not count).
bool HasNoHubWord(const std::vector<std::string>& arguments);

}  // namespace tralvo
