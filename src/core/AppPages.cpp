// Page ids, page components and static generation of TWebBasicApp.
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/InRequest.h"
#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "core/AppDesktop.h"
#include "core/ChunkName.h"
#include "core/ProgressLevels.h"
#include "core/WebBase.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

TComponent* AsComponent(TWebPageInterface& page) {
  return static_cast<TComponent*>(&page.PageComponent());
}

bool StartsAtRoot(std::string_view path) {
  return !path.empty() && IsPathDelimiter(path.front());
}

// The path as the file system will see it, with "." and ".." and symbolic
// links of its existing part resolved.
std::filesystem::path ResolvedPath(std::string_view path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(NativePath(path), error);
  // When the file system can't resolve the path, "." and ".." are still removed from the text, but
  // symbolic links are not followed.
  if (error) return std::filesystem::path(NativePath(path)).lexically_normal();
  return resolved.lexically_normal();
}

}  // namespace

// ---- Page ids --------------------------------------------------------------

std::string TWebBasicApp::GetPageID() {
  if (TWebPageInterface* page = CurrentPage()) {
    TqkUpdate& component = page->PageComponent();
    // A page that is out of date is refreshed before its id is given out.
    if (!component.IsUpdated()) component.Refresh();
    return requestedPageId_;
  }
  // Without a current page the answer is empty even if an id was requested; "DO" is the one id
  // that is answered without a page.
  return requestedPageId_ == "DO" ? requestedPageId_ : std::string();
}

void TWebBasicApp::SetPageID(const std::string& value) {
  std::string id = UpperCase(NormalizeChunkName(NameOfLine(value)));
  if (id.size() > kMaxPageIdLength) id.resize(kMaxPageIdLength);
  // The same id does nothing only while its page is current. If the page could not be made or has
  // been freed, the selection is tried again.
  if (id == thePageId_ && CurrentPage() != nullptr) return;
  DropCurrentPage();
  // An empty id only lets the current page go; the requested id and the page id keep their last
  // values.
  if (id.empty()) return;
  requestedPageId_ = id;
  // The requested id keeps its full text, but the page is looked up by the part before the first
  // dot: "HOME.2" selects "HOME".
  SelectPage(id.substr(0, id.find('.')));
}

// The reference goes empty when the page component is freed; the interface
// is kept beside it because a cross cast costs more than the engine can pay
// for every macro that asks for the page.
TWebPageInterface* TWebBasicApp::CurrentPage() const {
  return currentPage_ ? currentPageInterface_ : nullptr;
}

// The reference and the interface pointer must change together, since CurrentPage trusts the
// pointer whenever the reference is set.
void TWebBasicApp::SetCurrentPage(TWebPageInterface* page) {
  currentPage_ = page != nullptr ? &page->PageComponent() : nullptr;
  currentPageInterface_ = page;
}

void TWebBasicApp::DropCurrentPage() {
  SetCurrentPage(nullptr);
}

const ClassInfo* TWebBasicApp::PageClass() const {
  return ComponentClasses().Find("TWebPage");
}

void TWebBasicApp::SelectPage(const std::string& id) {
  if (CurrentPage() != nullptr && SameText(id, thePageId_)) return;
  DropCurrentPage();
  if (id.empty()) return;
  // Set before the page is looked for, so the id is known even when the page is undeclared, served
  // elsewhere or can't be created.
  thePageId_ = id;
  if (pages_->IndexOfName(id) < 0) {
    // An unknown id is an error only in the designer and once the configuration is loaded;
    // elsewhere it just leaves no current page.
    if (IsDesigning() && IsUpdated()) throw TWebException(this, "Invalid PageID [" + id + "]");
    return;
  }
  // A destination "AppId:PageId(ServerId)" names where the page is served.
  std::string destination = pages_->PageDestination(id);
  const size_t colon = destination.find(':');
  if (colon != std::string::npos) {
    // For application SHOP and id HOME, "SHOP:" is completed to "SHOP:HOME", and "SHOP:HOME(2)"
    // loses its server part; both are served here. "NEWS:HOME" names another application, so no
    // page is made. A destination without a colon counts as local.
    if (colon + 1 == destination.size()) destination += id;
    const std::string appPart = destination.substr(0, colon);
    std::string pagePart = destination.substr(colon + 1);
    pagePart = pagePart.substr(0, pagePart.find('('));
    if (!SameText(appPart, theAppId_) || !SameText(pagePart, id)) return;
  }
  TWebPageInterface* page = FindOpenPage(theAppId_ + "_" + id);
  if (page == nullptr) page = CreatePage(id);
  if (page == nullptr) return;
  // Made current before the event fires, so the handler already sees the new page through
  // CurrentPage.
  SetCurrentPage(page);
  HangPageOnLine(id, AsComponent(*page));
  OnSetPageID(this);
}

TWebPageInterface* TWebBasicApp::FindOpenPage(const std::string& componentName) const {
  if (auto* info = dynamic_cast<TWebInfo*>(WebInfo())) {
    const TWebOpenPagesList* open = info->WebOpenPages();
    const int index = open->IndexOfName(componentName);
    if (index >= 0) {
      auto* component = reinterpret_cast<TComponent*>(open->Objects(index));
      // An entry of that name that is no page does not end the search; the owner is asked next.
      if (auto* page = dynamic_cast<TWebPageInterface*>(component)) return page;
    }
  }
  // Without hub information the owner is the only place pages live.
  if (Owner() != nullptr)
    return dynamic_cast<TWebPageInterface*>(Owner()->FindComponent(componentName));
  return nullptr;
}

TWebPageInterface* TWebBasicApp::CreatePage(const std::string& id) {
  // Declared outside the try block, so the handler can free a component that was created but
  // failed a later step.
  TComponent* component = nullptr;
  try {
    const ClassInfo* pageClass = PageClass();
    if (pageClass == nullptr) throw TWebException(this, "No page class TWebPage is registered");
    // Without an owner, this object owns the page itself.
    component = pageClass->Create(Owner() != nullptr ? Owner() : this);
    if (component == nullptr) throw TWebException(this, pageClass->Name() + " cannot be created");
    auto* page = dynamic_cast<TWebPageInterface*>(component);
    if (page == nullptr || !ClassChainHas(component->ClassType(), "TWebPage"))
      throw TWebException(
          this, "Invalid Class. " + component->ClassName() + " was not derived from TWebPage");
    // Positions can be compared only within one owner, so a page owned by this object is left
    // where it is.
    if (component->Owner() == Owner()) MoveBeforeThis(*component);
    page->SetWebApp(this);
    page->SetPageID(id);
    // The tag marks the page for FreeRunTimePages. Pages made in the designer don't get it and so
    // outlive a dropped configuration.
    if (!IsDesigning()) component->SetTag(kRunTimePageTag);
    ApplyPageFlags(*page, id);
    // Entered last, so a page that fails one of the steps above does not get into the open list.
    if (auto* info = dynamic_cast<TWebInfo*>(WebInfo())) info->AddOpenComponent(component);
    return page;
  } catch (const std::exception& e) {
    AddError("Page [" + id + "] not created; " + e.what());
    TComponent::Free(component);
    return nullptr;
  }
}

void TWebBasicApp::MoveBeforeThis(TComponent& component) const {
  const int index = ComponentIndex();
  // With this object at index 3 and the new page at 7, the page moves to 3; a page that already
  // comes earlier stays.
  if (component.ComponentIndex() > index) component.SetComponentIndex(index);
}

// Each flag word is a substring of the flags field; a later word of the
// same group overrides an earlier one.
void TWebBasicApp::ApplyPageFlags(TWebPageInterface& page, const std::string& id) {
  const std::string flags = UpperCase(pages_->PageFlags(id));
  auto has = [&](std::string_view word) { return flags.find(word) != std::string::npos; };
  struct PrologueWord {
    const char* word;
    TWebPrologue prologue;
  };
  // The order of this array decides: flags with both "SSI" and "HTML" end as proHTML. If no word
  // matches, the page keeps its own prologue.
  for (const PrologueWord& entry :
       {PrologueWord{"VRML", TWebPrologue::proVRML},
        PrologueWord{"SSI", TWebPrologue::proWebSiteSSI},
        PrologueWord{"SKIP", TWebPrologue::proSkip}, PrologueWord{"HTML", TWebPrologue::proHTML}})
    if (has(entry.word)) page.SetPrologue(entry.prologue);
  if (has("AUTH")) page.SetPageType(TWebPageType::wpAuthenticated);
  if (has("OPEN")) page.SetPageType(TWebPageType::wpOpen);
  if (has("EXP")) page.SetPageMode(TWebPageMode::pmExport);
  if (has("DYN")) page.SetPageMode(TWebPageMode::pmDynamic);
}

void TWebBasicApp::HangPageOnLine(const std::string& id, TComponent* page) {
  const int index = pages_->IndexOfName(id);
  if (index < 0) return;
  pages_->SetObject(index, reinterpret_cast<intptr_t>(page));
  // Pages of another owner tell this object when they go, so the line
  // never keeps a dangling page.
  if (page->Owner() != Owner()) page->FreeNotification(this);
}

void TWebBasicApp::FreeRunTimePages() {
  // Pages are collected first and freed afterwards, because freeing one can change the very lists
  // being walked. A page may stand both in the open list and under the owner, so repeats are
  // dropped; otherwise it would be freed twice.
  std::vector<TComponent*> doomed;
  auto collect = [&](TComponent* component) {
    if (component == nullptr || component->Tag() != kRunTimePageTag) return;
    if (dynamic_cast<TWebPageInterface*>(component) == nullptr) return;
    for (TComponent* known : doomed)
      if (known == component) return;
    doomed.push_back(component);
  };
  if (auto* info = dynamic_cast<TWebInfo*>(WebInfo())) {
    const TWebOpenPagesList* open = info->WebOpenPages();
    for (int i = 0; i < open->Count(); ++i)
      collect(reinterpret_cast<TComponent*>(open->Objects(i)));
  }
  if (Owner() != nullptr)
    for (int i = 0; i < Owner()->ComponentCount(); ++i) collect(Owner()->Components(i));
  for (TComponent* page : doomed) TComponent::Free(page);
}

void TWebBasicApp::InstantiatePages() {
  if (theAppId_.empty()) return;
  detail::ProgressLevels progress;
  progress.Show(Name() + " Checking Pages");
  if (pages_->Empty()) {
    AddError("App [" + theAppId_ + "] has no pages!");
  } else if (!IsDesigning()) {
    for (int i = 0; i < pages_->Count(); ++i) {
      // A copy, because value below is a view into it and must stay valid when SetString replaces
      // the line in the list.
      const std::string line = (*pages_)[i];
      std::string name(NameOfLine(line));
      const std::string_view value = ValueOfLine(line);
      if (line.find('=') == std::string::npos || value.empty()) {
        AddError("App [" + theAppId_ + "] Bad page definition [" + name + "]!");
        continue;
      }
      if (name.find(' ') != std::string::npos) {
        for (char& c : name)
          if (c == ' ') c = '_';
        pages_->SetString(i, name + "=" + std::string(value));
      }
      // A numeric destination is a mask of the application tags that get the page.
      const std::string first = TWebAppPagesList::PageField(value, 0);
      if (!first.empty() && first.find_first_not_of("0123456789") == std::string::npos) {
        // At most 18 digits are converted, which fits in a long long, so a long run of digits
        // can't make stoll throw.
        const long long mask = std::stoll(first.substr(0, 18));
        // Every bit of the application's tag must be in the mask. With mask 6, tag 2 gets the
        // page, but tags 1 and 3 don't, since bit 1 is missing. Mask 0 and tag 0 exclude nothing.
        if (mask != 0 && (Tag() & mask) != Tag()) continue;
      }
      SetPageID(name);
      // Selecting the page creates it if needed, and the refresh then loads it; a page served
      // elsewhere leaves nothing current and is passed over.
      if (TWebPageInterface* page = CurrentPage()) page->PageComponent().Refresh();
    }
  }
  // Leaves no page current after the walk; the pages made stay open.
  SetPageID("");
}

// ---- Static generation -----------------------------------------------------

std::string TWebBasicApp::ExportTargetOf(std::string_view pageId) const {
  std::string path = Trim(pages_->PageExportFileName(pageId));
  // An empty result means the page has no output file: no name is given, or the text says it is
  // not for output.
  if (path.empty() || StartsText("Not for output", path)) return {};
  if (path.find(':') == std::string::npos && !StartsAtRoot(path))
    path = defaults_->ValueOf("ExportDir") + path;
  const std::string directory = ExtractFilePath(path);
  std::string fileName = ExtractFileName(path);
  // One leading "-" is not part of the file name: with ExportDir "/out/", "-home" gives
  // "/out/home.htm".
  if (!fileName.empty() && fileName.front() == '-') fileName.erase(0, 1);
  if (fileName.empty()) return {};
  if (fileName.find('.') == std::string::npos) fileName += ".htm";
  return directory + fileName;
}

bool TWebBasicApp::IsInsideExportDir(std::string_view path) const {
  const std::string exportDir = defaults_->ValueOf("ExportDir");
  if (exportDir.empty() || path.empty()) return false;
  const std::filesystem::path base = ResolvedPath(exportDir);
  const std::filesystem::path target = ResolvedPath(path);
  const std::filesystem::path relative = target.lexically_relative(base);
  if (relative.empty() || relative == ".") return false;
  // Compares whole path parts, not leading text. With base "/out", "/out/a/b.htm" gives "a/b.htm"
  // and is inside, while "/out2/x.htm" gives "../out2/x.htm" and is not. The directory itself and
  // paths with no relation to it were refused above.
  return *relative.begin() != "..";
}

int TWebBasicApp::ExportPages() {
  TWebBasicInfo* info = WebInfo();
  if (info == nullptr || !info->HasRunnerInfo()) return 0;
  Update();
  // Cleared after the update, so the count in the closing message covers the export and not the
  // load.
  errors_->Clear();
  const std::string savedPageId = requestedPageId_;
  std::vector<std::string> pageIds;
  // The ids are copied because selecting and exporting pages works on the application while the
  // loop runs.
  for (int i = 0; i < pages_->Count(); ++i) pageIds.emplace_back(pages_->NameAt(i));
  int processed = 0;
  for (const std::string& pageId : pageIds) {
    const std::string target = ExportTargetOf(pageId);
    // Checked before the page is selected, so a page with a target outside the directory is
    // neither created nor counted. An empty target passes, and its page is still asked to export.
    if (!target.empty() && !IsInsideExportDir(target)) {
      AddError("Page [" + pageId + "] not exported; " + target +
               " lies outside the export directory " + defaults_->ValueOf("ExportDir"));
      continue;
    }
    SetPageID(pageId);
    TWebPageInterface* page = CurrentPage();
    if (page == nullptr) continue;
    try {
      page->ExportNow();
    } catch (const std::exception& e) {
      AddError("Page [" + pageId + "] not exported; " + e.what());
    }
    // Counts the pages that were asked to export, including those whose export threw; the error
    // count in the message tells the two apart.
    ++processed;
  }
  SetPageID(savedPageId);
  // The box is modal and would hold up a request waiting for "OK", so during one only the return
  // value and the error list report the result.
  if (!InRequest()) {
    std::string text =
        "Generate Static Files:\r\n" + std::to_string(processed) + " Pages processed.";
    const int errorCount = errors_->Count();
    if (errorCount == 1)
      text += "\r\nThere was 1 error.";
    else if (errorCount > 1)
      text += "\r\nThere were " + std::to_string(errorCount) + " errors.";
    ShowAppMessage(text);
  }
  return processed;
}

}  // namespace tralvo
