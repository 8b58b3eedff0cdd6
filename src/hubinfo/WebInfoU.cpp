/*
 * Implements the hub information component in three layers: hub values and session files, then
 * setups and servers, then the process's open apps, pages and actions. An update runs through the
 * DoUpdate chain: the hub file is located and loaded, directories and samples are settled from it,
 * and the setups file is read last. ReadHubValue and WriteHubValue prefer the active setup's line.
 * Components reach the open lists through Notification or RegisterOpenComponent, and the getters
 * of those lists catch up with renames before answering. The first instance constructed serves as
 * HubInfo.
 */
#include "hubinfo/WebInfoU.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "base/HandedOverWrites.h"
#include "base/InfoLog.h"
#include "hubinfo/HubDialogs.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/HubOutput.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/SampleFile.h"
#include "hubinfo/SessionsMask.h"
#include "hubinfo/StartupWarning.h"
#include "platform/Directories.h"
#include "platform/Paths.h"

namespace tralvo {

namespace {

TWebBasicInfo* hubInfo = nullptr;

// Own verbs of each class, in front of the parent's.
constexpr std::array<std::string_view, 3> kBasicInfoVerbs = {
    "Edit Defaults||_DEFAULTS", "View WebStatus||_WEBSTATUS", "Pick SetupID||_PICK"};
// The order matches the case numbers in each class's RunVerb, so a verb added or moved here must
// be changed there too.
constexpr std::array<std::string_view, 3> kSorterInfoVerbs = {
    "TWebSessions||TKWSESSION", "Edit Setups||TWEBAPP", "Edit Servers||TWEBSERVER"};
constexpr std::array<std::string_view, 3> kInfoVerbs = {
    "TWebApps||TZNWEBAPP", "TWebPages||TWEBPAGE", "TWebActions||TWEBACTION"};

intptr_t ObjectOf(const TComponent* component) {
  return reinterpret_cast<intptr_t>(component);
}

TComponent* ComponentAt(const TStringList& list, int index) {
  return reinterpret_cast<TComponent*>(list.Objects(index));
}

// An entry read in place, for walks over every entry on every request (the
// checked accessors cost a call each); an index beyond the list fails as
// they do.
const TStringEntry& EntryAt(const TStringList& list, int index) {
  const std::vector<TStringEntry>& entries = list.Entries();
  if (index < 0 || static_cast<size_t>(index) >= entries.size())
    static_cast<void>(list[index]);  // throws
  return entries[static_cast<size_t>(index)];
}

std::string EntryText(const std::string& name, const std::string& value) {
  return value.empty() ? name : name + "=" + value;
}

// True when `line` reads name "=" value.
bool EntryHolds(std::string_view line, std::string_view name, std::string_view value) {
  // The length is compared first, so line[name.size()] exists: "Buy=7" has 3 + 1 + 1 characters.
  // An empty value needs its "=" as well, so a bare "Buy" does not hold it.
  return line.size() == name.size() + 1 + value.size() && line.substr(0, name.size()) == name &&
         line[name.size()] == '=' && line.substr(name.size() + 1) == value;
}

// The readable SaveState property of an action class; nullptr without one.
const PropertyInfo* SaveStateProperty(const ClassInfo& type) {
  const PropertyInfo* property = type.FindProperty("SaveState");
  return property != nullptr && property->read ? property : nullptr;
}

// True when the name part of `line` (up to its first "=") is name.
bool IsNamed(std::string_view line, std::string_view name) {
  // The name part of a line ends at its first "=", so a name containing one can match no line.
  if (name.find('=') != std::string_view::npos) return false;
  return line.size() >= name.size() && line.compare(0, name.size(), name) == 0 &&
         (line.size() == name.size() || line[name.size()] == '=');
}

// A component filed under an empty name has its first naming counted as a
// rename, so that the entry follows it.
void NoteFiling(intptr_t object, std::string_view text) {
  auto* component = reinterpret_cast<TComponent*>(object);
  if (component != nullptr && NameOfLine(text).empty()) component->NoteFiledWithoutName();
}

// Puts text in place of an entry's other text, keeping its object; a
// sorted list stays sorted.
void PutEntry(TWebStringList& list, int index, const std::string& text) {
  const intptr_t object = list.Objects(index);
  NoteFiling(object, text);
  if (!list.Sorted()) {
    list.SetString(index, text);
    return;
  }
  list.Delete(index);
  list.AddObject(text, object);
}

// Replaces an entry's text, keeping its object; a sorted list stays sorted.
void ReplaceEntry(TWebStringList& list, int index, const std::string& text) {
  if (list[index] != text) PutEntry(list, index, text);
}

// Entries are named after their components, which may be renamed after
// they were filed. Entries are filed under the component's name of the
// moment, so only a rename since the list was last followed can leave one
// behind: `followed` keeps the rename count of that time, and the lists,
// asked for on every component macro, are walked only after a rename.
void FollowComponentNames(TWebStringList& list, uint64_t& followed) {
  const uint64_t renames = TComponent::RenameCount();
  if (followed == renames) return;
  followed = renames;
  // Any rename counts (a session is named on every request), so the walk
  // is frequent and kept to a compare per entry.
  for (int i = 0; i < list.Count(); ++i) {
    const TStringEntry& entry = list.Entries()[static_cast<size_t>(i)];
    const auto* component = reinterpret_cast<const TComponent*>(entry.object);
    if (component == nullptr || IsNamed(entry.text, component->Name())) continue;
    // The value part is carried over: "Old=5" becomes "New=5".
    ReplaceEntry(list, i, EntryText(component->Name(), std::string(list.ValueAt(i))));
    i = -1;  // a sorted list may have moved the entry: look again from the top
  }
}

// Repeats until RemoveObject finds no more, so that no entry goes on pointing at the component.
// Callers must not pass nullptr, which would match entries that have no component.
bool RemoveComponentEntries(TWebStringList& list, const TComponent* component) {
  bool removed = false;
  while (list.RemoveObject(ObjectOf(component))) removed = true;
  return removed;
}

}  // namespace

// Compares names, not ClassInfo addresses, and starts with info itself, so a class belongs to its
// own chain. Case is ignored.
bool ClassChainHas(const ClassInfo& info, std::string_view className) {
  for (const ClassInfo* c = &info; c != nullptr; c = c->Parent())
    if (SameText(c->Name(), className)) return true;
  return false;
}

namespace {

// The registry classes in a component's class chain. Asked whenever a
// component is filed (every session object, every inserted component);
// class chains never change, so the answer is kept per class.
struct RegistryClasses {
  bool app = false;
  bool page = false;
  bool action = false;
  bool actionNoSaveState = false;
  bool session = false;
  const PropertyInfo* saveState = nullptr;  // of an action class, when readable
};

const RegistryClasses& RegistryClassesOf(const ClassInfo& info) {
  // One map per thread needs no lock. References into an unordered_map survive later insertions,
  // so a caller may keep the result while other classes are added.
  thread_local std::unordered_map<const ClassInfo*, RegistryClasses> known;
  const auto [at, added] = known.try_emplace(&info);
  if (added) {
    RegistryClasses& classes = at->second;
    classes = {.app = ClassChainHas(info, "TWebApp"),
               .page = ClassChainHas(info, "TWebBasicPage"),
               .action = ClassChainHas(info, "TWebAction"),
               .actionNoSaveState = ClassChainHas(info, "TWebActionNoSaveState"),
               .session = ClassChainHas(info, "TKwSession")};
    if (classes.action) classes.saveState = SaveStateProperty(info);
  }
  return at->second;
}

}  // namespace

TWebBasicInfo* HubInfo() {
  return hubInfo;
}

// ---------------------------------------------------------------- TWebBasicInfo

TWebBasicInfo::TWebBasicInfo(TComponent* owner)
    : TWebIniLink(owner),
      webDefaults_(std::make_unique<TWebDefaultsList>(this, "WebDefaults")),
      webStatusList_(std::make_unique<TWebStatusList>(this, "WebStatusList")) {
  webStatusList_->SetSorted(true);
  SetOption(TqkOption::qkUpdateOnLoad, true);
  SetOption(TqkOption::qkUpdateOnGet, true);
}

// Another instance does not move up when the registered one goes: HubInfo then gives nullptr until
// a new instance is constructed.
TWebBasicInfo::~TWebBasicInfo() {
  if (hubInfo == this) hubInfo = nullptr;
}

const ClassInfo& TWebBasicInfo::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebBasicInfo>("TWebBasicInfo", &TWebIniLink::StaticClass())
          .Creator()
          .ReadOnly("Status", &TWebBasicInfo::Status, {.stored = false})
          .Property("SetupId", &TWebBasicInfo::SetupId, &TWebBasicInfo::SetSetupId,
                    {.stored = false})
          .Property("WebDefaults", &TWebBasicInfo::WebDefaults, &TWebBasicInfo::SetWebDefaults,
                    {.stored = false})
          .Property("WebStatusList", &TWebBasicInfo::WebStatusList,
                    &TWebBasicInfo::SetWebStatusList, {.stored = false})
          .Build();
  return info;
}

// The first instance to get here takes the place, whatever is built later. A further one is only
// marked; its warning waits for Loaded.
void TWebBasicInfo::AfterConstruction() {
  TWebIniLink::AfterConstruction();
  if (hubInfo == nullptr)
    hubInfo = this;
  else
    secondInstance_ = true;
  SetComponentIndex(0);
}

void TWebBasicInfo::Loaded() {
  TWebIniLink::Loaded();
  if (secondInstance_ && !IsDesigning()) ShowStartupWarning(SecondInstanceWarning());
}

std::string TWebBasicInfo::SecondInstanceWarning() const {
  std::string text = "Instantiated 2nd+ WebInfo Component.\r\nPlease remove it";
  if (Owner() != nullptr) text += " from " + Owner()->Name();
  if (hubInfo != nullptr && hubInfo->Owner() != nullptr)
    text += " and use " + hubInfo->Owner()->Name();
  return text + ".";
}

// With setup "TEST", "Runner.TEST" is read before "Runner". An empty setup line counts as absent,
// so a setup cannot blank out a plain value.
std::string TWebBasicInfo::ReadHubValue(std::string_view name) const {
  const std::string setup = SetupId();
  if (!setup.empty()) {
    std::string value = webDefaults_->ValueOf(std::string(name) + "." + setup);
    if (!value.empty()) return value;
  }
  return webDefaults_->ValueOf(name);
}

// Writes the line that ReadHubValue reads first, so the plain value that other setups fall back on
// stays untouched. An empty value goes to both lines, since otherwise the plain one would show
// through on the next read.
void TWebBasicInfo::WriteHubValue(std::string_view name, std::string_view value) {
  const std::string setup = SetupId();
  if (setup.empty()) {
    webDefaults_->SetValue(name, value);
    return;
  }
  webDefaults_->SetValue(std::string(name) + "." + setup, value);
  if (value.empty()) webDefaults_->SetValue(name, "");
}

// Reports a failed save by status and info log and returns false instead of throwing; the values
// stay changed in memory.
bool TWebBasicInfo::SaveHubValues() {
  try {
    webDefaults_->SaveSection();
    return true;
  } catch (const std::exception& e) {
    ShowHubStatus(e.what());
    WriteInfoLog("Could not save the hub values of " + Name() + ": " + e.what());
    return false;
  }
}

// Reads the list once and keeps the answer in setupId_. The lookup goes straight to webDefaults_,
// because ReadHubValue itself calls this method and the two would recurse without end.
std::string TWebBasicInfo::SetupId() const {
  if (!setupId_) {
    std::string value = webDefaults_->ValueOf("SetupId");
    setupId_ = value == kNoSetup ? std::string() : value;
  }
  return *setupId_;
}

// Changes the kept answer and the list together but saves nothing; PickSetupId does the saving.
void TWebBasicInfo::SetSetupId(const std::string& setupId) {
  setupId_ = setupId == kNoSetup ? std::string() : setupId;
  webDefaults_->SetValue("SetupId", *setupId_);
}

// A new mask also moves the session files on disk, so that SessionFileName finds them under their
// new names. An empty mask stands for kDefaultSessionsMask; an unchanged one returns early without
// touching the directory.
void TWebBasicInfo::SetSessionsMask(const std::string& mask) {
  const std::string applied = mask.empty() ? std::string(kDefaultSessionsMask) : mask;
  if (sessionsMask_ == applied) return;
  sessionsMask_ = applied;
  WriteHubValue("SessionsMask", applied);
  if (sessionsDir_.empty() || !DirectoryExists(sessionsDir_)) return;
  const LayoutChange change = AdjustSessionsLayout(sessionsDir_, applied);
  if (change.moved > 0 || change.kept > 0)
    WriteInfoLog("Sessions mask " + applied + ": " + std::to_string(change.moved) +
                 " session files moved, " + std::to_string(change.kept) + " kept in place");
}

// Empty unless the hub is updated or updating, because the update settles the directory and the
// mask used here.
std::string TWebBasicInfo::SessionFileName(int64_t sessionNumber) const {
  if (!IsUpdated() && !IsUpdating()) return std::string();
  // Asked by every load and save: put together in one string.
  char digits[24];
  // An int64_t needs at most 20 characters with its sign, so 24 are enough and the conversion
  // cannot fail.
  const char* end = std::to_chars(std::begin(digits), std::end(digits), sessionNumber).ptr;
  const std::string_view mask =
      sessionsMask_ ? std::string_view(*sessionsMask_) : std::string_view();
  std::string name;
  // An upper bound: each mask character adds at most itself or the digits it takes, so the appends
  // need no further allocation.
  name.reserve(sessionsDir_.size() + static_cast<size_t>(end - digits) + mask.size());
  name = sessionsDir_;
  AppendSessionsMask(name, std::string_view(digits, end), mask);
  return name;
}

bool TWebBasicInfo::DeleteSessionFile(int64_t sessionNumber) const {
  const std::string fileName = SessionFileName(sessionNumber);
  // A save still under way could otherwise create the file again after it was deleted.
  AwaitWritesOf(fileName);
  return !fileName.empty() && FileExists(fileName) &&
         std::remove(NativePath(fileName).c_str()) == 0;
}

bool TWebBasicInfo::HasRunnerInfo() const {
  return !ReadHubValue("Runner").empty() && !ReadHubValue("CgiHttp").empty() &&
         !ReadHubValue("CgiPath").empty();
}

void TWebBasicInfo::ShowHubStatus(const std::string& text) {
  status_ = text;
  SetStatus(text);
}

void TWebBasicInfo::SetWebDefaults(TWebDefaultsList* list) {
  if (list != nullptr && list != webDefaults_.get()) webDefaults_->Assign(*list);
}

void TWebBasicInfo::SetWebStatusList(TWebStatusList* list) {
  if (list != nullptr && list != webStatusList_.get()) webStatusList_->Assign(*list);
}

// Steps 1 to 6: the hub file and its TRALVO section, under the file's lock.
void TWebBasicInfo::LoadHubSection(const std::string& hubFile) {
  TWebIniFileLink& link = *WebIni();
  link.SetIniFileName(hubFile);
  link.SetSection(std::string(kHubSection));
  try {
    link.Open();
    link.SetLeaveOpen(true);
    webDefaults_->LoadSection(&link, std::string(kHubSection));
    // Drops comment lines, going from the end so that a deletion does not shift the entries still
    // to be checked.
    for (int i = webDefaults_->Count() - 1; i >= 0; --i)
      if ((*webDefaults_)[i].starts_with(';')) webDefaults_->Delete(i);
    // Written after the load, so that the list names the file just read, whatever the file itself
    // says.
    WriteHubValue("hub.ini", hubFile);
    std::string hubDirectory = WithTrailingDelimiter(ReadHubValue("HubDirectory"));
    // WithTrailingDelimiter turns an empty value into a lone backslash, which therefore means "not
    // set" here.
    if (hubDirectory == "\\" || !DirectoryExists(hubDirectory)) {
      hubDirectory = WithTrailingDelimiter(ProgramDirectory());
      WriteHubValue("HubDirectory", hubDirectory);
    }
    hubDirectory_ = hubDirectory;
    link.Close();
  } catch (...) {
    // A half-loaded section must not pass for hub values, so the list is emptied before the error
    // goes on to the caller.
    webDefaults_->Clear();
    link.Close();
    throw;
  }
}

// Steps 7 and 8; false when the sessions directory had to be replaced.
bool TWebBasicInfo::PrepareSessionsDirectory() {
  const std::string temporary = TemporaryDirectoryText();
  std::string sessionsDir = WithTrailingDelimiter(ReadHubValue("SessionsDir"));
  if (sessionsDir != "\\" && DirectoryExists(sessionsDir)) {
    sessionsDir_ = sessionsDir;
    return true;
  }
  // The replacement is written and saved at once. The false result does not stop DoUpdate's later
  // steps; it only makes the final answer false, which keeps TWebSorterInfo from loading the
  // setups.
  WriteInfoLog("Sessions directory " + sessionsDir + " does not exist; using " + temporary);
  sessionsDir_ = temporary;
  WriteHubValue("SessionsDir", temporary);
  SaveHubValues();
  return false;
}

// Steps 9 and 10.
void TWebBasicInfo::ReadSessionsSettings() {
  // Needs sessionsDir_ settled: with "C:\Ses\" there, "s.log" becomes "C:\Ses\s.log", while
  // "logs\s.log" holds a delimiter and stays as it is.
  std::string log = ReadHubValue("SessionsLog");
  // A bare file name lies in the sessions directory.
  if (!log.empty() && log.find_first_of("\\/:") == std::string::npos) log = sessionsDir_ + log;
  sessionsLog_ = log;
  sessionsDebug_ = ReadHubBool("SessionsDebug");
  // Forgetting the old mask makes SetSessionsMask run in full, so the files are put in order on
  // each update even when the mask is the same.
  sessionsMask_.reset();
  SetSessionsMask(ReadHubValue("SessionsMask"));
}

// Step 11.
void TWebBasicInfo::ApplyOutputSettings() {
  THubOutputTarget* output = HubOutputTarget();
  if (output == nullptr) return;
  // An empty value leaves the writer's setting as it is; it does not switch it off.
  if (const std::string colon = ReadHubValue("HttpColon"); !colon.empty())
    output->SetHTTPColon(TextIsTrue(colon));
  if (const std::string header = ReadHubValue("UseHttpHeader"); !header.empty())
    output->SetUseHTTPHeader(TextIsTrue(header));
}

// Step 12. A configured sample that exists is used as it is; otherwise
// samplein.ini in the hub directory, kept when it exists (it may hold the
// developer's test request) and created from the skeleton when not.
void TWebBasicInfo::PrepareInputSample() {
  const std::string configured = ReadHubValue("InputSample");
  std::string sample =
      configured.empty() ? hubDirectory_ + std::string(kSampleFileName) : configured;
  // The result is not needed: sample holds the path to use either way, perhaps one moved to the
  // temporary directory.
  EnsureSampleFile(sample, kInputSampleSkeleton, IsDesigning());
  if (sample != configured) WriteHubValue("InputSample", sample);
}

// Step 13.
void TWebBasicInfo::PrepareOutputSample() {
  const std::string configured = ReadHubValue("OutputSample");
  const std::string sample = OutputSamplePath(configured);
  if (sample == configured) return;
  WriteHubValue("OutputSample", sample);
  SaveHubValues();
}

// The order matters: directories and samples come from the section loaded first, and the log path
// and the mask's layout need sessionsDir_. A missing hub file or a replaced sessions directory
// does not cut the steps short but makes the result false. An exception from LoadHubSection goes
// through to the caller.
bool TWebBasicInfo::DoUpdate() {
  if (!TWebIniLink::DoUpdate()) return false;
  const HubFileLocation hubFile = LocateHubFile();
  if (!hubFile.found) WriteInfoLog("No hub file found; reading " + hubFile.path);
  // The qualified call passes by this class's own SetIniFileName, which can write the name into
  // the hub section.
  TWebIniLink::SetIniFileName(hubFile.path);
  LoadHubSection(hubFile.path);
  const bool sessionsDirOk = PrepareSessionsDirectory();
  ReadSessionsSettings();
  ApplyOutputSettings();
  PrepareInputSample();
  PrepareOutputSample();
  return hubFile.found && sessionsDirOk;
}

// After an update, the new name of an existing file is also written to the hub section as
// IniFileName, the value SetupsFileName asks for first. A failed write only shows in the status.
void TWebBasicInfo::SetIniFileName(const std::string& fileName) {
  const bool wasUpdated = IsUpdated();
  if (fileName == IniFileName()) return;
  TWebIniLink::SetIniFileName(fileName);
  if (!wasUpdated || IniFileName().empty() || !FileExists(IniFileName())) return;
  TWebIniFileLink* link = WebIni();
  if (link == nullptr) return;
  try {
    link->SetFileType(TNameType::ftDefault);
    link->SetSection(std::string(kHubSection));
    link->WriteString("IniFileName", IniFileName());
  } catch (const std::exception& e) {
    ShowHubStatus(e.what());
  }
}

// An "/APPINI" switch wins over the setups for every appId, even a bare one that gives an empty
// path. Otherwise the line "appId.setup" is preferred to "appId", and its first two fields make
// the path. The result is empty when qkUpdated() is false, or when there is no setups list or no
// matching line.
std::string TWebBasicInfo::AppIniFileOf(std::string_view appId) {
  if (!qkUpdated()) return std::string();
  if (std::optional<std::string> appIni = SwitchValue("APPINI")) return *appIni;
  const TWebSetupList* setups = Setups();
  if (setups == nullptr) return std::string();
  std::string line;
  if (const std::string setup = SetupId(); !setup.empty())
    line = setups->ValueOf(std::string(appId) + "." + setup);
  if (line.empty()) line = setups->ValueOf(appId);
  if (line.empty()) return std::string();
  std::string appDir = CommaField(line, 0);
  // A directory beginning with a dot is taken from the directory of IniFileName(): with
  // "C:\hub\setups.ini", ".\shop" becomes "C:\hub\.\shop".
  if (appDir.starts_with('.')) appDir = ExtractFilePath(IniFileName()) + appDir;
  return IncludeTrailingDelimiter(appDir) + CommaField(line, 1);
}

// Offers kNoSetup, the active setup, and whatever follows the first dot of a name in the hub
// values and setups: "Shop.test" gives "TEST". A name ending in that dot adds nothing.
std::vector<std::string> TWebBasicInfo::SetupChoices() const {
  TStringList choices;
  choices.SetSorted(true);
  choices.Add(std::string(kNoSetup));
  if (!SetupId().empty()) choices.Add(UpperCase(SetupId()));
  const auto addSuffixes = [&choices](const TWebStringList& list) {
    for (int i = 0; i < list.Count(); ++i) {
      const std::string_view name = list.NameAt(i);
      if (const size_t dot = name.find('.'); dot != std::string_view::npos && dot + 1 < name.size())
        choices.Add(UpperCase(name.substr(dot + 1)));
    }
  };
  addSuffixes(*webDefaults_);
  if (const TWebSetupList* setups = Setups()) addSuffixes(*setups);
  std::vector<std::string> entries;
  for (int i = 0; i < choices.Count(); ++i) entries.push_back(choices[i]);
  return entries;
}

// A cancelled dialog or an unchanged choice leaves everything alone. Otherwise the choice is saved
// before Refresh, because an update reads the hub section anew from the file and an unsaved line
// would be lost.
void TWebBasicInfo::PickSetupId() {
  const std::string current = SetupId();
  const std::optional<std::string> choice = RunPickDialog(
      "Pick SetupID:", SetupChoices(), current.empty() ? std::string(kNoSetup) : current);
  if (!choice) return;
  if (*choice == kNoSetup) {
    if (current.empty()) return;
  } else if (*choice == current) {
    return;
  }
  SetSetupId(*choice);
  if (TWebIniFileLink* link = WebIni()) link->SetFileType(TNameType::ftDefault);
  SaveHubValues();
  Refresh();
}

int TWebBasicInfo::VerbCount() const {
  return static_cast<int>(kBasicInfoVerbs.size()) + TWebIniLink::VerbCount();
}

// Own verbs come first and the parent's follow, shifted by the number of own ones. On a TWebInfo,
// index 7 becomes 4 in TWebSorterInfo and 1 here: "View WebStatus".
std::string TWebBasicInfo::VerbText(int index) const {
  if (index >= 0 && index < static_cast<int>(kBasicInfoVerbs.size()))
    return std::string(kBasicInfoVerbs[static_cast<size_t>(index)]);
  return TWebIniLink::VerbText(index - static_cast<int>(kBasicInfoVerbs.size()));
}

void TWebBasicInfo::RunVerb(int index) {
  switch (index) {
    case 0:
      RunListEditor(Name() + "." + webDefaults_->ListName(), *webDefaults_);
      return;
    case 1:
      RunListEditor(Name() + "." + webStatusList_->ListName(), *webStatusList_);
      return;
    case 2:
      PickSetupId();
      return;
    default:
      TWebIniLink::RunVerb(index - static_cast<int>(kBasicInfoVerbs.size()));
  }
}

// ---------------------------------------------------------------- TWebSorterInfo

TWebSorterInfo::TWebSorterInfo(TComponent* owner)
    : TWebBasicInfo(owner),
      webSetups_(std::make_unique<TWebSetupList>(this, "WebSetups")),
      webServers_(std::make_unique<TWebServerList>(this, "WebServers")),
      webOpenSessions_(std::make_unique<TWebOpenSessionsList>(this, "WebOpenSessions")) {
  webSetups_->SetSorted(true);
  webServers_->SetSorted(true);
}

TWebSorterInfo::~TWebSorterInfo() = default;

const ClassInfo& TWebSorterInfo::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebSorterInfo>("TWebSorterInfo", &TWebBasicInfo::StaticClass())
          .Creator()
          .Property("WebSetups", &TWebSorterInfo::WebSetups, &TWebSorterInfo::SetWebSetups,
                    {.stored = false})
          .Property("WebServers", &TWebSorterInfo::WebServers, &TWebSorterInfo::SetWebServers,
                    {.stored = false})
          .Property("WebOpenSessions", &TWebSorterInfo::WebOpenSessions,
                    &TWebSorterInfo::SetWebOpenSessions, {.stored = false})
          .Property("MaxOpenSessions", &TWebSorterInfo::MaxOpenSessions,
                    &TWebSorterInfo::SetMaxOpenSessions, {.defaultValue = int64_t{300}})
          .EventProperty("OnBeforeUpdate", &TWebSorterInfo::OnBeforeUpdate)
          .Build();
  return info;
}

void TWebSorterInfo::SetWebSetups(TWebSetupList* list) {
  if (list != nullptr && list != webSetups_.get()) webSetups_->Assign(*list);
}

void TWebSorterInfo::SetWebServers(TWebServerList* list) {
  if (list != nullptr && list != webServers_.get()) webServers_->Assign(*list);
}

TWebOpenSessionsList* TWebSorterInfo::WebOpenSessions() const {
  FollowComponentNames(*webOpenSessions_, openSessionsFollowed_);
  return webOpenSessions_.get();
}

// Open lists take the lines only: components file themselves.
void TWebSorterInfo::SetWebOpenSessions(TWebOpenSessionsList* list) {
  if (list != nullptr && list != webOpenSessions_.get()) webOpenSessions_->SetText(list->Text());
}

// The setups file: IniFileName of the hub values when it exists, else the
// registered hub file, else the IniFileName of vorn.ini.
std::string TWebSorterInfo::SetupsFileName() {
  const std::string named = WebDefaults()->ValueOf("IniFileName");
  if (!named.empty() && FileExists(named)) return named;
  std::string fileName = RegisteredHubFile();
  if (!FileExists(fileName) && FileExists(VornIniPath())) {
    // The shared link is left pointing at vorn.ini; DoUpdate sets it to the setups file
    // afterwards. The name returned may be empty or that of no file, and DoUpdate hands it to
    // EnsureSampleFile.
    TWebIniFileLink& link = *WebIni();
    link.SetIniFileName(VornIniPath());
    link.SetSection(std::string(kHubSection));
    fileName = link.ReadString("IniFileName");
  }
  return fileName;
}

void TWebSorterInfo::LoadSetups() {
  TWebIniFileLink& link = *WebIni();
  // Both sections are read into local vectors first, so a failing read leaves the two lists as
  // they were.
  std::vector<std::string> setups;
  std::vector<std::string> servers;
  try {
    link.Open();
    link.SetLeaveOpen(true);
    link.ReadSectionNoComments("WebSetups", setups);
    link.ReadSectionNoComments("WebServers", servers);
    link.Close();
  } catch (...) {
    link.Close();
    throw;
  }
  const auto fill = [](TWebStringList& list, std::vector<std::string>& lines) {
    list.Clear();
    // Sorting is off while the lines go in and restored afterwards, so the list need not be kept
    // in order line by line.
    const bool sorted = list.Sorted();
    list.SetSorted(false);
    for (std::string& line : lines) list.Add(std::move(line));
    list.SetSorted(sorted);
  };
  fill(*webSetups_, setups);
  fill(*webServers_, servers);
}

bool TWebSorterInfo::DoUpdate() {
  // The base comes first because SetupsFileName reads the hub values it loads. When it gives
  // false, the setups are not read and OnBeforeUpdate is not raised.
  if (!TWebBasicInfo::DoUpdate()) return false;
  std::string setupsFile = SetupsFileName();
  EnsureSampleFile(setupsFile, kSetupsSkeleton, IsDesigning());
  TWebIniLink::SetIniFileName(setupsFile);
  WebIni()->SetIniFileName(setupsFile);
  // The handler runs with both file names set and before the lists are read. If it points the link
  // at another file, the test below and LoadSetups follow, since they ask the link and not
  // setupsFile.
  OnBeforeUpdate(this);
  if (!FileExists(WebIni()->IniFileName())) return false;
  LoadSetups();
  return true;
}

// Climbs from appClass up to TWebApp and returns the AppID of the first line naming the class. For
// TShopApp, "SHOP.TEST=dir,shop.ini,run,TShopApp,x" contains ",TSHOPAPP," and gives "SHOP". With
// setup "TEST" active, ",TSHOPAPP.TEST," is looked for first, over all lines. Empty when no class
// on the way is named.
std::string TWebSorterInfo::AppIdOfClass(const ClassInfo& appClass) const {
  const std::string setup = UpperCase(SetupId());
  for (const ClassInfo* c = &appClass; c != nullptr && ClassChainHas(*c, "TWebApp");
       c = c->Parent()) {
    const std::string className = UpperCase(c->Name());
    std::vector<std::string> needles;
    if (!setup.empty()) needles.push_back("," + className + "." + setup + ",");
    // The commas on both sides demand a whole field, so TShop does not match TShopApp.
    needles.push_back("," + className + ",");
    for (const std::string& needle : needles) {
      for (int i = 0; i < webSetups_->Count(); ++i) {
        const std::string& line = (*webSetups_)[i];
        if (UpperCase(line).find(needle) == std::string::npos) continue;
        const std::string_view key = NameOfLine(line);
        return std::string(key.substr(0, key.find('.')));
      }
    }
  }
  return std::string();
}

// Files a component once: a second call for the same one returns false and leaves its entry's text
// alone. The free notification brings the Notification call that removes the entry, so that no
// list keeps a pointer to a destroyed component.
bool TWebSorterInfo::AddEntry(TWebStringList& list, TComponent* component,
                              const std::string& text) {
  if (list.IndexOfObject(ObjectOf(component)) >= 0) return false;
  NoteFiling(ObjectOf(component), text);
  list.AddObject(text, ObjectOf(component));
  component->FreeNotification(this);  // heard wherever the component lives
  return true;
}

// The last stop for filing: TWebInfo tries its own lists first. A component that is no session is
// refused with false.
bool TWebSorterInfo::FileOpenComponent(TComponent* component) {
  if (component == nullptr || component == this) return false;
  if (!RegistryClassesOf(component->ClassType()).session) return false;
  return AddEntry(*webOpenSessions_, component, component->Name());
}

void TWebSorterInfo::ForgetOpenComponent(TComponent* component) {
  RemoveComponentEntries(*webOpenSessions_, component);
}

// Works through the virtual FileOpenComponent and ForgetOpenComponent, so TWebInfo's lists follow
// the same events. Notices about the hub component itself are passed over.
void TWebSorterInfo::Notification(TComponent* component, Operation operation) {
  TWebBasicInfo::Notification(component, operation);
  if (component == this) return;
  if (operation == Operation::Insert)
    FileOpenComponent(component);
  else
    ForgetOpenComponent(component);
}

int TWebSorterInfo::VerbCount() const {
  return static_cast<int>(kSorterInfoVerbs.size()) + TWebBasicInfo::VerbCount();
}

std::string TWebSorterInfo::VerbText(int index) const {
  if (index >= 0 && index < static_cast<int>(kSorterInfoVerbs.size()))
    return std::string(kSorterInfoVerbs[static_cast<size_t>(index)]);
  return TWebBasicInfo::VerbText(index - static_cast<int>(kSorterInfoVerbs.size()));
}

void TWebSorterInfo::RunVerb(int index) {
  switch (index) {
    case 0:
      RunListEditor(WebOpenSessions()->EditorCaption(), *WebOpenSessions());
      return;
    case 1:
      RunListEditor(Name() + "." + webSetups_->ListName(), *webSetups_);
      return;
    case 2:
      RunListEditor(Name() + "." + webServers_->ListName(), *webServers_);
      return;
    default:
      TWebBasicInfo::RunVerb(index - static_cast<int>(kSorterInfoVerbs.size()));
  }
}

// ---------------------------------------------------------------- TWebInfo

TWebInfo::TWebInfo(TComponent* owner)
    : TWebSorterInfo(owner),
      webOpenApps_(std::make_unique<TWebOpenAppsList>(this, "WebOpenApps")),
      webOpenPages_(std::make_unique<TWebOpenPagesList>(this, "WebOpenPages")),
      webOpenActions_(std::make_unique<TWebStateList>(this, "WebOpenActions")),
      webOpenActionsNoSaveState_(
          std::make_unique<TWebStringList>(this, "WebOpenActionsNoSaveState")),
      noSavedStates_(std::make_unique<TWebStateList>(this, "WebOpenActions")) {
  webOpenActionsNoSaveState_->SetSorted(true);
  // Two actions of one name in different modules are both filed.
  webOpenActionsNoSaveState_->SetDuplicates(TDuplicates::dupAccept);
}

TWebInfo::~TWebInfo() {
  if (OpenComponentRegistry() == this) SetOpenComponentRegistry(nullptr);
}

// The WebOpenActions property reads OpenActions, not WebOpenActions(), so reading the property
// neither asks the actions for their states nor changes the status.
const ClassInfo& TWebInfo::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebInfo>("TWebInfo", &TWebSorterInfo::StaticClass())
          .Creator()
          .Property("EnableSaveState", &TWebInfo::EnableSaveState, &TWebInfo::SetEnableSaveState,
                    {.defaultValue = true})
          .Property("WebOpenApps", &TWebInfo::WebOpenApps, &TWebInfo::SetWebOpenApps,
                    {.stored = false})
          .Property("WebOpenPages", &TWebInfo::WebOpenPages, &TWebInfo::SetWebOpenPages,
                    {.stored = false})
          .Property("WebOpenActions", &TWebInfo::OpenActions, &TWebInfo::SetWebOpenActions,
                    {.stored = false})
          .ReadOnly("WebOpenActionsNoSaveState", &TWebInfo::WebOpenActionsNoSaveState,
                    {.stored = false})
          .Build();
  return info;
}

void TWebInfo::AfterConstruction() {
  TWebSorterInfo::AfterConstruction();
  // Only the instance that HubInfo gives becomes the registry; the base call must come first,
  // because it settles which one that is.
  if (HubInfo() == this) SetOpenComponentRegistry(this);
}

// Withdraws the registry while the object is still whole, so that components going away during its
// destruction do not call into a half-destroyed one.
void TWebInfo::BeforeDestruction() {
  if (OpenComponentRegistry() == this) SetOpenComponentRegistry(nullptr);
  TWebSorterInfo::BeforeDestruction();
}

TWebOpenAppsList* TWebInfo::WebOpenApps() const {
  FollowComponentNames(*webOpenApps_, openAppsFollowed_);
  return webOpenApps_.get();
}

void TWebInfo::SetWebOpenApps(TWebOpenAppsList* list) {
  if (list != nullptr && list != webOpenApps_.get()) webOpenApps_->SetText(list->Text());
}

TWebOpenPagesList* TWebInfo::WebOpenPages() const {
  FollowComponentNames(*webOpenPages_, openPagesFollowed_);
  return webOpenPages_.get();
}

void TWebInfo::SetWebOpenPages(TWebOpenPagesList* list) {
  if (list != nullptr && list != webOpenPages_.get()) webOpenPages_->SetText(list->Text());
}

TWebStateList* TWebInfo::OpenActions() const {
  FollowComponentNames(*webOpenActions_, openActionsFollowed_);
  return webOpenActions_.get();
}

void TWebInfo::SetWebOpenActions(TWebStateList* list) {
  if (list != nullptr && list != webOpenActions_.get()) webOpenActions_->SetText(list->Text());
}

TWebStringList* TWebInfo::WebOpenActionsNoSaveState() const {
  FollowComponentNames(*webOpenActionsNoSaveState_, openActionsNoSaveStateFollowed_);
  return webOpenActionsNoSaveState_.get();
}

// Returns the open actions, rewriting the entries of those with a readable SaveState to
// "name=state". At design time or with EnableSaveState off, callers get the separate
// noSavedStates_ list, cleared on each call so that nothing left in it by a caller shows up.
TWebStateList* TWebInfo::WebOpenActions() {
  if (IsDesigning() || !enableSaveState_) {
    noSavedStates_->Clear();
    return noSavedStates_.get();
  }
  TWebStateList& actions = *OpenActions();
  ShowHubStatus("Getting " + std::to_string(actions.Count()) + " saved States");
  // Asked on every request for every open action: the state's property is
  // kept per class, and a line that holds the state already is left alone.
  // The actions' classes alternate: the last few answers are at hand.
  constexpr size_t kRecent = 4;
  const ClassInfo* recentType[kRecent] = {};
  const PropertyInfo* recentProperty[kRecent] = {};
  size_t nextRecent = 0;
  std::string line;  // reused: most lines are short, their texts change often
  for (int i = actions.Count() - 1; i >= 0; --i) {
    auto* action = reinterpret_cast<TComponent*>(EntryAt(actions, i).object);
    if (action == nullptr) continue;
    const ClassInfo& type = action->ClassType();
    const PropertyInfo* property = nullptr;
    // A ring of four answers: a miss overwrites the oldest slot, as nextRecent runs 0, 1, 2, 3, 0.
    // Unused slots hold nullptr and match no class.
    size_t at = 0;
    while (at < kRecent && recentType[at] != &type) ++at;
    if (at < kRecent) {
      property = recentProperty[at];
    } else {
      property = RegistryClassesOf(type).saveState;
      recentType[nextRecent] = &type;
      recentProperty[nextRecent] = property;
      nextRecent = (nextRecent + 1) % kRecent;
    }
    if (property == nullptr) continue;
    const Value state = property->read(*action);
    const std::string* text = std::get_if<std::string>(&state);
    // The view points into state, which must therefore live to the end of this pass. A property
    // that is not a string counts as an empty state.
    const std::string_view value = text != nullptr ? std::string_view(*text) : std::string_view();
    const std::string& name = action->Name();
    // The state's reader may have changed the list: index it again.
    if (EntryHolds(EntryAt(actions, i).text, name, value)) continue;
    // The "=" is written even for an empty state, unlike in EntryText, because EntryHolds expects
    // it; without it the entry would be rewritten on each call.
    line.assign(name);
    line += '=';
    line.append(value);
    PutEntry(actions, i, line);
  }
  return &actions;
}

// The first match decides: a class with both TWebAction and TWebActionNoSaveState in its chain
// goes to webOpenActions_. Apps get nullptr, since FileOpenComponent files them itself. The list
// is returned as it stands, without following renames.
TWebStringList* TWebInfo::CommandRegistryFor(const TComponent& component) const {
  const RegistryClasses& classes = RegistryClassesOf(component.ClassType());
  if (classes.app) return nullptr;
  if (classes.page) return webOpenPages_.get();
  if (classes.action) return webOpenActions_.get();
  if (classes.actionNoSaveState) return webOpenActionsNoSaveState_.get();
  return nullptr;
}

bool TWebInfo::FileOpenComponent(TComponent* component) {
  if (component == nullptr || component == this) return false;
  if (RegistryClassesOf(component->ClassType()).app)
    return AddEntry(*webOpenApps_, component, component->Name());
  if (TWebStringList* registry = CommandRegistryFor(*component))
    return AddEntry(*registry, component, component->Name());
  return TWebSorterInfo::FileOpenComponent(component);
}

// Searches all the lists and does not choose by class: while a component is being destroyed, its
// virtual ClassType() can already answer for a base class and would point to the wrong list.
void TWebInfo::ForgetOpenComponent(TComponent* component) {
  RemoveComponentEntries(*webOpenApps_, component);
  RemoveComponentEntries(*webOpenPages_, component);
  RemoveComponentEntries(*webOpenActions_, component);
  RemoveComponentEntries(*webOpenActionsNoSaveState_, component);
  TWebSorterInfo::ForgetOpenComponent(component);
}

// True only when a new entry was made; a component already filed gets its text replaced and the
// result is false. A component without a command registry, such as an app, is refused.
bool TWebInfo::RegisterOpenEntry(TComponent* component, const std::string& name,
                                 const std::string& value) {
  if (component == nullptr) return false;
  TWebStringList* registry = CommandRegistryFor(*component);
  if (registry == nullptr) return false;
  const std::string text = EntryText(name, value);
  // An entry filed under another name than its component's is put right
  // by the next follow.
  if (name != component->Name()) {
    openAppsFollowed_ = openPagesFollowed_ = openActionsFollowed_ =
        openActionsNoSaveStateFollowed_ = 0;
  }
  const int index = registry->IndexOfObject(ObjectOf(component));
  if (index < 0) return AddEntry(*registry, component, text);
  ReplaceEntry(*registry, index, text);
  return false;
}

void TWebInfo::RegisterOpenComponent(TComponent* component, const std::string& name,
                                     const std::string& value) {
  RegisterOpenEntry(component, name, value);
}

void TWebInfo::UnregisterOpenComponent(TComponent* component) {
  // nullptr must not go further: it would match the entries that have no component and remove
  // them.
  if (component == nullptr) return;
  ForgetOpenComponent(component);
}

// Changes only a page already filed. nullptr is refused, since it could match a line that has no
// component.
void TWebInfo::SetOpenPageEntry(TComponent* page, const std::string& text) {
  const int index = webOpenPages_->IndexOfObject(ObjectOf(page));
  if (page != nullptr && index >= 0) ReplaceEntry(*webOpenPages_, index, text);
}

// Looks among the actions without saved state first, so they win when both lists hold the name. A
// line without a component is passed over. Both getters bring the names up to date before the
// search.
TComponent* TWebInfo::FindActionComponent(std::string_view name) const {
  for (const TWebStringList* list :
       {WebOpenActionsNoSaveState(), static_cast<TWebStringList*>(OpenActions())}) {
    const int index = list->IndexOfName(name);
    if (index >= 0 && ComponentAt(*list, index) != nullptr) return ComponentAt(*list, index);
  }
  return nullptr;
}

int TWebInfo::VerbCount() const {
  return static_cast<int>(kInfoVerbs.size()) + TWebSorterInfo::VerbCount();
}

std::string TWebInfo::VerbText(int index) const {
  if (index >= 0 && index < static_cast<int>(kInfoVerbs.size()))
    return std::string(kInfoVerbs[static_cast<size_t>(index)]);
  return TWebSorterInfo::VerbText(index - static_cast<int>(kInfoVerbs.size()));
}

void TWebInfo::RunVerb(int index) {
  switch (index) {
    case 0:
      RunListEditor(WebOpenApps()->EditorCaption(), *WebOpenApps());
      return;
    case 1:
      RunListEditor(WebOpenPages()->EditorCaption(), *WebOpenPages());
      return;
    case 2: {
      // Goes through WebOpenActions(), so the editor opens with freshly read states, or with an
      // empty list when states are off.
      TWebStateList& actions = *WebOpenActions();
      RunListEditor(actions.EditorCaption(), actions);
      return;
    }
    default:
      TWebSorterInfo::RunVerb(index - static_cast<int>(kInfoVerbs.size()));
  }
}

}  // namespace tralvo
