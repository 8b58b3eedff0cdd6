// The session objects: what the application remembers of one surfer
// between two requests.
//   TWebExtended       the component layer the session objects stand on
//   TWebBasicSession   literals, check boxes (checked and pending), text
//                      areas, image maps, saved states of page components,
//                      where the surfer came from; the merge with the
//                      request and the operations on the session's own file
//   TKwSessionVars     holder of an application's typed session variables
//   TKwSession         the class made at run time: custom variables, page
//                      counts and costs, timing of the surfer's requests
//
// The session number is the object's Tag and is stored with it. The
// application object (TWebSessionApp, websess.h) binds, restores, merges and
// saves these objects; a session reaches the request through it.
//
// Typed session variables. An application derives its variables from
// TKwSessionVars with published properties of its own, and a session class
// from TKwSession whose NewVars makes them:
//
//   class TShopVars : public TKwSessionVars {  // Vars.Basket, Vars.Visits
//     ... StaticClass() with .Property("Basket", ...) ...
//   };
//   class TShopSession : public TKwSession {
//     ... StaticClass() chained to TKwSession's, with Creator() ...
//     std::unique_ptr<TKwSessionVars> NewVars() override {
//       return std::make_unique<TShopVars>(*this);
//     }
//   };
//
// The variables are then written to the session file as Vars.<name> and
// read back into the same object. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/updateok.h"
#include "core/WebList.h"
#include "server/TWebListCollection.h"
#include "sessions/ParkedSessions.h"
#include "sessions/SessionFile.h"
#include "sessions/SessionLists.h"

namespace tralvo {

class TWebBasicApp;
class TWebSessionApp;

enum class TSessionFlag {
  sfChanged,
  sfStreaming,  // set while the object is read from or written to its file
  sfImagesOk,
  sfBackGroundOk,
  sfHtml3Ok,
  sfMetaRefreshOk,
  sfFramesOk,
};
using TSessionFlags = SetOf<TSessionFlag>;
template <>
const EnumInfo& EnumInfoOf<TSessionFlag>();

class TWebExtended : public TQkComponent {
 public:
  using TQkComponent::TQkComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

class TWebBasicSession : public TWebExtended {
 public:
  explicit TWebBasicSession(TComponent* owner);
  ~TWebBasicSession() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The application using the session; the process's application object
  // while none is set.
  TWebBasicApp* WebApp() const;
  void SetWebApp(TWebBasicApp* app) { webApp_ = app; }
  // WebApp when it has the session layer, else nullptr.
  TWebSessionApp* SessionApp() const;

  int64_t SessionNumber() const { return Tag(); }

  TSessionFlags SessionFlags() const { return flags_; }
  void SetSessionFlags(TSessionFlags flags) { flags_ = flags; }
  bool IsStreaming() const { return flags_.Has(TSessionFlag::sfStreaming); }

  // The stored lists (owned).
  TWebValueList* Literals() const { return literals_.get(); }
  TWebValueList* Checked() const { return checked_.get(); }
  TWebValueList* Pending() const { return pending_.get(); }
  TWebListCollection* TextAreas() const { return textAreas_.get(); }
  TWebValueList* ImageMaps() const { return imageMaps_.get(); }
  TWebStateList* SavedStates() const { return savedStates_.get(); }
  // Empties the lists a load replaces: literals, checked, pending, text
  // areas and saved states (the properties named in kLoadedLists).
  void ClearLoadedLists();
  static constexpr std::string_view kLoadedLists[] = {"Literals", "Checked", "Pending", "TextAreas",
                                                      "SavedStates"};

  // The lines of Literals (Checked) whose name does not begin with the
  // request's exclude stem, each followed by "<br>".
  std::string PubLiterals() const;
  std::string PubChecked() const;

  const std::string& ModuleReferer() const { return moduleReferer_; }
  void SetModuleReferer(const std::string& referer) { moduleReferer_ = referer; }
  const std::string& PriorAppPage() const { return priorAppPage_; }
  // "AppID:PageID". A new AppID (ignoring case) first records the request's
  // referer as ModuleReferer; a referer naming a runner program (".exe" or
  // ".dll") gets "?" + the prior AppID, page and session number appended,
  // so the way back into the other application is kept. Reading a file
  // only sets the text.
  void SetPriorAppPage(const std::string& appPage);
  std::string PriorAppId() const;
  void SetPriorAppId(const std::string& appId);
  std::string PriorPageId() const;
  void SetPriorPageId(const std::string& pageId);
  const std::string& BrowserID() const { return browserId_; }
  void SetBrowserID(const std::string& id) { browserId_ = id; }

  // Records a check box written into the page: text is name or name=value.
  // Returns whether the box is checked now (its Checked value, of the part
  // after "Checked." when the name has that prefix, begins with "Y").
  // Pending gets name=value, else name=Yes or name=No by the answer.
  bool RecordCheckBox(std::string_view text);
  // The Checked value of name begins with "Y" (ignoring case).
  bool IsChecked(std::string_view name) const;

  // The hub's saved states of the open actions (trailing "|" removed) as
  // this session's SavedStates; Pending loses its excluded names first.
  void TakeInitialSavedStates();

  // ---- The session's own file (numbers above 0 only) -------------------

  // SessionFileName of the hub information; empty without a number above
  // 0 or without updated hub information.
  std::string FileName() const;
  // Writes the object. False (with the reason in LastFileResult) on failure.
  // The file a load of this request (or an earlier request: KeptFiles.h)
  // left open is written while it is still the file of that name.
  bool SaveToFile();
  // SaveToFile, but while writes are handed over (HandedOverWrites.h) only
  // the record is made here: the file is written on the thread that takes
  // the write, which notes a failure in the info log as NoteSessionFileFailure
  // of appName. LastFileResult then tells only whether the record was made.
  bool HandOverSave(const std::string& appName);
  // Reads the stored properties into the object. A missing, empty, busy or
  // unreadable file is a failed load that leaves the object as it was.
  // The file stays open, unlocked, for the save and later requests
  // (KeptFiles.h); a kept file is read again under its lock every time.
  bool LoadFromFile();
  // An empty file under the session's name.
  bool WritePlaceholder();
  // Sets the file's date to `date`.
  bool TouchFile(DateTime date);
  const SessionFileResult& LastFileResult() const { return lastFileResult_; }
  // Hands the file a load or save left open to the files kept between
  // requests (closes it when an OnSaveClose handler was given it).
  void CloseKeptFile();
  // Before the object is freed: when its last save wrote the lists as they
  // are now, their lines are parked for the next load of the session
  // (ParkedSessions.h) and the lists are left empty.
  void ParkLines();

  // ---- The merge with the request -------------------------------------

  // The session update: the merge with the request, when the application
  // is updated, the number is not 0, the object is not streaming and the
  // application neither bypasses nor defers it.
  bool DoUpdate() override;
  // The merge itself (text areas, form literals, numbered values, check
  // boxes, saved states). Classes add their part after the inherited one.
  virtual void ReconcileWithRequest(TWebSessionApp& app);

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 protected:
  // The request's exclude stem ("_" without a request reader).
  std::string ExcludeNameStem() const;
  // The request's referer; empty without a request reader.
  std::string RequestReferer() const;

 private:
  std::string PublicLines(const TWebValueList& list) const;
  SessionFileOptions FileOptions(bool reading);
  // FileName, or empty with the failure noted as the last file result.
  std::string FileNameToUse();
  // The lists whose lines are parked, in the order of ParkedSession::lists.
  std::array<TStringList*, kParkedLists> ParkedLists() const;
  bool TakeParkedLines(TStringList& list);
  bool PutReadLines(TStringList& list, std::vector<TStringEntry>& lines);
  // keptFile_ becomes the file kept for name, unless it is that already.
  void TakeKeptFileOf(const std::string& name);
  // The lists' versions as the save wrote them, for ParkLines.
  void NoteSavedVersions();
  void MergeTextAreas(const TWebListCollection& posted);
  void MergeNumberedBoxes();
  void MergeCheckBoxes(TWebSessionApp& app, TWebStoreList& formLiterals);
  void ApplySavedStates(TWebSessionApp& app);

  ComponentRef<TWebBasicApp> webApp_;
  TSessionFlags flags_;
  std::unique_ptr<TSessionList<TWebValueList>> literals_;
  std::unique_ptr<TSessionList<TWebValueList>> checked_;
  std::unique_ptr<TSessionList<TWebValueList>> pending_;
  std::unique_ptr<TWebListCollection> textAreas_;
  std::unique_ptr<TSessionList<TWebValueList>> imageMaps_;
  std::unique_ptr<TSessionList<TWebStateList>> savedStates_;
  std::string moduleReferer_;
  std::string priorAppPage_;
  std::string browserId_;
  SessionFileResult lastFileResult_;
  // The file as the last load left it, open, for the save of the request.
  LockedFile keptFile_;
  std::string keptFileName_;
  // The record the last save wrote and the lists' versions then.
  std::string savedRecord_;
  std::array<uint64_t, kParkedLists> savedVersions_{};
  // While a load reads: what was parked for the file, and whether the file
  // holds its record.
  std::unique_ptr<ParkedSession> parked_;
  bool parkedMatches_ = false;
};

class TKwSession;

// The holder of custom session variables; see the file comment.
class TKwSessionVars : public TPersistent {
 public:
  explicit TKwSessionVars(TKwSession& session) : session_(session) {}
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
  TKwSession& Session() const { return session_; }

 private:
  TKwSession& session_;
};

class TKwSession : public TWebBasicSession {
 public:
  explicit TKwSession(TComponent* owner);
  ~TKwSession() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Makes the variables (NewVars runs here, once the object is complete)
  // and, at run time, sets SessionCreated.
  void AfterConstruction() override;
  // The variables class of this session class; the base has none of its own.
  virtual std::unique_ptr<TKwSessionVars> NewVars();
  TKwSessionVars* Vars() const { return vars_.get(); }

  int PageCount() const { return pageCount_; }
  void SetPageCount(int count) { pageCount_ = count; }
  int PageCost() const { return pageCost_; }
  void SetPageCost(int cost) { pageCost_ = cost; }
  int MacroCost() const { return macroCost_; }
  void SetMacroCost(int cost) { macroCost_ = cost; }
  int SessionCost() const { return pageCost_ + macroCost_; }

  const std::string& SessionReferer() const { return sessionReferer_; }
  void SetSessionReferer(const std::string& referer) { sessionReferer_ = referer; }
  const std::string& SessionRemoteAddress() const { return sessionRemoteAddress_; }
  void SetSessionRemoteAddress(const std::string& address) { sessionRemoteAddress_ = address; }
  DateTime SessionCreated() const { return created_; }
  void SetSessionCreated(DateTime created) { created_ = created; }
  DateTime SessionLastActivated() const { return lastActivated_; }
  void SetSessionLastActivated(DateTime last) { lastActivated_ = last; }
  // Whole seconds since SessionCreated; 0 while it is not set.
  int SessionElapsed() const;
  double SessionAverageInterval() const { return averageInterval_; }
  void SetSessionAverageInterval(double ms) { averageInterval_ = ms; }

  // The base merge, then the timing: the gap since the last request (a day
  // or more counts as none) becomes the application's SessionInactive and
  // feeds the moving average; the first page records referer and address.
  void ReconcileWithRequest(TWebSessionApp& app) override;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 private:
  void EditVars();

  std::unique_ptr<TKwSessionVars> vars_;
  int pageCount_ = 0;
  int pageCost_ = 0;
  int macroCost_ = 0;
  std::string sessionReferer_;
  std::string sessionRemoteAddress_;
  DateTime created_;
  DateTime lastActivated_;
  double averageInterval_ = 0;
};

// "<app name>: <what> Session #<number>: <reason>" to the info log.
void NoteSessionFailure(std::string_view appName, std::string_view what, int64_t number,
                        std::string_view reason);
// A failed session file operation ("File of"), unless the file was missing
// or empty (a new session).
void NoteSessionFileFailure(std::string_view appName, int64_t number,
                            const SessionFileResult& result);

// Registers TWebBasicSession and TKwSession with ComponentClasses(); safe
// to call more than once.
void RegisterSessionClasses();

}  // namespace tralvo
