/*
 * Models a page of a web application: its id, its sections and defaults from the configuration
 * file, and the ways to run it for a response or export it to a static file. An update goes
 * through LoadPageSettings, which reads the settings or, after an id change, moves them. DoExecute
 * hands a normal page to the application as its current page; in export mode ExportPage checks the
 * target, rotates the backups and lets ProduceExport run the application into the file. Mode,
 * prologue and output settings are switched for that and put back by guards. The pipelined page
 * adds a request queue and a priority.
 */
#include "core/webpage.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>

#include "base/Exception.h"
#include "base/TextUtil.h"
#include "core/AppDesktop.h"
#include "core/WebBase.h"
#include "hubinfo/HubDialogs.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Paths.h"
#include "server/cgiserv.h"
#include "server/htmlcore.h"

namespace tralvo {
namespace {

// The numbers index kPageVerbTexts, so a new verb goes before kCount and its text to the same
// place in the table. The static_assert below compares the counts, not the order.
enum class PageVerb { kEditSections, kEditDefaults, kBrowsePage, kEditPage, kExportPage, kCount };

constexpr const char* kPageVerbTexts[] = {
    "Edit Sections",   "Edit Defaults||_DEFAULTS", "Browse Page||TKWBROWSERLINK",
    "Edit Page||_INI", "Export Page||_GENPAGE",
};
static_assert(std::size(kPageVerbTexts) == static_cast<size_t>(PageVerb::kCount));
constexpr int kOwnVerbCount = static_cast<int>(PageVerb::kCount);

TWebInfo* OpenRegistry() {
  return ClassCast<TWebInfo>(HubInfo());
}

std::string SetupSuffix() {
  // Empty without hub information or without a setup id, which PageDefault takes as no override to
  // look for. A setup id of T1 gives ".T1".
  const TWebBasicInfo* info = HubInfo();
  const std::string setupId = info != nullptr ? info->SetupId() : std::string();
  return setupId.empty() ? std::string() : "." + setupId;
}

// The description of a Pages value without its leading "-".
std::string DescriptionOf(const TWebBasicApp* app, const std::string& pageId) {
  if (app == nullptr || pageId.empty()) return {};
  std::string description = app->Pages()->PageDescription(pageId);
  if (!description.empty() && description.front() == '-') description.erase(0, 1);
  return description;
}

void RenameFile(const std::string& from, const std::string& to) {
  if (std::rename(NativePath(from).c_str(), NativePath(to).c_str()) != 0)
    throw Exception("could not move " + from + " to " + to + ": " + LastErrorText());
}

void DeleteFile(const std::string& path) {
  if (std::remove(NativePath(path).c_str()) != 0)
    throw Exception("could not delete " + path + ": " + LastErrorText());
}

}  // namespace

// ---- Backups ---------------------------------------------------------------

int BackupGenerations(std::string_view setting) {
  // TRUE in any case means one copy; otherwise the whole text must be a number that fits an int.
  // "3" gives 3, while "", "3x", "-1" and an overflowing number give 0, which KeepBackups takes as
  // no backups.
  const std::string text = Trim(setting);
  if (SameText(text, "TRUE")) return 1;
  int generations = 0;
  const char* end = text.data() + text.size();
  const auto [rest, error] = std::from_chars(text.data(), end, generations);
  if (error != std::errc() || rest != end || generations < 0) return 0;
  return generations;
}

std::string BackupFileName(std::string_view target, int generation) {
  const std::string directory = ExtractFilePath(target);
  std::string fileName = ExtractFileName(target);
  const std::string number = "." + std::to_string(generation) + ".";
  // The number goes in at the first dot of the bare file name, so dots in the directory do not
  // count. Generation 0 of "out/index.htm" is "out/index.0.htm", generation 2 of "a.b.htm" is
  // "a.2.b.htm", and "index" becomes "index.0" with the closing dot cut off.
  const size_t dot = fileName.find('.');
  if (dot == std::string::npos)
    fileName += number.substr(0, number.size() - 1);
  else
    fileName.replace(dot, 1, number);
  return directory + fileName;
}

// ---- TWebPageSections ------------------------------------------------------

TWebPageSections::TWebPageSections(TWebBasicPage* page, std::string listName)
    : TWebPageSectionList(page, std::move(listName)), page_(page) {}

const ClassInfo& TWebPageSections::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebPageSections>("TWebPageSections", &TWebPageSectionList::StaticClass())
          .Build();
  return info;
}

bool TWebPageSections::IsStandardLayout() const {
  // Has to match what ReadSettings fills in for an empty section: header, page id, footer. Change
  // the two together, as SaveSection relies on it.
  if (Count() != 3 || !SameText(ValueAt(1), page_->PageID())) return false;
  const TWebBasicApp* app = page_->WebApp();
  if (app == nullptr) return true;
  return SameText(ValueAt(0), app->AppDefault("ImportPageHeader")) &&
         SameText(ValueAt(2), app->AppDefault("ImportPageFooter"));
}

void TWebPageSections::SaveSection() {
  if (IsStandardLayout()) {
    // The standard layout is not stored, because ReadSettings rebuilds it for an empty section;
    // the page thus follows later changes of the header and footer defaults. EraseSection has no
    // read-only test, hence the one here.
    if (!IsReadOnly()) EraseSection();
    return;
  }
  // Keys are renumbered by position, so 1=a, 5=b is saved as 1=a, 2=b. Otherwise two lines with
  // the same key would be merged into one by the inherited SaveSection.
  for (int i = 0; i < Count(); ++i)
    SetString(i, std::to_string(i + 1) + "=" + std::string(ValueAt(i)));
  TWebPageSectionList::SaveSection();
}

// ---- TWebBasicPage ---------------------------------------------------------

TWebBasicPage::TWebBasicPage(TComponent* owner)
    : TWebAction(owner),
      sections_(std::make_unique<TWebPageSections>(this, "Sections")),
      defaults_(std::make_unique<TWebIniList>(this, "Defaults")) {}

TWebBasicPage::~TWebBasicPage() = default;

const ClassInfo& TWebBasicPage::StaticClass() {
  using C = TWebBasicPage;
  static const ClassInfo info =
      ClassBuilder<C>("TWebBasicPage", &TWebAction::StaticClass())
          .Property("PageID", &C::PageID, &C::SetPageID)
          .ReadOnly("PageDesc", &C::PageDesc, {.stored = false})
          .ReadOnly("PageDestination", &C::PageDestination, {.stored = false})
          .Property("ExportFileName", &C::ExportFileName, &C::SetExportFileName, {.stored = false})
          .Property("PageType", &C::PageType, &C::SetPageType,
                    {.defaultValue = static_cast<int64_t>(TWebPageType::wpOpen)})
          .Property("PageMode", &C::PageMode, &C::SetPageMode,
                    {.defaultValue = static_cast<int64_t>(TWebPageMode::pmDynamic)})
          .Property("Prologue", &C::Prologue, &C::SetPrologue,
                    {.defaultValue = static_cast<int64_t>(TWebPrologue::proHTML)})
          .Property("PageCost", &C::PageCost, &C::SetPageCost, {.defaultValue = int64_t{0}})
          .Property("PageCount", &C::PageCount, &C::SetPageCount, {.stored = false})
          .Property("PageLast", &C::PageLast, &C::SetPageLast, {.stored = false})
          .Property("PageTime", &C::PageTime, &C::SetPageTime, {.stored = false})
          .Property("Sections", &C::Sections, &C::SetSections)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("Defaults", &C::Defaults, &C::SetDefaults)
          .StoredWhen(&C::StoredWithoutHubInfo)
          .Property("TimeSections", &C::TimeSections, &C::SetTimeSections, {.defaultValue = false})
          .Property("TimePage", &C::TimePage, &C::SetTimePage, {.defaultValue = false})
          .EventProperty("OnPageExecute", &C::OnPageExecute)
          .EventProperty("OnSection", &C::OnSection)
          .EventProperty("OnExecDone", &C::OnExecDone)
          .Build();
  return info;
}

bool TWebBasicPage::StoredWithoutHubInfo() const {
  // Condition for storing Sections and Defaults with the component: with hub information they come
  // from the configuration file instead. Loaded uses the same test before it enters the page in
  // the registry.
  return HubInfo() == nullptr;
}

void TWebBasicPage::SetSections(TWebPageSectionList* list) {
  if (list != nullptr && list != sections_.get()) sections_->Assign(*list);
}

void TWebBasicPage::SetDefaults(TWebIniList* list) {
  if (list != nullptr && list != defaults_.get()) defaults_->Assign(*list);
}

// ---- Page id and settings --------------------------------------------------

void TWebBasicPage::SetPageID(const std::string& value) {
  const std::string id = UpperCase(value);
  if (id == pageId_) return;
  // loadedPageId_ still holds the previous id at this point, and that difference makes
  // LoadPageSettings move the settings instead of reading them.
  pageId_ = id;
  if (WebApp() == nullptr && CurrentWebApp() != nullptr) SetWebApp(CurrentWebApp());
  TWebBasicApp* app = WebApp();
  // While the component is loading, neither its name nor its settings are touched; Loaded enters
  // the page later. With application DEMO the id main gives the name DEMO_MAIN.
  if (app != nullptr && !IsLoading() && !id.empty()) {
    const std::string name = UpperCase(app->TheAppID() + "_" + id);
    if (!SameText(Name(), name)) {
      SetName(name);
      SetOpenPageEntry();
    }
  }
  if (!IsLoading()) Refresh();
}

void TWebBasicPage::SetOpenPageEntry() {
  if (TWebInfo* info = OpenRegistry()) info->SetOpenPageEntry(this, Name() + "=" + PageDesc());
}

std::string TWebBasicPage::PageDesc() const {
  return IsUpdated() ? DescriptionOf(WebApp(), pageId_) : std::string();
}

std::string TWebBasicPage::PageDestination() const {
  const TWebBasicApp* app = WebApp();
  return app != nullptr ? app->Pages()->PageDestination(pageId_) : std::string();
}

std::string TWebBasicPage::ExportFileName() const {
  const TWebBasicApp* app = WebApp();
  if (app == nullptr) return {};
  std::string path = Trim(app->Pages()->PageExportFileName(pageId_));
  // "Not for output" is a marker, not a file below the export directory.
  if (path.empty() || StartsText("Not for output", path)) return path;
  // A path with a colon or a leading delimiter counts as absolute. The directory is put in front
  // without a separator, so ExportDir has to end with one: "out/" and "a.htm" give "out/a.htm".
  if (path.find(':') == std::string::npos && !IsPathDelimiter(path.front()))
    path = app->AppDefault("ExportDir") + path;
  return path;
}

void TWebBasicPage::SetExportFileName(const std::string& fileName) {
  TWebBasicApp* app = WebApp();
  if (app == nullptr) return;
  TWebAppPagesList& pages = *app->Pages();
  const int index = pages.IndexOfName(pageId_);
  // A page that is not listed gets no new line. The change stays in the application's list, as
  // nothing here saves it.
  if (index < 0) return;
  const std::string name(pages.NameAt(index));
  std::string value(pages.ValueAt(index));
  const size_t first = value.find(',');
  if (first == std::string::npos) {
    value += "," + fileName;
  } else {
    // Only the text between the first and second comma is exchanged: "main,old.htm,,Hi" with
    // "new.htm" becomes "main,new.htm,,Hi". rest keeps its leading comma and is empty when the
    // value ends with the file name.
    const size_t second = value.find(',', first + 1);
    const std::string rest = second == std::string::npos ? std::string() : value.substr(second);
    value = value.substr(0, first + 1) + fileName + rest;
  }
  pages.SetValue(name, value);
}

std::string TWebBasicPage::PageDefault(std::string_view name) const {
  const std::string suffix = SetupSuffix();
  if (!suffix.empty()) {
    // The setup's own entry wins if it has a value: for setup id T1 and name Color, "Color.T1" is
    // tried first and "Color" after it. An empty override counts as none.
    std::string value = defaults_->ValueOf(std::string(name) + suffix);
    if (!value.empty()) return value;
  }
  return defaults_->ValueOf(name);
}

bool TWebBasicPage::IsConfigurationWritable() const {
  const TWebBasicApp* app = WebApp();
  return app != nullptr && FileExists(app->IniFileName()) && !IsFileReadOnly(app->IniFileName());
}

void TWebBasicPage::LoadPageSettings(const std::string& id) {
  TWebBasicApp* app = WebApp();
  TWebIniFileLink* link = app != nullptr ? app->WebIni() : nullptr;
  if (link == nullptr) return;
  const std::string& fileName = app->IniFileName();
  // A configuration file that does not exist is never created here.
  const bool fileExists = !fileName.empty() && FileExists(fileName);
  // A link already open on this file is used as it is and left open. Otherwise it is closed,
  // turned to this file and opened, then closed again on both the normal and the failing way out.
  // It is not turned back to its earlier file.
  const bool wasOpen = fileExists && link->IsOpen() && SameText(link->IniFileName(), fileName);
  if (fileExists && !wasOpen) {
    link->Close();
    link->SetIniFileName(fileName);
    link->SetLeaveOpen(true);
    link->Open();
  }
  try {
    // True only after an id change on a loaded page; on a first load loadedPageId_ is empty and
    // the settings are read. A missing file reaches ReadSettings as nullptr, while MoveSettings
    // tests for it itself.
    if (!loadedPageId_.empty() && !SameText(loadedPageId_, id))
      MoveSettings(*link, loadedPageId_, id);
    else
      ReadSettings(fileExists ? link : nullptr, id);
  } catch (...) {
    if (fileExists && !wasOpen) link->Close();
    throw;
  }
  if (fileExists && !wasOpen) link->Close();
  RefreshListEditor(*sections_);
  RefreshListEditor(*defaults_);
  // Set only after success: if reading or moving raises, the previous id stays remembered for the
  // next update.
  loadedPageId_ = id;
  CheckSectionsDefined();
}

// The settings go with the page: the old sections are erased and the lists
// in memory are written under the new id.
void TWebBasicPage::MoveSettings(TWebIniFileLink& link, const std::string& oldId,
                                 const std::string& id) {
  // The lists get their new section names even when the file cannot be written, so that a later
  // save does not go to the old id.
  sections_->SetSection(id);
  defaults_->SetSection(id + ".Defaults");
  if (!IsConfigurationWritable()) return;
  // The old id is passed explicitly, since the lists already point at the new one. An empty list
  // writes nothing in SaveSection, so it gets no section under the new id.
  link.EraseSection(oldId);
  sections_->SaveSection();
  link.EraseSection(oldId + ".Defaults");
  defaults_->SaveSection();
}

void TWebBasicPage::ReadSettings(TWebIniFileLink* link, const std::string& id) {
  if (link != nullptr) {
    sections_->LoadSection(link, id);
    defaults_->LoadSection(link, id + ".Defaults");
  } else {
    sections_->Clear();
    sections_->SetSection(id);
    defaults_->Clear();
    defaults_->SetSection(id + ".Defaults");
  }
  // Default layout for a page without stored sections: for MAIN the lines are 1= with the header
  // default, 2=MAIN and 3= with the footer default. LoadPageSettings has already made sure that
  // there is an application.
  if (sections_->Empty()) {
    const TWebBasicApp* app = WebApp();
    sections_->Add("1=" + app->AppDefault("ImportPageHeader"));
    sections_->Add("2=" + id);
    sections_->Add("3=" + app->AppDefault("ImportPageFooter"));
  }
}

void TWebBasicPage::CheckSectionsDefined() {
  // ReadSettings does not leave the list empty, so this concerns a page whose empty list was moved
  // to a new id. If its description names a chunk, that chunk becomes the only section.
  if (!sections_->Empty()) return;
  TWebBasicApp* app = WebApp();
  const std::string description = DescriptionOf(app, pageId_);
  if (!description.empty() && app->Chunks()->IndexOfName(description) >= 0) {
    sections_->Add("1=" + description);
    return;
  }
  app->AddError("Page [" + app->TheAppID() + "-" + description + "] is undefined!");
}

// ---- Life cycle ------------------------------------------------------------

bool TWebBasicPage::DoUpdate() {
  if (!TWebAction::DoUpdate() || WebApp() == nullptr) return false;
  if (!pageId_.empty()) {
    LoadPageSettings(pageId_);
    menuCaption_ = pageId_;
    menuHint_ = DescriptionOf(WebApp(), pageId_);
  }
  return true;
}

void TWebBasicPage::Loaded() {
  TWebAction::Loaded();
  if (!StoredWithoutHubInfo()) SetOpenPageEntry();
}

void TWebBasicPage::DoExecute() {
  if (!IsUpdated()) Refresh();
  if (!IsUpdated()) return;
  TWebAction::DoExecute();
  // In export mode ExportPage runs the application itself, so the return keeps the page from being
  // produced a second time below.
  if (pageMode_ == TWebPageMode::pmExport) {
    ExportPage();
    return;
  }
  TWebBasicApp* app = WebApp();
  if (app == nullptr) return;
  app->SetCurrentPage(this);
  app->Execute();
}

// ---- Export ----------------------------------------------------------------

void TWebBasicPage::ExportNow() {
  const TWebBasicInfo* info = HubInfo();
  if (info == nullptr || !info->HasRunnerInfo()) return;
  // Puts mode and prologue back on every way out. A page left in pmExport would export again on
  // its next normal execution instead of answering the request.
  struct Restore {
    TWebBasicPage& page;
    TWebPageMode mode;
    TWebPrologue prologue;
    ~Restore() {
      page.pageMode_ = mode;
      page.prologue_ = prologue;
    }
  } restore{*this, pageMode_, prologue_};
  pageMode_ = TWebPageMode::pmExport;
  prologue_ = TWebPrologue::proSkip;
  Execute();
}

void TWebBasicPage::ExportPage() {
  TWebBasicApp* app = WebApp();
  if (app == nullptr) return;
  const std::string target = app->ExportTargetOf(pageId_);
  if (target.empty()) return;
  const std::string refused = "Page [" + pageId_ + "] not exported; ";
  // This and the following refusals come before KeepBackups, which moves the present file away; a
  // refused export has to leave that file in place.
  if (!app->IsInsideExportDir(target)) {
    app->AddError(refused + target + " lies outside the export directory " +
                  app->AppDefault("ExportDir"));
    return;
  }
  TWebBasicOutput* output = app->CurrentOutput();
  if (output == nullptr) {
    app->AddError(refused + "there is no response output");
    return;
  }
  // A response being produced owns the output's buffer and target.
  if (output->Active()) {
    app->AddError(refused + "the response output is busy");
    return;
  }
  // A failure in here ends the export, since going on could overwrite a file that has no backup
  // yet.
  try {
    const std::string directory = ExtractFilePath(target);
    if (!ForceDirectories(directory))
      throw Exception("could not create " + directory + ": " + LastErrorText());
    KeepBackups(target);
  } catch (const std::exception& e) {
    app->AddError(refused + e.what());
    return;
  }
  ProduceExport(target);
  const TWebServerCustom* server = app->CurrentServer();
  exportStatus_ = target + " Created from " + pageId_ + " using " +
                  (server != nullptr ? server->IniFileName() : std::string());
  SetStatus(exportStatus_);
}

// At most `generations` older copies: each existing copy moves on to the
// next number, the oldest is deleted, and the current file becomes copy 0.
void TWebBasicPage::KeepBackups(const std::string& target) {
  const int generations = BackupGenerations(WebApp()->AppDefault("BackupOnExport"));
  if (generations <= 0 || !FileExists(target)) return;
  // Finds the lowest unused number. With three generations and copies 0 and 1 present it is 2 and
  // nothing is deleted; with all three present it ends at 3, and copy 2 is deleted to make room.
  // Copies beyond a gap stay where they are.
  int firstFree = 0;
  while (firstFree < generations && FileExists(BackupFileName(target, firstFree))) ++firstFree;
  if (firstFree == generations) {
    firstFree = generations - 1;
    DeleteFile(BackupFileName(target, firstFree));
  }
  // Runs from the highest number down so that each rename goes to a number already free: 1 to 2,
  // then 0 to 1, and last the target to 0.
  for (int generation = firstFree - 1; generation >= 0; --generation)
    RenameFile(BackupFileName(target, generation), BackupFileName(target, generation + 1));
  RenameFile(target, BackupFileName(target, 0));
}

void TWebBasicPage::ProduceExport(const std::string& target) {
  TWebBasicApp& app = *WebApp();
  TWebBasicOutput& output = *app.CurrentOutput();
  // Everything switched for the export comes back, whatever happens.
  struct Restore {
    // The references come first because members are initialized in declaration order and the saved
    // values below are read through them.
    TWebBasicPage& page;
    TWebBasicApp& app;
    TWebBasicOutput& output;
    TWebPrologue pagePrologue = page.prologue_;
    bool dynamicPage = app.DynamicPage();
    TWebPrologue outputPrologue = output.Prologue();
    std::string outputFile = output.StoredOutputFile();
    std::string notifyName = output.NotifyName();
    ~Restore() {
      page.prologue_ = pagePrologue;
      app.SetDynamicPage(dynamicPage);
      output.SetPrologue(outputPrologue);
      output.SetOutputFile(outputFile);
      output.SetNotifyName(notifyName);
    }
  } restore{*this, app, output};

  prologue_ = TWebPrologue::proSkip;
  app.SetDynamicPage(false);
  // A static file carries no header block, and no runner waits for it.
  output.SetPrologue(TWebPrologue::proSkip);
  output.SetNotifyName("");
  output.ResetBuffer();
  output.SetOutputFile(target);
  try {
    app.SetCurrentPage(this);
    if (!IsUpdated()) Update();
    output.Open();
    app.Execute();
  } catch (const std::exception& e) {
    app.AddError(e.what());
  }
  // A separate try, so that the output is closed even after the page has failed, and while it
  // still has the export's settings; restore puts the old ones back only after this.
  try {
    output.Close();
  } catch (const std::exception& e) {
    app.AddError(e.what());
  }
}

// ---- Verbs -----------------------------------------------------------------

void TWebBasicPage::ShowWithPrologue(TWebPrologue prologue) {
  const TWebPrologue saved = prologue_;
  prologue_ = prologue;
  try {
    Execute();
  } catch (...) {
    prologue_ = saved;
    throw;
  }
  prologue_ = saved;
  TWebBasicApp* app = WebApp();
  // dynamic_cast gives nullptr for a missing output as well as for one of another class, so one
  // test covers both.
  if (auto* output = dynamic_cast<TWebOutput*>(app != nullptr ? app->CurrentOutput() : nullptr))
    output->ShowInBrowser();
}

int TWebBasicPage::VerbCount() const {
  return kOwnVerbCount + TWebAction::VerbCount();
}

std::string TWebBasicPage::VerbText(int index) const {
  // The page's own verbs take 0 to 4 and the inherited ones follow: index 5 is the inherited verb
  // 0. RunVerb uses the same shift.
  if (index >= 0 && index < kOwnVerbCount) return kPageVerbTexts[index];
  return TWebAction::VerbText(index - kOwnVerbCount);
}

void TWebBasicPage::RunVerb(int index) {
  if (index < 0) return;
  if (index >= kOwnVerbCount) {
    TWebAction::RunVerb(index - kOwnVerbCount);
    return;
  }
  try {
    switch (static_cast<PageVerb>(index)) {
      case PageVerb::kEditSections:
        RunListEditor(Name() + ".Sections", *sections_);
        break;
      case PageVerb::kEditDefaults:
        RunListEditor(Name() + ".Defaults", *defaults_);
        break;
      case PageVerb::kBrowsePage:
      case PageVerb::kEditPage:
        ShowWithPrologue(TWebPrologue::proSkip);
        break;
      case PageVerb::kExportPage:
        // Not ExportPage directly, since ExportNow also switches mode and prologue for the run.
        ExportNow();
        break;
      case PageVerb::kCount:
        break;
    }
  } catch (const std::exception& e) {
    // A verb is a desktop click: its failure is shown, not thrown into the menu loop.
    SetStatus(e.what());
  }
}

// ---- TWebPipelinedPage -----------------------------------------------------

TWebPipelinedPage::TWebPipelinedPage(TComponent* owner)
    : TWebBasicPage(owner), pipeline_(std::make_unique<TWebList>(this, "Pipeline")) {}

TWebPipelinedPage::~TWebPipelinedPage() = default;

const ClassInfo& TWebPipelinedPage::StaticClass() {
  using C = TWebPipelinedPage;
  static const ClassInfo info =
      ClassBuilder<C>("TWebPipelinedPage", &TWebBasicPage::StaticClass())
          .Property("PageWeight", &C::PageWeight, &C::SetPageWeight, {.defaultValue = int64_t{100}})
          .Property("Pipeline", &C::Pipeline, &C::SetPipeline, {.stored = false})
          .Property("NextRequest", &C::NextRequest, &C::SetNextRequest, {.stored = false})
          .ReadOnly("Pending", &C::Pending, {.stored = false})
          .ReadOnly("Priority", &C::Priority, {.stored = false})
          .Build();
  return info;
}

void TWebPipelinedPage::SetPipeline(TWebList* lines) {
  if (lines != nullptr && lines != pipeline_.get()) pipeline_->Assign(*lines);
}

std::string TWebPipelinedPage::NextRequest() const {
  // Looks at the first line without taking it; RemoveFirstRequest drops it.
  return pipeline_->Empty() ? std::string() : (*pipeline_)[0];
}

void TWebPipelinedPage::RemoveFirstRequest() {
  if (!pipeline_->Empty()) pipeline_->Delete(0);
}

int TWebPipelinedPage::Priority() const {
  // A weight below 1 counts as 1, so waiting requests still give a positive priority. Three
  // pending requests at the declared default weight of 100 give 300, at weight 0 they give 3.
  return pageWeight_ < 1 ? Pending() : Pending() * pageWeight_;
}

// ---- TWebPage --------------------------------------------------------------

const ClassInfo& TWebPage::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebPage>("TWebPage", &TWebPipelinedPage::StaticClass()).Creator().Build();
  return info;
}

void RegisterPageClasses() {
  // Registers the action classes too, so one call covers both.
  RegisterActionClasses();
  ComponentClasses().Register(TWebPage::StaticClass());
}

}  // namespace tralvo
