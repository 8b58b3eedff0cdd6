/*
 * Binds a session object to the number of the current request, fills it from its file and saves or
 * drops it when the request ends. SetSession picks the end mode, finds or creates the object and,
 * with hub information, goes on to ReloadSession, which restores it and runs the new-session
 * steps. EndSession then acts on the end mode and frees the object unless it is the template or
 * has to stay in memory. Event handlers and house cleaning can free the bound object, so current_
 * and the local references are checked again after such calls.
 */
#include "sessions/websess.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>

#include "base/DesktopServices.h"
#include "base/Exception.h"
#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "hubinfo/HubDialogs.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Paths.h"
#include "server/TWebOutputStream.h"
#include "server/htmlbase.h"
#include "sessions/CloneComponent.h"
#include "sessions/SessionClock.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TSessionEndWith>() {
  static const EnumInfo info{"seSave",        "seDelete",     "seTouch",
                             "sePlaceHolder", "seHouseClean", "seIgnore"};
  return info;
}

TWebSessionApp::TWebSessionApp(TComponent* owner) : TWebSessionIDApp(owner) {}

TWebSessionApp::~TWebSessionApp() = default;

const ClassInfo& TWebSessionApp::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebSessionApp>("TWebSessionApp", &TWebSessionIDApp::StaticClass())
          .Property("ShareSessions", &TWebSessionApp::ShareSessions,
                    &TWebSessionApp::SetShareSessions, {.defaultValue = true})
          .Property("ShareByFile", &TWebSessionApp::ShareByFile, &TWebSessionApp::SetShareByFile,
                    {.defaultValue = true})
          .Property("Session", &TWebSessionApp::PublishedSession,
                    &TWebSessionApp::SetPublishedSession, {.stored = false})
          .Property("SessionEndWith", &TWebSessionApp::SessionEndWith,
                    &TWebSessionApp::SetSessionEndWith, {.defaultValue = int64_t{0}})
          .ReadOnly("WebSession", &TWebSessionApp::PublishedWebSession, {.stored = false})
          .EventProperty("OnNewSession", &TWebSessionApp::OnNewSession)
          .EventProperty("OnBeforeLoadSession", &TWebSessionApp::OnBeforeLoadSession)
          .EventProperty("OnAfterLoadSession", &TWebSessionApp::OnAfterLoadSession)
          .EventProperty("OnSaveSession", &TWebSessionApp::OnSaveSession)
          .EventProperty("OnSaveClose", &TWebSessionApp::OnSaveClose)
          .Build();
  return info;
}

// ---- Settings --------------------------------------------------------------

// AppDefault depends on the Defaults lines and the hub information's setup.
const TWebSessionApp::SharingDefaults& TWebSessionApp::Sharing() const {
  // The cached texts count as current only while both the Defaults version and the setup id match
  // those they were read under; a change of either reads both texts again.
  const uint64_t version = Defaults()->Version();
  const TWebBasicInfo* info = HubInfo();
  std::string setup = info != nullptr ? info->SetupId() : std::string();
  if (!sharing_.read || sharing_.defaultsVersion != version || sharing_.setup != setup) {
    // If one of the reads throws, the cache stays marked as unread, so a half-updated pair is not
    // used by the next call.
    sharing_.read = false;  // until both are read
    sharing_.shareSessions = AppDefault("ShareSessions");
    sharing_.shareByFile = AppDefault("ShareByFile");
    sharing_.defaultsVersion = version;
    sharing_.setup = std::move(setup);
    sharing_.read = true;
  }
  return sharing_;
}

// A non-empty application default outranks the published property: setting the property changes
// nothing visible while that default exists.
bool TWebSessionApp::ShareSessions() const {
  const std::string& value = Sharing().shareSessions;
  return value.empty() ? shareSessions_ : TextIsTrue(value);
}

bool TWebSessionApp::ShareByFile() const {
  const std::string& value = Sharing().shareByFile;
  return value.empty() ? shareByFile_ : TextIsTrue(value);
}

// The class new session objects are created from, and the one a component found under a template
// name has to inherit from to be accepted.
const ClassInfo& TWebSessionApp::SessionClass() const {
  return TKwSession::StaticClass();
}

// ---- Binding ---------------------------------------------------------------

namespace {

// Whether a handler of the session's events could run code of its own
// before the restore: its update's event, or any event bound by name.
bool HasEventHandlers(const TKwSession& session) {
  if (session.OnUpdate.Assigned()) return true;
  for (const PropertyInfo& property : session.ClassType().Properties()) {
    if (property.kind != PropertyKind::Method || !property.read) continue;
    // An event property reads as the name of its handler; an empty name means that nothing is
    // bound.
    const Value handler = property.read(session);
    const std::string* name = std::get_if<std::string>(&handler);
    if (name != nullptr && !name->empty()) return true;
  }
  return false;
}

}  // namespace

// Returns the remembered template, or searches the owner under two names and remembers the result.
// A component that has one of the names but is not of the session class is freed, and the caller
// gets null as if there were none.
TKwSession* TWebSessionApp::TemplateSession() {
  if (template_) return template_.get();
  TComponent* owner = Owner();
  if (owner == nullptr) return nullptr;
  TComponent* found = owner->FindComponent(kTemplateName);
  if (found == nullptr) found = owner->FindComponent(kTemplateFallbackName);
  if (found == nullptr) return nullptr;
  auto* session = dynamic_cast<TKwSession*>(found);
  if (session == nullptr || !found->InheritsFrom(SessionClass())) {
    TComponent::Free(found);
    return nullptr;
  }
  template_ = session;
  return session;
}

// The names here have to match those CreateSessionObject gives: session 42 is "kwSession42" in the
// owner while designing and "x42" inside this object otherwise. If the two differ, a lookup misses
// the existing object and another one is created.
TKwSession* TWebSessionApp::FindSessionObject(int64_t number) const {
  if (IsDesigning()) {
    if (Owner() == nullptr) return nullptr;
    return dynamic_cast<TKwSession*>(Owner()->FindComponent("kwSession" + std::to_string(number)));
  }
  return dynamic_cast<TKwSession*>(FindComponent("x" + std::to_string(number)));
}

// A new template, made by the component registry in the owner just before
// this object, with the initial saved states.
TKwSession& TWebSessionApp::CreateTemplate() {
  TComponent* owner = Owner() != nullptr ? Owner() : this;
  auto* session = dynamic_cast<TKwSession*>(SessionClass().Create(owner));
  if (session == nullptr)
    throw TWebException(this, "Session class " + SessionClass().Name() + " cannot be created");
  if (owner == Owner()) session->SetComponentIndex(ComponentIndex());
  session->SetWebApp(this);
  session->TakeInitialSavedStates();
  // Remembered here because the name is given by the caller afterwards; until then a search by
  // name could not find it.
  template_ = session;
  return *session;
}

TKwSession& TWebSessionApp::CreateSessionObject(int64_t number) {
  // Number 0 stands for no session and is served by the template itself, so it takes the
  // design-style name even at run time.
  const bool designName = number == 0 || IsDesigning();
  const std::string name = (designName ? "kwSession" : "x") + std::to_string(number);
  if (designName) {
    // Only number 0 may share an existing template; a numbered session being designed gets an
    // object of its own.
    TKwSession* templateSession = number == 0 ? TemplateSession() : nullptr;
    if (templateSession != nullptr) return *templateSession;
    TKwSession& created = CreateTemplate();
    created.SetName(name);
    return created;
  }
  TKwSession* session = nullptr;
  // Without a template the object is created from the session class; in both cases this object
  // owns it under its "x" name, where FindSessionObject looks.
  if (TKwSession* templateSession = TemplateSession()) {
    // The restore empties the loaded lists before anyone can see them, so
    // they are not copied only to be thrown away.
    const bool listsReplaced = RestoreReplacesLoadedLists() && !HasEventHandlers(*templateSession);
    std::span<const std::string_view> leftEmpty;
    if (listsReplaced) leftEmpty = TWebBasicSession::kLoadedLists;
    session = &ClassCast<TKwSession>(CloneComponent(this, *templateSession, name, leftEmpty));
    // The clone carries the template's creation time; this session starts now.
    session->SetSessionCreated(SessionNow());
  } else {
    session = dynamic_cast<TKwSession*>(SessionClass().Create(this));
    if (session == nullptr)
      throw TWebException(this, "Session class " + SessionClass().Name() + " cannot be created");
    session->SetName(name);
  }
  // With ShareSessions off the restore reads no file and so cannot tell whether the session is
  // new; having to make the object is the sign instead.
  if (!ShareSessions()) SetNewSession(true);
  if (auto* info = ClassCast<TWebInfo>(HubInfo())) info->AddOpenComponent(session);
  return *session;
}

// What SetSession will do with a new object: the reload (with hub
// information) loads it from its file after emptying the loaded lists, and
// no handler of ours looks at it before.
bool TWebSessionApp::RestoreReplacesLoadedLists() const {
  // Has to stay in step with SetSession and RestoreSessionObject: the restore needs hub
  // information, and the lists are cleared only with both sharing settings on. If this returned
  // true in another case, the clone would lose the template's lists.
  return HubInfo() != nullptr && ShareSessions() && ShareByFile() &&
         !OnBeforeLoadSession.Assigned();
}

void TWebSessionApp::SetSession(int64_t number) {
  // Forgets the file time of the previous request, so that TouchSessionFile takes a fresh one.
  fileDate_ = {};
  // Both sharing settings on means saving, ShareByFile alone a placeholder, anything else house
  // cleaning. The choice overwrites an earlier SessionEndWith, so a different ending has to be set
  // after this call.
  if (ShareSessions() && ShareByFile())
    sessionEndWith_ = TSessionEndWith::seSave;
  else if (ShareByFile())
    sessionEndWith_ = TSessionEndWith::sePlaceHolder;
  else
    sessionEndWith_ = TSessionEndWith::seHouseClean;
  if (number < 0) number = 0;
  SetSessionNumber(number);

  // The bound object is kept when its tag already equals the number. Otherwise a positive number
  // is looked up by name, while 0 goes straight to CreateSessionObject and gets the template.
  TKwSession* session = current_.get();
  if (session == nullptr || session->Tag() != number)
    session = number > 0 ? FindSessionObject(number) : nullptr;
  if (session == nullptr) session = &CreateSessionObject(number);
  current_ = session;

  // The tag is what the next SetSession compares with, and a clone may not have the right one yet.
  session->SetTag(static_cast<int>(number));
  session->SetWebApp(this);
  const bool reloads = HubInfo() != nullptr;
  // The reload merges once, after the file is read.
  mergeDeferred_ = reloads;
  // The flag is cleared on both ways out; left set after a failed update, it would carry over into
  // later requests.
  try {
    session->Update();
  } catch (...) {
    mergeDeferred_ = false;
    throw;
  }
  mergeDeferred_ = false;
  if (!reloads) return;
  // Trimming comes last, after the restore and its handlers have finished with the session.
  ReloadSession();
  TrimOpenSessions();
}

void TWebSessionApp::TrimOpenSessions() const {
  auto* sorter = dynamic_cast<TWebSorterInfo*>(HubInfo());
  // Trimming needs a sorter and a limit above 0. Entries go from the front of the list: with 12
  // open and a limit of 10, the first two are deleted.
  if (sorter == nullptr || sorter->MaxOpenSessions() <= 0) return;
  TWebOpenSessionsList* open = sorter->WebOpenSessions();
  while (open->Count() > sorter->MaxOpenSessions()) open->Delete(0);
}

// Binds on first use, so a plain read can load a file and run event handlers. The result may still
// be null if a handler freed the object.
TKwSession* TWebSessionApp::GetWebSession() {
  if (!current_) SetSession(CurrentSession());
  return current_.get();
}

TKwSession* TWebSessionApp::PublishedWebSession() const {
  // Reading the published property can therefore bind a session, in spite of the const signature.
  return const_cast<TWebSessionApp*>(this)->GetWebSession();
}

// ---- Start and end of a request -------------------------------------------

void TWebSessionApp::NoteFailure(const std::string& what, int64_t number,
                                 const std::string& reason) const {
  NoteSessionFailure(Name(), what, number, reason);
}

void TWebSessionApp::NoteFileFailure(const TKwSession& session) const {
  NoteSessionFileFailure(Name(), session.SessionNumber(), session.LastFileResult());
}

void TWebSessionApp::RestoreSessionObject(TKwSession& session) {
  // The handlers called below may free the session; this reference shows whether it still exists
  // before it is touched again.
  ComponentRef<TKwSession> alive(&session);
  const int64_t number = session.SessionNumber();
  try {
    if (ShowsStatus()) SetStatus("Restoring Session #" + std::to_string(number));
    OnBeforeLoadSession(&session, number, RequestCommand());
    bool loaded = true;
    // Number 0 is the template and is not loaded from a file.
    if (alive && ShareSessions() && ShareByFile() && number != 0) {
      // Emptied before loading so that lines from the template or an earlier request do not mix
      // with those of the file.
      session.ClearLoadedLists();
      loaded = session.LoadFromFile();
      if (!loaded) NoteFileFailure(session);
      // A file that cannot be loaded makes the session a new one, which ReloadSession then acts
      // on.
      SetNewSession(!loaded);
    }
    if (!alive) return;
    session.SetWebApp(this);
    // Runs after a failed load too, so that a new session also receives the values of the request.
    session.Refresh();  // the session update: the merge with the request
    // loaded is still true when no load was attempted, so the handler also runs for sessions that
    // are not kept in files; it is left out only after a failed load.
    if (loaded && alive) OnAfterLoadSession(&session, number, RequestCommand());
  } catch (const std::exception& error) {
    // Failures stop here: they are noted, the remaining restore steps are skipped and the request
    // goes on with the object as it stands.
    NoteFailure("Restoring", number, error.what());
  } catch (...) {
    NoteFailure("Restoring", number, "unknown failure");
  }
}

void TWebSessionApp::ReloadSession() {
  TKwSession* session = current_.get();
  if (session == nullptr) return;
  RestoreSessionObject(*session);
  // Asked after the restore, because the restore may just have set or cleared the flag.
  if (NewSession()) NewSessionHook();
}

void TWebSessionApp::NewSessionHook() {
  const std::string frontDoor = AppDefault("FrontDoor");
  // A front door that is not in the Pages list is ignored.
  if (!frontDoor.empty() && Pages()->IndexOfName(frontDoor) >= 0) {
    const std::string pageId = ThePageID();
    if (!SameText(pageId, frontDoor)) {
      // The requested page is kept before it is replaced: a request for "orders" with the front
      // door "home" shows "home" and remembers "orders" as the prior page.
      if (TKwSession* session = current_.get()) session->SetPriorPageId(pageId);
      SetPageID(frontDoor);
    }
  }
  // Fires whether or not the front door changed the page, so the handler sees the page finally
  // chosen.
  OnNewSession(current_.get(), CurrentSession(), RequestCommand());
}

namespace {

// Assign, changing only the lines that differ: the states loaded at the
// start of a request are mostly those collected at its end.
void AssignLines(TWebStateList& target, const TWebStateList& source) {
  if (&target == &source) return;
  // Lines are replaced by position below, which needs equal counts and would upset the order of a
  // sorted list or stored hash values; those cases take the full assignment.
  if (target.Count() != source.Count() || target.Sorted() || target.StoreHashValue()) {
    target.Assign(source);
    return;
  }
  const std::vector<TStringEntry>& from = source.Entries();
  const std::vector<TStringEntry>& to = target.Entries();  // changed in place only
  for (int i = 0; i < target.Count(); ++i) {
    const TStringEntry& entry = from[static_cast<size_t>(i)];
    const TStringEntry& held = to[static_cast<size_t>(i)];
    // Text and object are compared separately, so a list of 50 lines with one changed text causes
    // a single write.
    if (held.text != entry.text) target.SetString(i, entry.text);
    if (held.object != entry.object) target.SetObject(i, entry.object);
  }
}

}  // namespace

// The saved states of the open actions go with the session.
void TWebSessionApp::CollectSavedStates(TKwSession& session) const {
  // The template keeps its initial states; otherwise the open actions of one request would be
  // cloned into later sessions.
  if (&session == template_.get()) return;
  auto* info = dynamic_cast<TWebInfo*>(HubInfo());
  if (info == nullptr) return;
  AssignLines(*session.SavedStates(), *info->WebOpenActions());
}

void TWebSessionApp::TouchSessionFile(TKwSession& session) {
  // Zero days means that no time is set yet. The time is taken once, so repeated touches in a
  // request write the same one.
  if (fileDate_.days == 0) fileDate_ = SessionNow();
  if (!session.TouchFile(fileDate_)) SetStatus(session.LastFileResult().message);
}

// An OnSaveClose handler is handed the open file, so its save stays here.
bool TWebSessionApp::SaveSessionFile(TKwSession& session) {
  if (OnSaveClose.Assigned()) return session.SaveToFile();
  return session.HandOverSave(Name());
}

void TWebSessionApp::SaveSessionObject(TKwSession& session) {
  ComponentRef<TKwSession> alive(&session);
  const int64_t number = session.SessionNumber();
  try {
    if (ShowsStatus()) SetStatus("Saving Session #" + std::to_string(number));
    // Runs before the end mode is read, so the handler can still change SessionEndWith for this
    // request. It may also free the session, hence the check that follows.
    OnSaveSession(&session, number, RequestCommand());
    if (!alive) return;
    CollectSavedStates(session);
    // The template, number 0, has no file, so the file steps below are skipped for it.
    const bool hasFile = number > 0;
    switch (sessionEndWith_) {
      case TSessionEndWith::seSave:
        if (hasFile && !SaveSessionFile(session)) NoteFileFailure(session);
        break;
      case TSessionEndWith::seDelete:
        if (hasFile && HubInfo() != nullptr) HubInfo()->DeleteSessionFile(number);
        break;
      case TSessionEndWith::seTouch:
        if (hasFile) TouchSessionFile(session);
        break;
      case TSessionEndWith::sePlaceHolder:
        if (hasFile && !session.WritePlaceholder()) NoteFileFailure(session);
        // House cleaning may free this very session, so the placeholder is written first and the
        // session is not used afterwards.
        HouseClean();
        break;
      case TSessionEndWith::seHouseClean:
        HouseClean();
        break;
      case TSessionEndWith::seIgnore:
        break;
    }
  } catch (const std::exception& error) {
    // Noted rather than passed on, so that EndSession can still close the kept file and free the
    // object.
    NoteFailure("Saving", number, error.what());
  } catch (...) {
    NoteFailure("Saving", number, "unknown failure");
  }
}

void TWebSessionApp::EndSession() {
  TKwSession* session = current_.get();
  if (session == nullptr) return;
  SaveSessionObject(*session);
  session = current_.get();  // house cleaning may have freed it
  if (session == nullptr) return;
  session->CloseKeptFile();
  // The template outlives the request, since later sessions are cloned from it.
  if (session == template_.get()) return;
  // A session that is not shared stays in memory under its name, where the next request with its
  // number finds it, unless it is being deleted.
  if (ShareSessions() || sessionEndWith_ == TSessionEndWith::seDelete) {
    // Unbound before it is freed, so that current_ does not refer to an object being destroyed.
    current_ = nullptr;
    if (sessionEndWith_ == TSessionEndWith::seSave) session->ParkLines();
    TComponent::Free(session);
  }
}

// Works in two passes: sessions idle for longer than the configured life go first, then the oldest
// ones until the component limit holds. The bound session is not exempt.
void TWebSessionApp::HouseClean() {
  const std::string lifeText =
      HubInfo() != nullptr ? HubInfo()->ReadHubValue("SessionLifeMinutes") : "";
  char* end = nullptr;
  const long minutes = lifeText.empty() ? 0 : std::strtol(lifeText.c_str(), &end, 10);
  // The whole text has to be a number: "30" gives 1800000 ms, while an empty text, "30m" or "-5"
  // gives 0 and switches the age pass off.
  const bool isNumber = !lifeText.empty() && end != nullptr && *end == '\0';
  const double lifeMs = isNumber && minutes > 0 ? static_cast<double>(minutes) * 60000.0 : 0;
  if (lifeMs > 0) {
    const DateTime now = SessionNow();
    // Counts down because freeing a component moves the later ones forward. Position 0 is left
    // alone.
    for (int i = ComponentCount() - 1; i >= 1; --i) {
      auto* session = dynamic_cast<TKwSession*>(Components(i));
      // A session without an activation time has no age to judge and is kept.
      if (session == nullptr || session->SessionLastActivated().days == 0) continue;
      // Times are in days, with the time of day as the fraction: half a day idle is 43200000 ms,
      // which a life of 720 minutes just still allows.
      const double ageMs = (now.days - session->SessionLastActivated().days) * kMillisecondsPerDay;
      if (ageMs > lifeMs) TComponent::Free(session);
    }
  }
  auto* sorter = dynamic_cast<TWebSorterInfo*>(HubInfo());
  if (sorter == nullptr || sorter->MaxOpenSessions() <= 0) return;
  // Only session objects are dropped: the oldest first (the lowest
  // positions after the first), until the limit holds.
  while (ComponentCount() > sorter->MaxOpenSessions() + 1) {
    // Components of other kinds count towards the limit but are not dropped: with a limit of 10
    // the loop aims at 11 components, the first one included.
    TComponent* oldest = nullptr;
    for (int i = 1; i < ComponentCount() && oldest == nullptr; ++i)
      if (dynamic_cast<TWebBasicSession*>(Components(i)) != nullptr) oldest = Components(i);
    // Without this exit the loop would not end once the remaining components are no sessions but
    // still exceed the limit.
    if (oldest == nullptr) break;
    TComponent::Free(oldest);
  }
}

bool TWebSessionApp::RecordCheckBox(std::string_view text) {
  // Uses the bound session without binding one; with none bound the answer is false.
  TKwSession* session = current_.get();
  return session != nullptr && session->RecordCheckBox(text);
}

void TWebSessionApp::OutputOpenHook() {
  if (!CgiUseHandle() || !CgiHideHandle()) return;
  TWebBasicOutput* output = CurrentOutput();
  if (output == nullptr || output->Buffer() == nullptr) return;
  // The tag joins number and handle, so session 42 gives "42=" followed by the handle. The session
  // number has to be stored before the output opens.
  output->Buffer()->SetHandleTag(std::to_string(CurrentSession()) + "=" + ApplicationHandle());
}

// ---- Identity layer hooks -------------------------------------------------

TWebValueList* TWebSessionApp::SessionLiterals() const {
  // This hook and the two after it read current_ directly, so looking up a value does not bind or
  // load a session.
  return current_ ? current_->Literals() : nullptr;
}

const TWebListCollection* TWebSessionApp::SessionTextAreas() const {
  return current_ ? current_->TextAreas() : nullptr;
}

std::string TWebSessionApp::SessionPriorPageId() const {
  return current_ ? current_->PriorPageId() : std::string();
}

// ---- Verbs -----------------------------------------------------------------

namespace {
// The order is the order of the verbs, and kCount has to stay last: it is the offset at which the
// inherited verbs begin.
enum class AppSessionVerb { kEdit, kSave, kReload, kSelect, kDeleteAll, kSeparator, kCount };
constexpr int kAppSessionVerbCount = static_cast<int>(AppSessionVerb::kCount);
}  // namespace

std::string TWebSessionApp::VerbSuffix() const {
  return IsDesigning() ? " #" + std::to_string(CurrentSession()) : " Session";
}

int TWebSessionApp::VerbCount() const {
  return kAppSessionVerbCount + TWebSessionIDApp::VerbCount();
}

std::string TWebSessionApp::VerbText(int index) const {
  switch (static_cast<AppSessionVerb>(index)) {
    case AppSessionVerb::kEdit:
      return "Edit" + VerbSuffix();
    case AppSessionVerb::kSave:
      return "Save" + VerbSuffix();
    case AppSessionVerb::kReload:
      return "Reload" + VerbSuffix();
    case AppSessionVerb::kSelect:
      return "Select Session";
    case AppSessionVerb::kDeleteAll:
      return "Delete Sessions";
    case AppSessionVerb::kSeparator:
      return "-";
    default:
      // With six verbs here, index 7 is the inherited verb 1.
      return TWebSessionIDApp::VerbText(index - kAppSessionVerbCount);
  }
}

void TWebSessionApp::RunVerb(int index) {
  if (index < 0) return;
  // Inherited verbs run outside the try block, so their exceptions reach the caller; those of the
  // verbs below end up as status text.
  if (index >= kAppSessionVerbCount) {
    TWebSessionIDApp::RunVerb(index - kAppSessionVerbCount);
    return;
  }
  try {
    switch (static_cast<AppSessionVerb>(index)) {
      case AppSessionVerb::kEdit:
        if (TKwSession* session = GetWebSession())
          DesktopServices().ShowPropertyInspector(*session);
        break;
      case AppSessionVerb::kSave:
        // Does the complete end of a request, so the session may be unbound and freed afterwards;
        // the Edit verb then binds it again.
        EndSession();
        break;
      case AppSessionVerb::kReload:
        ReloadSession();
        break;
      case AppSessionVerb::kSelect:
        SelectSessionFile();
        break;
      default:  // "Delete Sessions" and the separator do nothing
        break;
    }
  } catch (const std::exception& error) {
    SetStatus(error.what());
  }
}

// The files of the sessions directory (top level) to pick from; the name
// up to its first "." is the number.
void TWebSessionApp::SelectSessionFile() {
  if (HubInfo() == nullptr || HubInfo()->SessionsDir().empty()) return;
  std::vector<std::string> names;
  if (DIR* directory = ::opendir(NativePath(HubInfo()->SessionsDir()).c_str())) {
    // Skipping names that begin with a dot also leaves out the entries "." and "..".
    while (dirent* entry = ::readdir(directory))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    ::closedir(directory);
  }
  std::sort(names.begin(), names.end());
  const std::optional<std::string> chosen = RunPickDialog("Select Session", names, "");
  if (!chosen) return;
  // A name without a dot is taken whole, because the failed search returns the largest position.
  const std::string digits = chosen->substr(0, chosen->find('.'));
  char* end = nullptr;
  const long long number = std::strtoll(digits.c_str(), &end, 10);
  // "42.txt" gives 42, while "42a.txt" and "0.txt" are refused and leave the current session
  // bound.
  if (digits.empty() || *end != '\0' || number <= 0) return;
  SetSession(number);
}

}  // namespace tralvo
