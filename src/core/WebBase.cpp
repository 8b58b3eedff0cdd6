/*
 * Holds the application object's AppID and its in-memory configuration lists, and runs the desktop
 * commands that work on them. The AppID is the key to the rest: a change frees the old AppID's
 * tagged pages and calls UnUpdate, and values such as AppRoot stay empty until the object is
 * updated again. The lists are made in the constructor, and the setters copy lines into them
 * instead of replacing them, so a setter leaves pointers from the getters good. Class information
 * publishes the same members by name, and the verbs map menu indexes to editors over those lists.
 * A process-wide pointer, which owns nothing, leads to the object made last.
 */
#include "core/WebBase.h"

#include <charconv>
#include <exception>
#include <unistd.h>

#include "base/ClassInfo.h"
#include "base/Exception.h"
#include "base/TextUtil.h"
#include "core/AppDesktop.h"
#include "core/ChunkName.h"
#include "hubinfo/HubDialogs.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Paths.h"
#include "platform/ProcessId.h"
#include "platform/TApplication.h"
#include "server/cgiserv.h"
#include "server/htmlbase.h"

namespace tralvo {
namespace {

TWebBasicApp* gCurrentWebApp = nullptr;

// The verbs of this layer, in front of the inherited ones.
enum class AppVerb {
  // The order is the menu order: RunVerb casts a menu index straight to this enum, and VerbText
  // uses the same index on kVerbTexts. A new verb goes before kCount, and its text at the same
  // place in the table.
  kPickAppId,
  kEditPages,
  kEditMacros,
  kEditEvents,
  kEditFiles,
  kEditChunks,
  kEditDefaults,
  kEditMedia,
  kViewUploadedFiles,
  kViewErrors,
  kExportPages,
  kCount
};

constexpr const char* kVerbTexts[] = {
    "Pick AppID|8|_PICK",
    "Edit Pages",
    "Edit Macros",
    "Edit Events",
    "Edit Files",
    "Edit Chunks",
    "Edit Defaults",
    "Edit MediaServers",
    "View Uploaded Files",
    "View Errors",
    "Export Pages|8|_GENALL",
};
// Catches a verb added without a text or the reverse. It compares counts alone, so two texts in
// swapped places still compile and show the wrong caption for a verb.
static_assert(std::size(kVerbTexts) == static_cast<size_t>(AppVerb::kCount));

constexpr int kOwnVerbCount = static_cast<int>(AppVerb::kCount);

// Moves component to just before / just after anchor in their common owner.
void MoveBefore(TComponent& component, const TComponent& anchor) {
  const int anchorIndex = anchor.ComponentIndex();
  // Taking the anchor's index pushes the anchor one place back: with the component at 5 and the
  // anchor at 2, the component becomes 2 and the anchor 3. A component already in front stays
  // where it is.
  if (component.ComponentIndex() > anchorIndex) component.SetComponentIndex(anchorIndex);
}

void MoveAfter(TComponent& component, const TComponent& anchor) {
  const int anchorIndex = anchor.ComponentIndex();
  // Here the same index lands behind the anchor, because taking the component out first moves the
  // anchor down: with the component at 1 and the anchor at 4, the anchor drops to 3 and the
  // component becomes 4.
  if (component.ComponentIndex() < anchorIndex) component.SetComponentIndex(anchorIndex);
}

template <class List>
void CopyLines(List& target, const List* source) {
  // A null source leaves the target as it is and does not empty it. Writing a list property back
  // with the pointer just read from it is a no-op, so Assign never has the same list as source and
  // target.
  if (source != nullptr && source != &target) target.Assign(*source);
}

}  // namespace

// The texts stand for the enumerators by position, so their order must follow that of the enum.
template <>
const EnumInfo& EnumInfoOf<TWebPageType>() {
  static const EnumInfo info{"wpOpen", "wpAuthenticated"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TWebPageMode>() {
  static const EnumInfo info{"pmDynamic", "pmExport"};
  return info;
}

TWebBasicApp* CurrentWebApp() {
  return gCurrentWebApp;
}

TWebBasicApp::TWebBasicApp(TComponent* owner)
    : TWebRunnerCallStatistics(owner),
      errors_(std::make_unique<TWebErrorsList>(this, "Errors")),
      pages_(std::make_unique<TWebAppPagesList>(this, "Pages")),
      files_(std::make_unique<TWebAppFilesList>(this, "Files")),
      chunks_(std::make_unique<TWebAppChunkList>(this, "Chunks")),
      macros_(std::make_unique<TWebAppMacrosList>(this, "Macros")),
      eventMacros_(std::make_unique<TWebAppEventsList>(this, "EventMacros")),
      defaults_(std::make_unique<TWebAppDefaultsList>(this, "Defaults")),
      media_(std::make_unique<TWebAppMediaList>(this, "Media")),
      uploadedFiles_(std::make_unique<TWebAppUploadedFilesList>(this, "UploadedFiles")),
      summary_(std::make_unique<TWebList>(this, "Summary")) {
  // Set only after all lists exist: while their constructors run, CurrentWebApp() still answers
  // the previous object or nullptr.
  gCurrentWebApp = this;
}

TWebBasicApp::~TWebBasicApp() {
  // Only the current object clears the pointer. With A made before B, destroying A leaves B
  // current, while destroying B leaves none, even if A still lives.
  if (gCurrentWebApp == this) gCurrentWebApp = nullptr;
}

const ClassInfo& TWebBasicApp::StaticClass() {
  using C = TWebBasicApp;
  // Built once, on the first call. Each defaultValue here equals the member's initial value in the
  // class; the two must change together, or a value equal to the published default could be left
  // out on saving and come back as something else. StoredWhen and TextInto refine the property
  // named just before them, so their place in the chain matters. Values computed from the process
  // or the request are marked as not stored.
  static const ClassInfo info =
      ClassBuilder<C>("TWebBasicApp", &TWebRunnerCallStatistics::StaticClass())
          .Creator()
          .Property("AppID", &C::GetAppID, &C::SetAppID, {.stored = false})
          .Property<const std::string&, const std::string&>("TheAppID", &C::TheAppID,
                                                            &C::SetTheAppID)
          .StoredWhen(&C::TheAppIDSave)
          .Property("TheAppIDSave", &C::TheAppIDSave, &C::SetTheAppIDSave, {.defaultValue = true})
          .ReadOnly("AppPath", &C::AppPath, {.stored = false})
          .ReadOnly("AppRoot", &C::AppRoot, {.stored = false})
          .ReadOnly("AppHandle", &C::ApplicationHandle, {.stored = false})
          .ReadOnly("CgiApp", &C::CgiApp, {.stored = false})
          .TextInto(&C::AssignCgiApp)
          .ReadOnly("CgiExe", &C::CgiExe, {.stored = false})
          .ReadOnly("CgiCaller", &C::CgiCaller, {.stored = false})
          .Property("CgiHTTP", &C::CgiHTTP, &C::SetCgiHTTP, {.stored = false})
          .ReadOnly("NewSessionUrl", &C::NewSessionUrl, {.stored = false})
          .Property("CgiUseAppId", &C::CgiUseAppId, &C::SetCgiUseAppId, {.defaultValue = true})
          .Property("CgiUseHandle", &C::CgiUseHandle, &C::SetCgiUseHandle, {.defaultValue = true})
          .Property("CgiHideHandle", &C::CgiHideHandle, &C::SetCgiHideHandle,
                    {.defaultValue = false})
          .Property("CgiUseFilter", &C::CgiUseFilter, &C::SetCgiUseFilter, {.defaultValue = false})
          .Property("PageID", &C::PublishedPageID, &C::SetPageID, {.stored = false})
          .ReadOnly<const std::string&>("ThePageID", &C::ThePageID, {.stored = false})
          .Property<const std::string&, const std::string&>(
              "URLDivider", &C::URLDivider, &C::SetURLDivider, {.defaultValue = std::string(":")})
          .ReadOnly("DynamicPage", &C::DynamicPage, {.stored = false})
          .Property("BufferStatic", &C::BufferStatic, &C::SetBufferStatic, {.defaultValue = false})
          .Property("KwComments", &C::KwComments, &C::SetKwComments, {.defaultValue = true})
          .Property("PreParseChunks", &C::PreParseChunks, &C::SetPreParseChunks,
                    {.defaultValue = true})
          .Property("PagesPreCreate", &C::PagesPreCreate, &C::SetPagesPreCreate,
                    {.defaultValue = false})
          .Property("Errors", &C::Errors, &C::SetErrors, {.stored = false})
          .Property("Pages", &C::Pages, &C::SetPages)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("Chunks", &C::Chunks, &C::SetChunks)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("Files", &C::Files, &C::SetFiles)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("Macros", &C::Macros, &C::SetMacros)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("Defaults", &C::Defaults, &C::SetDefaults)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("Media", &C::Media, &C::SetMedia)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("EventMacros", &C::EventMacros, &C::SetEventMacros)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("UploadedFiles", &C::UploadedFiles, &C::SetUploadedFiles)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .EventProperty("OnSetPageID", &C::OnSetPageID)
          .EventProperty("OnUploaded", &C::OnUploaded)
          .EventProperty("OnGetChunkFileName", &C::OnGetChunkFileName)
          .Method("xCgiBufferOn", &C::xCgiBufferOn)
          .Method("xCgiBufferOff", &C::xCgiBufferOff)
          .Method("xCgiFlush", &C::xCgiFlush)
          .Build();
  return info;
}

// Storage condition of the configuration lists: they are saved with the component only while no
// hub information exists. Errors is not covered by it, being never stored.
bool TWebBasicApp::StoredWithoutHubInfo() const {
  return HubInfo() == nullptr;
}

TWebBasicInfo* TWebBasicApp::WebInfo() const {
  return HubInfo();
}

// Gives "." plus the active setup's id, ready to be appended to a default's name, or an empty text
// when there is no hub information or no setup. AppDefault takes the empty text as a sign to skip
// the setup-specific lookup.
std::string TWebBasicApp::SetupSuffix() const {
  const TWebBasicInfo* info = WebInfo();
  if (info == nullptr) return {};
  const std::string setupId = info->SetupId();
  return setupId.empty() ? std::string() : "." + setupId;
}

// ---- AppID ----------------------------------------------------------------

std::string TWebBasicApp::GetAppID() const {
  std::string appId;
  AppendAppID(appId);
  return appId;
}

void TWebBasicApp::AppendAppID(std::string& url) const {
  if (!cgiUseAppId_) return;
  url += theAppId_;
  // Any of these conditions leaves the bare AppID. The process id is valid only while this process
  // runs, so it stays out of component data being loaded or designed, out of robot sessions and,
  // below, out of exported pages.
  if (IsLoading() || IsDesigning() || !cgiUseHandle_ || cgiHideHandle_ || IsRobotSession()) return;
  const TWebPageInterface* page = CurrentPage();
  if (page != nullptr && page->PageMode() == TWebPageMode::pmExport) return;
  char handle[24];
  // A 64-bit number needs at most 20 characters with its sign, so 24 always suffice and the result
  // needs no error check. AppID "demo" in process 4711 appends "demo.4711".
  const auto written = std::to_chars(std::begin(handle), std::end(handle),
                                     static_cast<long long>(CurrentProcessId()));
  url += '.';
  url.append(handle, written.ptr);
}

void TWebBasicApp::SetAppID(const std::string& value) {
  // Cuts off the handle that AppendAppID adds, so "demo.4711" gives "demo"; without a dot the
  // whole value is kept. If that equals the present AppID ignoring case, nothing is dropped and
  // the old spelling stays.
  const std::string appId = value.substr(0, value.find('.'));
  if (SameText(appId, theAppId_)) return;
  // The run-time and stored pages of the old AppID belong to its configuration.
  if (auto* info = dynamic_cast<TWebInfo*>(WebInfo()); info != nullptr && !theAppId_.empty()) {
    // Pages are collected first and freed after the loop, so the open pages list is not being
    // walked while a destructor runs. This must happen before theAppId_ changes, as pages are
    // recognised by the old AppID at the start of their name. An empty old AppID is excluded above
    // because every name starts with an empty text. Pages with Tag 0 are spared.
    std::vector<TComponent*> doomed;
    const TWebOpenPagesList* open = info->WebOpenPages();
    for (int i = 0; i < open->Count(); ++i) {
      // The object word is cast straight back, so it must have been stored from a TComponent
      // pointer; the address of another base of the same page could differ.
      auto* page = reinterpret_cast<TComponent*>(open->Objects(i));
      if (page != nullptr && page->Tag() != 0 && StartsText(theAppId_, page->Name()))
        doomed.push_back(page);
    }
    for (TComponent* page : doomed) TComponent::Free(page);
  }
  theAppId_ = appId;
  UnUpdate();
}

std::string TWebBasicApp::AppPath() const {
  const std::string& fileName = IniFileName();
  if (fileName.empty()) return {};
  return IncludeTrailingDelimiter(ExtractFilePath(fileName));
}

std::string TWebBasicApp::AppRoot() const {
  if (!IsUpdated()) return {};
  return AppDefault("AppRoot");
}

std::string TWebBasicApp::ApplicationHandle() const {
  return std::to_string(static_cast<long long>(CurrentProcessId()));
}

std::string TWebBasicApp::AppDefault(std::string_view name) const {
  const std::string suffix = SetupSuffix();
  if (!suffix.empty()) {
    // With setup "s1", "AppRoot" is looked up as "AppRoot.s1" first. An empty answer counts as
    // absent and falls through to plain "AppRoot", so a setup cannot blank out a general default.
    std::string value = defaults_->ValueOf(std::string(name) + suffix);
    if (!value.empty()) return value;
  }
  return defaults_->ValueOf(name);
}

void TWebBasicApp::SetURLDivider(const std::string& divider) {
  if (divider == ":" || divider == "/") urlDivider_ = divider;
}

// ---- Lists ----------------------------------------------------------------

void TWebBasicApp::SetErrors(TWebErrorsList* list) {
  CopyLines<TStringList>(*errors_, list);
}
void TWebBasicApp::SetPages(TWebAppPagesList* list) {
  CopyLines<TStringList>(*pages_, list);
}
void TWebBasicApp::SetChunks(TWebAppChunkList* list) {
  CopyLines<TStringList>(*chunks_, list);
}
void TWebBasicApp::SetFiles(TWebAppFilesList* list) {
  CopyLines<TStringList>(*files_, list);
}
void TWebBasicApp::SetMacros(TWebAppMacrosList* list) {
  CopyLines<TStringList>(*macros_, list);
}
void TWebBasicApp::SetDefaults(TWebAppDefaultsList* list) {
  CopyLines<TStringList>(*defaults_, list);
}
void TWebBasicApp::SetMedia(TWebAppMediaList* list) {
  CopyLines<TStringList>(*media_, list);
}
void TWebBasicApp::SetEventMacros(TWebAppEventsList* list) {
  CopyLines<TStringList>(*eventMacros_, list);
}
void TWebBasicApp::SetUploadedFiles(TWebAppUploadedFilesList* list) {
  CopyLines<TStringList>(*uploadedFiles_, list);
}

void TWebBasicApp::ClearAllLists() {
  // Errors, UploadedFiles and Summary are not in this set and keep their lines.
  for (TWebStoreList* list : std::initializer_list<TWebStoreList*>{
           defaults_.get(), pages_.get(), files_.get(), chunks_.get(), macros_.get(), media_.get(),
           eventMacros_.get()}) {
    // Sorting is switched off so that a later fill starts on a plain list: a sorted one would
    // place each line by order and treat equal lines as Duplicates says.
    list->SetSorted(false);
    list->Clear();
  }
}

// ---- Chunks ---------------------------------------------------------------

void TWebBasicApp::SetChunkText(std::string_view name, std::string_view text) {
  int index = chunks_->IndexOfName(name);
  // The line's name is upper case and its value keeps the given spelling: "footer" is added as
  // "FOOTER=footer". Add returns the new index, which the buffer calls below use.
  if (index < 0) index = chunks_->Add(UpperCase(name) + "=" + std::string(name));
  // An existing chunk may also lack a buffer, for instance after FlushChunkBuffers, so this check
  // is needed for found lines as well as new ones.
  if (chunks_->Buffer(index) == nullptr)
    chunks_->SetBuffer(index, std::make_unique<TWebList>(this, "Chunk"));
  chunks_->Buffer(index)->SetText(text);
}

std::string TWebBasicApp::ChunkTextOf(std::string_view name) const {
  return chunks_->ChunkText(name);
}

void TWebBasicApp::FlushChunkBuffers() {
  // The lines and their indexes stay; only the buffers go. Text put in by SetChunkText lives in
  // the buffer alone and goes with it.
  for (int i = 0; i < chunks_->Count(); ++i) chunks_->SetBuffer(i, nullptr);
}

void TWebBasicApp::xCgiBufferOn() {
  bufferStatic_ = true;
  // The flush follows the switch in both directions, so no chunk text buffered under the previous
  // setting stays in use.
  xCgiFlush();
}

void TWebBasicApp::xCgiBufferOff() {
  bufferStatic_ = false;
  xCgiFlush();
}

void TWebBasicApp::xCgiFlush() {
  FlushChunkBuffers();
}

// ---- Per request ----------------------------------------------------------

void TWebBasicApp::PageEpilogue() {
  TWebBasicOutput* output = ResponseOutput();
  // Stands before the return for an empty Summary, so the output's state is checked for pages
  // without timing lines too.
  if (output != nullptr && !output->Active()) TApplication::Instance().Terminate();
  if (summary_->Empty()) return;
  if (output != nullptr) output->SendList(*summary_, false);
  // Cleared even when there was no output to send to; otherwise this page's lines would appear
  // under the next one.
  summary_->Clear();
}

void TWebBasicApp::AddError(const std::string& text) {
  errors_->Add(text);
  RefreshListEditor(*errors_);
}

std::string TWebBasicApp::GetHttpValue(std::string_view) {
  throw Exception("TWebBasicApp.GetHttpValue");
}

void TWebBasicApp::WriteBack(std::string_view) {
  throw Exception("TWebBasicApp.WriteBack");
}

void TWebBasicApp::WriteBuffer(std::string_view) {
  throw Exception("TWebBasicApp.WriteBuffer");
}

bool TWebBasicApp::IsRobotSession() const {
  // Before a robot session number is loaded, webRobotSession_ is -1, and this layer's
  // CurrentSession() is 0, so the answer is false.
  return CurrentSession() == webRobotSession_;
}

TWebServerCustom* TWebBasicApp::RequestServer() const {
  if (Owner() == nullptr) return nullptr;
  // Searched anew on each call and not remembered, so a server that joins or leaves the owner is
  // noticed. The result is not owned and may be null.
  return Cast<TWebServerCustom>(Owner()->FindComponentOfClass(TWebServerCustom::StaticClass()));
}

TWebBasicOutput* TWebBasicApp::ResponseOutput() const {
  if (Owner() == nullptr) return nullptr;
  return Cast<TWebBasicOutput>(Owner()->FindComponentOfClass(TWebBasicOutput::StaticClass()));
}

// ---- Desktop --------------------------------------------------------------

void TWebBasicApp::PickAppID() {
  auto* info = dynamic_cast<TWebSorterInfo*>(WebInfo());
  if (info == nullptr || info->WebSetups() == nullptr) return;
  const std::string setupId = info->SetupId();
  std::vector<std::string> entries;
  const TWebSetupList& setups = *info->WebSetups();
  for (int i = 0; i < setups.Count(); ++i) {
    const std::string_view key = setups.NameAt(i);
    const size_t dot = key.find('.');
    // A key is an AppID, optionally followed by "." and a setup id; one without a dot belongs to
    // every setup. With setup "s1" active, "demo.s1" and "shop" are offered and "demo.s2" is
    // passed over. With no setup active, only keys without a suffix remain.
    if (dot != std::string_view::npos && !SameText(key.substr(dot + 1), setupId)) continue;
    std::string appId(key.substr(0, dot));
    bool listed = false;
    // AppIDs are compared ignoring case and the first spelling wins, so "demo" and "Demo.s1" give
    // one entry.
    for (const std::string& entry : entries) listed = listed || SameText(entry, appId);
    if (!listed && !appId.empty()) entries.push_back(std::move(appId));
  }
  const std::optional<std::string> choice = RunPickDialog("Pick AppID:", entries, theAppId_);
  if (!choice || choice->empty()) return;
  // SetAppID comes first because it drops the old configuration, which Refresh then replaces.
  // Picking the AppID already set changes nothing there, but the refresh still runs.
  SetAppID(*choice);
  Refresh();
}

void TWebBasicApp::OpenListEditor(TWebStringList& list) {
  RunListEditor(Name() + "." + list.ListName(), list);
}

int TWebBasicApp::VerbCount() const {
  return kOwnVerbCount + TWebRunnerCallStatistics::VerbCount();
}

std::string TWebBasicApp::VerbText(int index) const {
  // Own verbs take indexes 0 to 10 and the inherited ones follow, so index 11 asks the base class
  // for its verb 0. VerbCount and RunVerb must use the same shift.
  if (index >= 0 && index < kOwnVerbCount) return kVerbTexts[index];
  return TWebRunnerCallStatistics::VerbText(index - kOwnVerbCount);
}

void TWebBasicApp::RunVerb(int index) {
  if (index < 0) return;
  if (index >= kOwnVerbCount) {
    // Inherited verbs run outside the try block below, so its handler covers this layer's own
    // verbs only.
    TWebRunnerCallStatistics::RunVerb(index - kOwnVerbCount);
    return;
  }
  try {
    switch (static_cast<AppVerb>(index)) {
      case AppVerb::kPickAppId:
        PickAppID();
        break;
      case AppVerb::kEditPages:
        OpenListEditor(*pages_);
        break;
      case AppVerb::kEditMacros:
        OpenListEditor(*macros_);
        break;
      case AppVerb::kEditEvents:
        OpenListEditor(*eventMacros_);
        break;
      case AppVerb::kEditFiles:
        OpenListEditor(*files_);
        break;
      case AppVerb::kEditChunks:
        OpenListEditor(*chunks_);
        break;
      case AppVerb::kEditDefaults:
        OpenListEditor(*defaults_);
        break;
      case AppVerb::kEditMedia:
        OpenListEditor(*media_);
        break;
      case AppVerb::kViewUploadedFiles:
        OpenListEditor(*uploadedFiles_);
        break;
      case AppVerb::kViewErrors:
        OpenListEditor(*errors_);
        break;
      case AppVerb::kExportPages:
        ExportPages();
        break;
      // Not reachable, since index is below kOwnVerbCount here; it keeps the switch complete over
      // the enum.
      case AppVerb::kCount:
        break;
    }
  } catch (const std::exception&) {
    // A verb is a desktop click: its failure must not reach the menu loop.
  }
}

void TWebBasicApp::Notification(TComponent* component, Operation operation) {
  TWebRunnerCallStatistics::Notification(component, operation);
  if (component == nullptr || component == this) return;
  if (operation == Operation::Insert) {
    // Only siblings can be reordered: both index moves need a common owner, so an object without
    // an owner, or a component from elsewhere, is left alone.
    if (Owner() == nullptr || component->Owner() != Owner()) return;
    // Classes are matched by name along the parent chain, so descendants count too. An action that
    // also has TWebAction in its chain is not moved.
    const ClassInfo& type = component->ClassType();
    if (ClassChainHas(type, "TWebBasicPage"))
      MoveBefore(*component, *this);
    else if (ClassChainHas(type, "TWebActionNoSaveState") && !ClassChainHas(type, "TWebAction"))
      MoveAfter(*component, *this);
    return;
  }
  // A Pages line may carry its page component's address as its object. Once the component goes,
  // that address would dangle, so it is set to 0 while the line itself stays. The loop does not
  // stop at the first match, as several lines may hold the same component. Only the address is
  // compared; the departing component is not called.
  const intptr_t object = reinterpret_cast<intptr_t>(component);
  for (int i = 0; i < pages_->Count(); ++i)
    if (pages_->Objects(i) == object) pages_->SetObject(i, 0);
}

}  // namespace tralvo
