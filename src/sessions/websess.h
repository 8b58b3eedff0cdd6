// TWebSessionApp: the layer of the application object that binds each
// request's session number to a session object (webvars.h). SetSession
// finds the object in memory, clones the template session for a new
// number, loads it from its session file and merges the posted form into
// it; EndSession saves, touches, deletes or drops it by SessionEndWith and
// frees it when sessions are shared. HouseClean drops expired and surplus
// in-memory objects.
//
// Objects. Session N > 0 is the component "x" + N owned by this object.
// The template is "kwSession0" (else "WebSession0") of this object's owner;
// it has the number 0, is never saved and is what new sessions are cloned
// from. Session files are named by the hub information (SessionFileName)
// and shared by every process of the AppID; readers and writers exclude
// each other with retries (SessionFile.h).
//
// Failures while restoring or saving are swallowed (the request goes on
// with the state the object holds) and noted in the info log. A save
// without an OnSaveClose handler makes its record here and, while writes
// are handed over (the response sender runs), leaves the file to the
// sender, which writes it before the request's response and notes its
// failure. Main thread only, one request at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Event.h"
#include "sessions/webcore.h"
#include "sessions/webvars.h"

namespace tralvo {

enum class TSessionEndWith { seSave, seDelete, seTouch, sePlaceHolder, seHouseClean, seIgnore };
template <>
const EnumInfo& EnumInfoOf<TSessionEndWith>();

// (Sender: the session object, Session: its number, Command: the request's).
using TWebSessionEvent = Event<TComponent*, int64_t, const std::string&>;
// (Sender: the application, FileHandle: the open descriptor, Reading).
using TWebSessionCloseEvent = Event<TComponent*, int, bool>;

class TWebSessionApp : public TWebSessionIDApp {
 public:
  static constexpr std::string_view kTemplateName = "kwSession0";
  static constexpr std::string_view kTemplateFallbackName = "WebSession0";

  explicit TWebSessionApp(TComponent* owner);
  ~TWebSessionApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- Settings ---------------------------------------------------------

  // Session objects live for one request and are re-read from their files.
  // The Defaults value ShareSessions overrides the property when not empty.
  bool ShareSessions() const;
  void SetShareSessions(bool on) { shareSessions_ = on; }
  // Sessions live in files; ShareByFile of the Defaults overrides it.
  bool ShareByFile() const;
  void SetShareByFile(bool on) { shareByFile_ = on; }
  TSessionEndWith SessionEndWith() const { return sessionEndWith_; }
  void SetSessionEndWith(TSessionEndWith endWith) { sessionEndWith_ = endWith; }

  // ---- Binding ----------------------------------------------------------

  int64_t Session() const { return CurrentSession(); }
  // Binds the request to the object of number (below 0 counts as 0),
  // creating it from the template when needed, and restores it when hub
  // information exists.
  virtual void SetSession(int64_t number);
  // The current object; binds one (SetSession(Session())) when there is none.
  virtual TKwSession* GetWebSession();
  // The current object without binding one; nullptr when none.
  TKwSession* CurrentWebSession() const { return current_.get(); }
  // The template session: kwSession0 (else WebSession0) of the owner when
  // it is of the session class; one of another class is freed.
  TKwSession* TemplateSession();
  // The class of session objects.
  virtual const ClassInfo& SessionClass() const;

  // ---- Start and end of a request ---------------------------------------

  // Loads the object from its file (sharing sessions by file, number not
  // 0), then merges it with the request; see the events.
  virtual void RestoreSessionObject(TKwSession& session);
  // Treats the object by SessionEndWith: save, delete the file, touch it,
  // write a placeholder and clean house, clean house, or nothing.
  virtual void SaveSessionObject(TKwSession& session);
  // RestoreSessionObject of the current object, then NewSessionHook when
  // the request is a new session.
  void ReloadSession();
  // SaveSessionObject of the current object; then frees it unless it is the
  // template, when sessions are shared or the session was deleted.
  void EndSession();
  // Runs for a new session: the front door (the Defaults value FrontDoor,
  // a page of the application) replaces another page id, which becomes the
  // session's PriorPageId; then OnNewSession.
  virtual void NewSessionHook();
  // Frees the session objects whose last request lies more than the hub
  // value SessionLifeMinutes back, then the oldest while more than
  // MaxOpenSessions of them stay in memory.
  void HouseClean();
  // The current session's RecordCheckBox; false without one.
  bool RecordCheckBox(std::string_view text);
  // When handles are used but hidden, tags the output buffer with
  // "<session>=<application handle>" for the runner.
  virtual void OutputOpenHook();

  // ---- Working state of the request -------------------------------------

  // 0 = none; set as the date of the files saved or touched.
  DateTime FileDateOverride() const { return fileDate_; }
  void SetFileDateOverride(DateTime date) { fileDate_ = date; }
  // Milliseconds since the session's previous request (0 for the first).
  int SessionInactive() const { return sessionInactive_; }
  void SetSessionInactive(int ms) { sessionInactive_ = ms; }
  bool BypassReconcileSession() const { return bypassReconcileSession_; }
  void SetBypassReconcileSession(bool on) { bypassReconcileSession_ = on; }
  // True while SetSession has bound an object that the reload still has
  // to merge: its update then leaves the merge to the reload.
  bool SessionMergeDeferred() const { return mergeDeferred_; }
  // Lets the layers above change the check box decision of the merge.
  virtual void ProcessCheckBoxesHook(bool& /*process*/, bool& /*clearPending*/) {}

  // ---- Events -----------------------------------------------------------

  TWebSessionEvent OnNewSession;
  TWebSessionEvent OnBeforeLoadSession;
  TWebSessionEvent OnAfterLoadSession;
  TWebSessionEvent OnSaveSession;
  TWebSessionCloseEvent OnSaveClose;

  // ---- Identity layer hooks ---------------------------------------------

  TComponent* CurrentSessionComponent() const override { return current_.get(); }
  TWebValueList* SessionLiterals() const override;
  const TWebListCollection* SessionTextAreas() const override;
  std::string SessionPriorPageId() const override;
  void EndSessionWithDelete() override { sessionEndWith_ = TSessionEndWith::seDelete; }

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 private:
  TKwSession* FindSessionObject(int64_t number) const;
  TKwSession& CreateSessionObject(int64_t number);
  TKwSession& CreateTemplate();
  bool RestoreReplacesLoadedLists() const;
  void TrimOpenSessions() const;
  void CollectSavedStates(TKwSession& session) const;
  void TouchSessionFile(TKwSession& session);
  bool SaveSessionFile(TKwSession& session);
  void NoteFailure(const std::string& what, int64_t number, const std::string& reason) const;
  void NoteFileFailure(const TKwSession& session) const;
  void SelectSessionFile();
  std::string VerbSuffix() const;
  void SetPublishedSession(int session) { SetSession(session); }
  int PublishedSession() const { return static_cast<int>(CurrentSession()); }
  TKwSession* PublishedWebSession() const;

  // The Defaults values of ShareSessions and ShareByFile, asked several
  // times per request: read again only when the Defaults or the setup
  // differ from those they were read for.
  struct SharingDefaults {
    bool read = false;
    uint64_t defaultsVersion = 0;
    std::string setup;
    std::string shareSessions;
    std::string shareByFile;
  };
  const SharingDefaults& Sharing() const;

  mutable SharingDefaults sharing_;
  ComponentRef<TKwSession> current_;
  ComponentRef<TKwSession> template_;
  bool shareSessions_ = true;
  bool shareByFile_ = true;
  TSessionEndWith sessionEndWith_ = TSessionEndWith::seSave;
  DateTime fileDate_;
  int sessionInactive_ = 0;
  bool bypassReconcileSession_ = false;
  bool mergeDeferred_ = false;
};

}  // namespace tralvo
