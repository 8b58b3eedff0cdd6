/*
 * Holds a session's named values, check boxes, text areas and saved states, and moves them between
 * the object and its session file. A load takes back the open file and the lines an earlier save
 * parked under the same name; if the file still holds the parked record, those lines go straight
 * into the lists. A save writes at once, or builds the record and passes it to another thread as a
 * SessionSave, and then remembers the record and the list versions. ParkLines depends on both, so
 * it must follow a save with no list changed in between. The rest publishes the properties and
 * offers the editor verbs.
 */
#include "sessions/webvars.h"

#include <cmath>

#include "base/DesktopServices.h"
#include "base/HandedOverWrites.h"
#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "core/WebBase.h"
#include "hubinfo/HubDialogs.h"
#include "hubinfo/WebInfoU.h"
#include "server/cgiserv.h"
#include "sessions/KeptFiles.h"
#include "sessions/SessionClock.h"
#include "sessions/websess.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TSessionFlag>() {
  static const EnumInfo info{"sfChanged", "sfStreaming",     "sfImagesOk", "sfBackGroundOk",
                             "sfHtml3Ok", "sfMetaRefreshOk", "sfFramesOk"};
  return info;
}

const ClassInfo& TWebExtended::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebExtended>("TWebExtended", &TQkComponent::StaticClass()).Build();
  return info;
}

// ---- TWebBasicSession ----------------------------------------------------

TWebBasicSession::TWebBasicSession(TComponent* owner)
    : TWebExtended(owner),
      literals_(std::make_unique<TSessionList<TWebValueList>>(this, "Literals")),
      checked_(std::make_unique<TSessionList<TWebValueList>>(this, "Checked")),
      pending_(std::make_unique<TSessionList<TWebValueList>>(this, "Pending")),
      textAreas_(std::make_unique<TWebListCollection>("TextAreas")),
      imageMaps_(std::make_unique<TSessionList<TWebValueList>>(this, "ImageMaps")),
      savedStates_(std::make_unique<TSessionList<TWebStateList>>(this, "SavedStates")) {
  // A stream load must never merge the request by itself: the application
  // merges once, after the load (TWebSessionApp::RestoreSessionObject).
  SetOption(TqkOption::qkUpdateOnLoad, false);
}

TWebBasicSession::~TWebBasicSession() = default;

const ClassInfo& TWebBasicSession::StaticClass() {
  // PriorAppId and PriorPageId are marked not stored because both are cut out of PriorAppPage,
  // which is. A property that is computed from another one belongs in the same group.
  static const ClassInfo info =
      ClassBuilder<TWebBasicSession>("TWebBasicSession", &TWebExtended::StaticClass())
          .Creator()
          .Property("WebApp", &TWebBasicSession::WebApp, &TWebBasicSession::SetWebApp,
                    {.stored = false})
          .Property("SessionFlags", &TWebBasicSession::SessionFlags,
                    &TWebBasicSession::SetSessionFlags, {.stored = false})
          .ReadOnly("Literals", &TWebBasicSession::Literals)
          .ReadOnly("Checked", &TWebBasicSession::Checked)
          .ReadOnly("Pending", &TWebBasicSession::Pending)
          .ReadOnly("TextAreas", &TWebBasicSession::TextAreas)
          .ReadOnly("ImageMaps", &TWebBasicSession::ImageMaps)
          .ReadOnly("SavedStates", &TWebBasicSession::SavedStates)
          .ReadOnly("PubLiterals", &TWebBasicSession::PubLiterals, {.stored = false})
          .ReadOnly("PubChecked", &TWebBasicSession::PubChecked, {.stored = false})
          .Property("ModuleReferer", &TWebBasicSession::ModuleReferer,
                    &TWebBasicSession::SetModuleReferer)
          .Property("PriorAppPage", &TWebBasicSession::PriorAppPage,
                    &TWebBasicSession::SetPriorAppPage)
          .Property("PriorAppId", &TWebBasicSession::PriorAppId, &TWebBasicSession::SetPriorAppId,
                    {.stored = false})
          .Property("PriorPageId", &TWebBasicSession::PriorPageId,
                    &TWebBasicSession::SetPriorPageId, {.stored = false})
          .Property("BrowserID", &TWebBasicSession::BrowserID, &TWebBasicSession::SetBrowserID)
          .Build();
  return info;
}

// An application set on the session wins; otherwise the current one is used. The result can be
// null, which the callers here test for.
TWebBasicApp* TWebBasicSession::WebApp() const {
  if (webApp_) return webApp_.get();
  return CurrentWebApp();
}

TWebSessionApp* TWebBasicSession::SessionApp() const {
  return ClassCast<TWebSessionApp>(WebApp());
}

// The image maps are left as they are; the other five lists are emptied.
void TWebBasicSession::ClearLoadedLists() {
  literals_->Clear();
  checked_->Clear();
  pending_->Clear();
  textAreas_->Clear();
  savedStates_->Clear();
}

std::string TWebBasicSession::ExcludeNameStem() const {
  if (TWebBasicApp* app = WebApp())
    if (TWebServerCustom* server = app->CurrentServer()) return server->ExcludeNameStem();
  return "_";
}

std::string TWebBasicSession::RequestReferer() const {
  if (TWebBasicApp* app = WebApp())
    if (TWebServerCustom* server = app->CurrentServer()) return server->CGIReferer();
  return {};
}

// Joins the lines whose names do not begin with the exclude stem, each followed by a break tag.
// With the stem "_", the lines "_key=1" and "Color=Red" give "Color=Red<br>". An empty stem hides
// nothing.
std::string TWebBasicSession::PublicLines(const TWebValueList& list) const {
  const std::string stem = ExcludeNameStem();
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    if (!stem.empty() && StartsText(stem, list.NameAt(i))) continue;
    text += list[i];
    text += "<br>";
  }
  return text;
}

std::string TWebBasicSession::PubLiterals() const {
  return PublicLines(*literals_);
}

std::string TWebBasicSession::PubChecked() const {
  return PublicLines(*checked_);
}

// The value has the form "application:page". A change of application also records where the
// visitor came from. With prior value "Shop:Home", session 42 and a referer ending in "a.dll",
// setting "Mail:Inbox" makes the module referer end in "a.dll?Shop:Home:42"; a referer without
// .exe or .dll is taken unchanged.
void TWebBasicSession::SetPriorAppPage(const std::string& appPage) {
  // While loading or streaming the value is only stored. Treating it as a page change would
  // overwrite the module referer, which is a property of its own, with the referer of the running
  // request.
  if (IsLoading() || IsStreaming()) {
    priorAppPage_ = appPage;
    return;
  }
  const std::string newAppId = appPage.substr(0, appPage.find(':'));
  const std::string oldAppId = PriorAppId();
  if (!SameText(newAppId, oldAppId)) {
    const std::string referer = RequestReferer();
    moduleReferer_ = referer;
    if (FindText(referer, ".exe") != std::string::npos ||
        FindText(referer, ".dll") != std::string::npos)
      moduleReferer_ =
          referer + "?" + oldAppId + ":" + PriorPageId() + ":" + std::to_string(SessionNumber());
  }
  // Assigned last, because PriorAppId and PriorPageId above still have to read the old value.
  priorAppPage_ = appPage;
}

std::string TWebBasicSession::PriorAppId() const {
  return priorAppPage_.substr(0, priorAppPage_.find(':'));
}

// Goes through SetPriorAppPage, so a new application id updates the module referer too.
void TWebBasicSession::SetPriorAppId(const std::string& appId) {
  SetPriorAppPage(appId + ":" + PriorPageId());
}

// A value without a colon is all application id, so the page id is empty.
std::string TWebBasicSession::PriorPageId() const {
  const size_t colon = priorAppPage_.find(':');
  return colon == std::string::npos ? std::string() : priorAppPage_.substr(colon + 1);
}

// The application id is passed back unchanged, so this path never touches the module referer.
void TWebBasicSession::SetPriorPageId(const std::string& pageId) {
  SetPriorAppPage(PriorAppId() + ":" + pageId);
}

// Accepts the name with or without its "Checked." prefix, whose 8 characters are cut off:
// "Checked.Color" looks up "Color". The box counts as checked when the value starts with Y in
// either case; an empty value is unchecked.
bool TWebBasicSession::IsChecked(std::string_view name) const {
  if (StartsText("Checked.", name)) name.remove_prefix(8);
  const std::string value = checked_->ValueOf(name);
  return !value.empty() && UpCase(value[0]) == 'Y';
}

// Returns the state known from the checked list and notes the box in the pending list. "Color=Red"
// records Color=Red; "Color" or "Color=" records Yes or No according to the current state.
bool TWebBasicSession::RecordCheckBox(std::string_view text) {
  const size_t equals = text.find('=');
  const std::string_view name = text.substr(0, equals);
  // The missing '=' needs its own case: npos + 1 wraps around to 0, and substr would then return
  // the whole text as the value.
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
  const bool checked = IsChecked(name);
  if (!value.empty())
    pending_->SetValue(name, value);
  else
    pending_->SetValue(name, checked ? "Yes" : "No");
  return checked;
}

// Resets the saved states to the open actions of the hub information and drops the pending entries
// whose names start with the exclude stem. Both happen before the hub information is checked, so
// without it, or with saving of states turned off, the saved states end up empty.
void TWebBasicSession::TakeInitialSavedStates() {
  pending_->DeleteByPrefix(ExcludeNameStem());
  savedStates_->Clear();
  auto* info = dynamic_cast<TWebInfo*>(HubInfo());
  if (info == nullptr || !info->EnableSaveState()) return;
  const TWebStateList* open = info->WebOpenActions();
  for (int i = 0; i < open->Count(); ++i) {
    std::string value(open->ValueAt(i));
    // Only one closing bar is removed: "a|b|" becomes "a|b".
    if (!value.empty() && value.back() == '|') value.pop_back();
    savedStates_->Add(std::string(open->NameAt(i)) + "=" + value);
  }
}

// ---- Files ---------------------------------------------------------------

std::string TWebBasicSession::FileName() const {
  // The template session (number 0) and a session without hub information have no file. The empty
  // name tells the callers so.
  if (SessionNumber() <= 0 || HubInfo() == nullptr) return {};
  return HubInfo()->SessionFileName(SessionNumber());
}

// Builds the hooks for one file operation. They capture this object and point into its members, so
// the options must not outlive the call they are made for. For a load, beforeRead has to run
// before the list hooks, since it decides whether the parked lines may be used.
SessionFileOptions TWebBasicSession::FileOptions(bool reading) {
  SessionFileOptions options;
  if (reading) {
    // The whole record is compared, so a file rewritten with other content since the lines were
    // parked makes the load read the lists from the file instead.
    options.beforeRead = [this](std::string_view record) {
      parkedMatches_ = parked_ != nullptr && parked_->record == record;
    };
    options.read.takeLines = [this](TStringList& list) {
      return parkedMatches_ && TakeParkedLines(list);
    };
    options.read.putLines = [this](TStringList& list, std::vector<TStringEntry>& lines) {
      return PutReadLines(list, lines);
    };
    options.read.writtenHere = &parkedMatches_;
  } else {
    // Emptied before the write, so that the record of an earlier save cannot be parked as if it
    // belonged to this one.
    savedRecord_.clear();
    options.writtenRecord = &savedRecord_;
  }
  TWebSessionApp* app = SessionApp();
  if (app == nullptr) return options;
  if (!reading) options.fileDate = app->FileDateOverride();
  // The handler is bound for reads and writes alike, and only when one is assigned. Without an
  // application the options carry neither handler nor date.
  if (app->OnSaveClose.Assigned())
    options.beforeClose = [app](int handle, bool isReading) {
      app->OnSaveClose(app, handle, isReading);
    };
  return options;
}

namespace {

// Sets sfStreaming for the time of a file operation.
class StreamingMark {
 public:
  explicit StreamingMark(TWebBasicSession& session) : session_(session) {
    session_.SetSessionFlags(session_.SessionFlags().Include(TSessionFlag::sfStreaming));
  }
  // Clears the flag on early returns and exceptions as well. Marks are not counted, so an inner
  // one would clear the flag for the outer one; HandOverSave therefore calls SaveToFile before it
  // sets its own mark.
  ~StreamingMark() {
    session_.SetSessionFlags(session_.SessionFlags().Exclude(TSessionFlag::sfStreaming));
  }
  StreamingMark(const StreamingMark&) = delete;
  StreamingMark& operator=(const StreamingMark&) = delete;

 private:
  TWebBasicSession& session_;
};

// The code NotFound matters: NoteSessionFileFailure passes over it, so a session without a file
// name leaves no line in the info log.
SessionFileResult NoFileName() {
  SessionFileResult result;
  result.code = SessionFileCode::NotFound;
  result.message = "no session file: number 0 or no updated hub information";
  return result;
}

// The file part of a save, on the thread that took it over. The file the
// save wrote in place comes back to the kept files; a failure is noted
// there, as the serving thread notes its own.
class SessionSave final : public HandedOverWrite {
 public:
  // The base class is initialized first and reads the path from the parameter before file_ moves
  // it away. Everything the write needs is owned by this object, so it does not depend on the
  // session object still existing.
  SessionSave(SessionFile file, std::string record, DateTime fileDate, LockedFile kept,
              std::string appName, int64_t number)
      : HandedOverWrite(file.Path()),
        file_(std::move(file)),
        record_(std::move(record)),
        fileDate_(fileDate),
        kept_(std::move(kept)),
        appName_(std::move(appName)),
        number_(number) {}

 private:
  // Since the method is noexcept, an exception leaving it would end the process. Failures are
  // therefore turned into log lines here, where no caller is left to receive them.
  void Write() noexcept override {
    try {
      // Only the date is set. The hooks that FileOptions adds refer to the session object, which
      // belongs to the serving thread and may be gone by now.
      SessionFileOptions options;
      options.fileDate = fileDate_;
      const SessionFileResult result = file_.WriteRecord(std::move(record_), options, &kept_);
      if (result.Ok())
        ReturnKeptFile(file_.Path(), std::move(kept_));
      else
        NoteSessionFileFailure(appName_, number_, result);
    } catch (const std::exception& error) {
      NoteSessionFailure(appName_, "Saving", number_, error.what());
    }
  }

  SessionFile file_;
  std::string record_;
  DateTime fileDate_;
  LockedFile kept_;
  std::string appName_;
  int64_t number_;
};

}  // namespace

// Gives lines of the form "Shop: Saving Session #42: reason". It is also called from the thread
// that writes handed-over saves.
void NoteSessionFailure(std::string_view appName, std::string_view what, int64_t number,
                        std::string_view reason) {
  std::string line(appName);
  line += ": ";
  line += what;
  line += " Session #" + std::to_string(number) + ": ";
  line += reason;
  WriteInfoLog(line);
}

// Missing and empty files are ordinary (new sessions); the rest is noted.
void NoteSessionFileFailure(std::string_view appName, int64_t number,
                            const SessionFileResult& result) {
  if (result.code == SessionFileCode::NotFound || result.code == SessionFileCode::Empty) return;
  NoteSessionFailure(appName, "File of", number, result.message);
}

// Stores a result along with the empty name, so that a caller returning false does not leave the
// result of an earlier operation behind.
std::string TWebBasicSession::FileNameToUse() {
  std::string name = FileName();
  if (name.empty()) lastFileResult_ = NoFileName();
  return name;
}

// Writes on the calling thread, reusing the file left open by the load when the name is the same.
// Returns whether the file was written.
bool TWebBasicSession::SaveToFile() {
  const std::string name = FileNameToUse();
  if (name.empty()) return false;
  StreamingMark mark(*this);
  TakeKeptFileOf(name);
  // CloseKeptFile gives a file back only under a name, so the name is set even if no kept file was
  // found and the save opens one itself.
  keptFileName_ = name;
  lastFileResult_ = SessionFile(name).SaveToFile(*this, FileOptions(false), &keptFile_);
  CloseKeptFile();
  // ParkLines takes an empty record as "nothing to park", which keeps the lines of a failed save
  // from being parked.
  if (!lastFileResult_.Ok()) savedRecord_.clear();
  // Taken after the save, so that ParkLines can tell whether a list changed later.
  NoteSavedVersions();
  return lastFileResult_.Ok();
}

// Builds the record here and leaves the writing to another thread. True then means handed over,
// not written: a later failure appears only in the info log. When writes are not handed over, this
// is a plain SaveToFile with its result.
bool TWebBasicSession::HandOverSave(const std::string& appName) {
  if (!WritesAreHandedOver()) return SaveToFile();
  const std::string name = FileNameToUse();
  if (name.empty()) return false;
  StreamingMark mark(*this);
  std::string record;
  // The record is built before the kept file is taken and before anything is handed over, so a
  // failure here reports an error and starts no write.
  try {
    record = BuildSessionRecord(*this);
  } catch (const std::exception& error) {
    lastFileResult_ = {SessionFileCode::IoError, name + ": " + error.what(), {}};
    savedRecord_.clear();
    return false;
  }
  TakeKeptFileOf(name);
  // The open file is about to move into the SessionSave. If the name stayed, TakeKeptFileOf would
  // take the file as still held and not fetch it again.
  keptFileName_.clear();
  // Parked with the record it is meant to write: should the write fail, the
  // next load finds other bytes in the file and reads them.
  savedRecord_ = record;
  NoteSavedVersions();
  TWebSessionApp* app = SessionApp();
  const DateTime fileDate = app != nullptr ? app->FileDateOverride() : DateTime{};
  // The record and the kept file are moved away here, so the copy for savedRecord_ has to be made
  // earlier.
  HandOverWrite(std::make_unique<SessionSave>(SessionFile(name), std::move(record), fileDate,
                                              std::move(keptFile_), appName, SessionNumber()));
  lastFileResult_ = {};
  return true;
}

// Takes the kept file and the parked lines for the name, then reads. The parked lines serve this
// one load: whatever was not used is dropped afterwards, whether or not the load succeeded.
bool TWebBasicSession::LoadFromFile() {
  const std::string name = FileNameToUse();
  if (name.empty()) return false;
  StreamingMark mark(*this);
  TakeKeptFileOf(name);
  parked_ = TakeParkedSession(name);
  parkedMatches_ = false;
  lastFileResult_ = SessionFile(name).LoadFromFile(*this, FileOptions(true), &keptFile_);
  parked_.reset();
  parkedMatches_ = false;
  // A file still open after the load stays with the session, so that a save in the same request
  // can write through it. Without an open file the name must be empty, or TakeKeptFileOf would not
  // look for one.
  keptFileName_ = keptFile_.IsOpen() ? name : std::string();
  return lastFileResult_.Ok();
}

// The order is shared by TakeParkedLines, ParkLines and savedVersions_, which go by position. The
// saved states must stay last, because TakeParkedLines recognizes them by that index. Text areas
// are not parked.
std::array<TStringList*, kParkedLists> TWebBasicSession::ParkedLists() const {
  return {literals_.get(), checked_.get(), pending_.get(), imageMaps_.get(), savedStates_.get()};
}

// The file holds the parked record, so the parked lines are the lines it
// holds for the list.
bool TWebBasicSession::TakeParkedLines(TStringList& list) {
  const std::array<TStringList*, kParkedLists> lists = ParkedLists();
  for (size_t i = 0; i < kParkedLists; ++i) {
    if (lists[i] != &list) continue;
    std::vector<TStringEntry>& lines = parked_->lists[i];
    // An empty entry cannot be told from one whose lines were already taken, so false is returned
    // and nothing is put into the list.
    if (lines.empty()) return false;
    // The saved states have another element type than the other four lists; this case must come
    // before the cast below, which holds only for value lists.
    if (i == kParkedLists - 1) return savedStates_->PutLines(lines);
    return static_cast<TSessionList<TWebValueList>&>(list).PutLines(lines);
  }
  return false;
}

// The lines a load read for one of the parked lists go in as a whole.
bool TWebBasicSession::PutReadLines(TStringList& list, std::vector<TStringEntry>& lines) {
  // Returns false for any list that is not parked, such as the lines of a text area, and leaves
  // those lines alone.
  if (&list == savedStates_.get()) return savedStates_->PutLines(lines);
  for (TSessionList<TWebValueList>* valueList :
       {literals_.get(), checked_.get(), pending_.get(), imageMaps_.get()})
    if (&list == valueList) return valueList->PutLines(lines);
  return false;
}

// Moves the lines of the five lists into the parked store together with the record they were saved
// as, sparing the next load from parsing them. Call it as the last step after a save, since it
// takes the lines out of the lists.
void TWebBasicSession::ParkLines() {
  if (savedRecord_.empty()) return;
  const std::string name = FileName();
  TWebSessionApp* app = SessionApp();
  // A handler that gets the open file may change it, so with one assigned nothing is parked.
  if (name.empty() || (app != nullptr && app->OnSaveClose.Assigned())) return;
  const std::array<TStringList*, kParkedLists> lists = ParkedLists();
  // One changed list stops the parking of all: the record and the parked lines must describe the
  // same state, as a load checks only the record.
  for (size_t i = 0; i < kParkedLists; ++i)
    if (lists[i]->Version() != savedVersions_[i]) return;  // changed since the save
  auto parked = std::make_unique<ParkedSession>();
  parked->record = std::move(savedRecord_);
  // A moved-from string has no guaranteed content. Clearing it makes a second call return at the
  // first test.
  savedRecord_.clear();
  // Must list the members in the order of ParkedLists.
  parked->lists = {literals_->TakeLines(), checked_->TakeLines(), pending_->TakeLines(),
                   imageMaps_->TakeLines(), savedStates_->TakeLines()};
  ParkSession(name, std::move(parked));
}

void TWebBasicSession::TakeKeptFileOf(const std::string& name) {
  // The file held from the load is used again; asking the store would replace it. A file held
  // under another name is given back first.
  if (keptFileName_ == name) return;
  CloseKeptFile();
  keptFile_ = TakeKeptFile(name);
}

void TWebBasicSession::NoteSavedVersions() {
  const std::array<TStringList*, kParkedLists> lists = ParkedLists();
  for (size_t i = 0; i < kParkedLists; ++i) savedVersions_[i] = lists[i]->Version();
}

// A handler that was handed the open file may have done anything with it,
// so only files no handler saw stay open for later requests.
void TWebBasicSession::CloseKeptFile() {
  TWebSessionApp* app = SessionApp();
  if (keptFile_.IsOpen() && !keptFileName_.empty() &&
      (app == nullptr || !app->OnSaveClose.Assigned()))
    KeepFile(keptFileName_, std::move(keptFile_));
  keptFile_.Close();
  // Whichever way the file went, the session ends up with neither file nor name, and the next
  // TakeKeptFileOf asks the store again.
  keptFileName_.clear();
}

// Lets go of the file kept from the load before anything else, even when there turns out to be no
// name; the placeholder is written without it.
bool TWebBasicSession::WritePlaceholder() {
  CloseKeptFile();
  const std::string name = FileNameToUse();
  if (name.empty()) return false;
  lastFileResult_ = SessionFile(name).WritePlaceholder();
  return lastFileResult_.Ok();
}

bool TWebBasicSession::TouchFile(DateTime date) {
  const std::string name = FileNameToUse();
  if (name.empty()) return false;
  lastFileResult_ = SessionFile(name).TouchFile(date);
  return lastFileResult_.Ok();
}

// ---- Verbs ---------------------------------------------------------------

namespace {
// The values index kSessionVerbs, so both must keep the same order, and kCount must stay last
// because it gives the number of verbs.
enum class SessionVerb { kLiterals, kChecked, kTextAreas, kSavedStates, kReRead, kRestore, kCount };
constexpr const char* kSessionVerbs[] = {"Literals",     "Checked", "Text-Areas",
                                         "Saved-States", "ReRead",  "Restore"};
constexpr int kSessionVerbCount = static_cast<int>(SessionVerb::kCount);

// The text areas as name=line lines for the list editor, and back.
void EditTextAreas(const std::string& caption, TWebListCollection& areas) {
  TWebValueList lines;
  for (int i = 0; i < areas.Count(); ++i)
    for (const TStringEntry& entry : areas.Items(i).List().Entries())
      lines.Add(areas.Items(i).Name() + "=" + entry.text);
  RunListEditor(caption, lines);
  // The areas are rebuilt from the edited lines. "Notes=a" and "Notes=b" make one area Notes with
  // the lines a and b, and areas stand in the order in which their names first appear. An area
  // exists afterwards only if at least one line names it.
  areas.Clear();
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string name(lines.NameAt(i));
    const int index = areas.IndexOfName(name);
    TWebListCollectionItem& item = index >= 0 ? areas.Items(index) : areas.Add(name);
    item.List().Add(std::string(lines.ValueAt(i)));
  }
}
}  // namespace

// The verbs of this class come first and the inherited ones follow, so index 6 here is index 0 of
// TWebExtended. VerbText and RunVerb subtract the same count.
int TWebBasicSession::VerbCount() const {
  return kSessionVerbCount + TWebExtended::VerbCount();
}

std::string TWebBasicSession::VerbText(int index) const {
  if (index >= 0 && index < kSessionVerbCount) return kSessionVerbs[index];
  return TWebExtended::VerbText(index - kSessionVerbCount);
}

void TWebBasicSession::RunVerb(int index) {
  if (index < 0) return;
  if (index >= kSessionVerbCount) {
    TWebExtended::RunVerb(index - kSessionVerbCount);
    return;
  }
  const std::string prefix = Name() + ".";
  switch (static_cast<SessionVerb>(index)) {
    case SessionVerb::kLiterals:
      RunListEditor(prefix + "Literals", *literals_);
      break;
    case SessionVerb::kChecked:
      RunListEditor(prefix + "Checked", *checked_);
      break;
    case SessionVerb::kTextAreas:
      EditTextAreas(prefix + "TextAreas", *textAreas_);
      break;
    case SessionVerb::kSavedStates:
      RunListEditor(prefix + "SavedStates", *savedStates_);
      break;
    case SessionVerb::kReRead:
      // Discards edits to the saved states, and the pending entries with the exclude stem, before
      // the list is shown.
      TakeInitialSavedStates();
      RunListEditor(prefix + "SavedStates", *savedStates_);
      break;
    case SessionVerb::kRestore:
      // Binds the application to this session's number again; without a session application the
      // verb does nothing.
      if (TWebSessionApp* app = SessionApp()) app->SetSession(SessionNumber());
      break;
    case SessionVerb::kCount:
      break;
  }
}

// ---- TKwSessionVars ------------------------------------------------------

const ClassInfo& TKwSessionVars::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TKwSessionVars>("TKwSessionVars", &TPersistent::StaticClass()).Build();
  return info;
}

// ---- TKwSession ----------------------------------------------------------

TKwSession::TKwSession(TComponent* owner) : TWebBasicSession(owner) {}

TKwSession::~TKwSession() = default;

const ClassInfo& TKwSession::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TKwSession>("TKwSession", &TWebBasicSession::StaticClass())
          .Creator()
          .ReadOnly("Vars", &TKwSession::Vars)
          .Property("PageCount", &TKwSession::PageCount, &TKwSession::SetPageCount,
                    {.defaultValue = int64_t{0}})
          .Property("PageCost", &TKwSession::PageCost, &TKwSession::SetPageCost,
                    {.defaultValue = int64_t{0}})
          .Property("MacroCost", &TKwSession::MacroCost, &TKwSession::SetMacroCost,
                    {.defaultValue = int64_t{0}})
          .ReadOnly("SessionCost", &TKwSession::SessionCost, {.stored = false})
          .Property("SessionReferer", &TKwSession::SessionReferer, &TKwSession::SetSessionReferer)
          .Property("SessionRemoteAddress", &TKwSession::SessionRemoteAddress,
                    &TKwSession::SetSessionRemoteAddress)
          .Property("SessionCreated", &TKwSession::SessionCreated, &TKwSession::SetSessionCreated)
          .Property("SessionLastActivated", &TKwSession::SessionLastActivated,
                    &TKwSession::SetSessionLastActivated)
          .ReadOnly("SessionElapsed", &TKwSession::SessionElapsed, {.stored = false})
          .Property("SessionAverageInterval", &TKwSession::SessionAverageInterval,
                    &TKwSession::SetSessionAverageInterval)
          .Build();
  return info;
}

// The variables do not exist until this has run. The creation time is set only outside the
// designer and can be replaced later through the SessionCreated property.
void TKwSession::AfterConstruction() {
  vars_ = NewVars();
  TWebBasicSession::AfterConstruction();
  if (!IsDesigning()) created_ = SessionNow();
}

std::unique_ptr<TKwSessionVars> TKwSession::NewVars() {
  return std::make_unique<TKwSessionVars>(*this);
}

// Times count in days, so the difference is multiplied by 86400 and rounded down: 0.001 days is
// 86.4 and gives 86 seconds. A creation time of 0 means none is known and gives 0.
int TKwSession::SessionElapsed() const {
  if (created_.days == 0) return 0;
  return static_cast<int>(std::floor((SessionNow().days - created_.days) * 86400.0));
}

namespace {
constexpr int kOwnKwVerbCount = 1;
}

// One verb is put in front of the inherited ones, so "Literals", index 0 in the base class, is
// index 1 here.
int TKwSession::VerbCount() const {
  return kOwnKwVerbCount + TWebBasicSession::VerbCount();
}

std::string TKwSession::VerbText(int index) const {
  if (index == 0) return "Edit CustomVars";
  return TWebBasicSession::VerbText(index - kOwnKwVerbCount);
}

void TKwSession::RunVerb(int index) {
  if (index == 0)
    EditVars();
  else
    TWebBasicSession::RunVerb(index - kOwnKwVerbCount);
}

// The variables as Name=Value lines in the list editor; the lines that
// come back changed are written through the property table.
void TKwSession::EditVars() {
  if (!vars_) return;
  TWebValueList lines;
  // Properties that cannot be read or that hold objects are left out, as they have no value to
  // show as text.
  for (const PropertyInfo& property : vars_->ClassType().Properties())
    if (property.read && property.kind != PropertyKind::Object)
      lines.Add(property.name + "=" + ValueText(property, property.read(*vars_)));
  RunListEditor(Name() + ".Vars", lines);
  // Each line that names a writable property and can be parsed is written, edited or not. Unknown
  // names, read-only properties and unreadable values are skipped, and a deleted line leaves its
  // variable as it was.
  for (int i = 0; i < lines.Count(); ++i) {
    const PropertyInfo* property = vars_->ClassType().FindProperty(lines.NameAt(i));
    if (property == nullptr || property->IsReadOnly()) continue;
    if (std::optional<Value> value = ParseValueText(*property, lines.ValueAt(i)))
      property->write(*vars_, *value);
  }
}

// The name is looked up before registering, so repeated calls do not register a class twice.
void RegisterSessionClasses() {
  for (const ClassInfo* info : {&TWebBasicSession::StaticClass(), &TKwSession::StaticClass()})
    if (ComponentClasses().Find(info->Name()) == nullptr) ComponentClasses().Register(*info);
}

}  // namespace tralvo
