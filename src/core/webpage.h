// Page components. A page stands for one page id of the application: the
// application object creates it when the page id is first selected, it
// names itself TheAppID + "_" + page id, reads its sections and defaults
// from the application's configuration file, and is produced section by
// section by the request cycle. A page can also export itself to a static
// file inside the export directory, keeping older copies.
//   TWebBasicPage      page id, settings, flags, export
//   TWebPipelinedPage  the queue of pending requests and a weight
//   TWebPage           the class the application object creates
// Main thread only.
//
// Configuration file: the sections live in the section named by the page
// id, the defaults in <page id>.Defaults. A page without a section gets
// the standard layout (page header chunk, the page's own chunk, page footer
// chunk), which is never written back. Renaming a page moves both
// sections. A configuration file that does not exist is never created, and
// one that is read-only is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/weblink.h"
#include "core/WebPageInterface.h"
#include "core/webilist.h"

namespace tralvo {

class TWebBasicPage;

// The sections of one page with the save rule: the standard layout is not
// stored (the section is erased); any other list is renumbered 1=, 2=, ...
// and written.
class TWebPageSections : public TWebPageSectionList {
 public:
  TWebPageSections(TWebBasicPage* page, std::string listName);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // True for exactly three lines whose second value is the page id and
  // whose first and third are the application defaults ImportPageHeader
  // and ImportPageFooter (without an application object, the middle line
  // alone decides).
  bool IsStandardLayout() const;
  void SaveSection() override;

 private:
  TWebBasicPage* page_;
};

class TWebBasicPage : public TWebAction, public TWebPageInterface {
 public:
  explicit TWebBasicPage(TComponent* owner);
  ~TWebBasicPage() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // ---- TWebPageInterface --------------------------------------------------
  TqkUpdate& PageComponent() override { return *this; }
  TWebBasicApp* WebApp() const override { return TWebAction::WebApp(); }
  void SetWebApp(TWebBasicApp* app) override { TWebAction::SetWebApp(app); }

  // The page id in upper case. Setting a new one links the page to
  // CurrentWebApp() when it has no application object, renames it
  // TheAppID + "_" + id (upper case; not while loading) with its open-pages
  // entry name=PageDesc, and refreshes it unless loading (which loads its
  // settings, moving them when a page id was loaded before).
  std::string PageID() const override { return pageId_; }
  void SetPageID(const std::string& pageId) override;

  TWebPrologue Prologue() const override { return prologue_; }
  void SetPrologue(TWebPrologue prologue) override { prologue_ = prologue; }
  TWebPageType PageType() const override { return pageType_; }
  void SetPageType(TWebPageType type) override { pageType_ = type; }
  TWebPageMode PageMode() const override { return pageMode_; }
  void SetPageMode(TWebPageMode mode) override { pageMode_ = mode; }

  // Only when the hub information has runner information: executes the
  // page with PageMode pmExport and Prologue proSkip (both restored).
  void ExportNow() override;

  // ---- Settings -----------------------------------------------------------

  // The fourth and later fields of the page's Pages line, a leading "-"
  // removed; empty while not updated.
  std::string PageDesc() const;
  // The destination field of the Pages line.
  std::string PageDestination() const;
  // The export file field of the Pages line, with the application default
  // ExportDir in front of a relative one. Writing replaces the field.
  std::string ExportFileName() const;
  void SetExportFileName(const std::string& fileName);
  // The value of a page default (name.<SetupId> first while a setup is active).
  std::string PageDefault(std::string_view name) const;

  // Reads (or, after a rename, moves) the sections and defaults of id; see
  // the file comment. Needs an application object with a configuration
  // link; without one nothing happens.
  void LoadPageSettings(const std::string& id);
  // The page id whose settings were loaded last; empty before the first load.
  const std::string& LoadedPageID() const { return loadedPageId_; }

  // Executes the page in export mode: writes the production to the export
  // target (ExportDir + file name, "-" dropped, ".htm" added) after moving
  // the older copies on (BackupOnExport generations). A target outside the
  // export directory is refused with an error line and nothing is written;
  // a failure to keep a backup stops the export with an error line, so no
  // copy is lost.
  void ExportPage();
  // The status text of the last export ("<file> Created from <id> using <file>").
  const std::string& ExportStatus() const { return exportStatus_; }

  int PageCost() const { return pageCost_; }
  void SetPageCost(int cost) { pageCost_ = cost; }
  int PageCount() const { return pageCount_; }
  void SetPageCount(int count) { pageCount_ = count; }
  int PageLast() const { return pageLast_; }
  void SetPageLast(int ms) { pageLast_ = ms; }
  int PageTime() const { return pageTime_; }
  void SetPageTime(int ms) { pageTime_ = ms; }
  bool TimeSections() const { return timeSections_; }
  void SetTimeSections(bool on) { timeSections_ = on; }
  bool TimePage() const { return timePage_; }
  void SetTimePage(bool on) { timePage_ = on; }

  // Owned; assigning copies the lines.
  TWebPageSectionList* Sections() const { return sections_.get(); }
  void SetSections(TWebPageSectionList* list);
  TWebIniList* Defaults() const { return defaults_.get(); }
  void SetDefaults(TWebIniList* list);

  // The caption and hint of the page's menu entry (page id and description
  // once updated).
  const std::string& MenuCaption() const { return menuCaption_; }
  const std::string& MenuHint() const { return menuHint_; }

  // (Sender, var Continue) before the sections are produced; the request
  // cycle fires it. OnExecute (Sender) is the action's, fired by every
  // execution of the component.
  Event<TComponent*, bool&> OnPageExecute;
  // (Sender, Section, var Chunk, var Condition) per section.
  Event<TComponent*, int, std::string&, std::string&> OnSection;
  // After a page was produced.
  Event<TComponent*> OnExecDone;

  // The action update, an application object, then the settings of the page id.
  bool DoUpdate() override;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

  // Loaded from stored settings without defaults of its own: the open-pages
  // entry becomes name=PageDesc.
  void Loaded() override;

 protected:
  // Refreshes a page that is not updated (nothing when it still is not),
  // runs the action's execution, then exports (pmExport) or makes itself
  // the application's current page and executes the application object.
  void DoExecute() override;

 private:
  void SetOpenPageEntry();
  void MoveSettings(TWebIniFileLink& link, const std::string& oldId, const std::string& id);
  void ReadSettings(TWebIniFileLink* link, const std::string& id);
  void CheckSectionsDefined();
  bool IsConfigurationWritable() const;
  void KeepBackups(const std::string& target);
  void ProduceExport(const std::string& target);
  void ShowWithPrologue(TWebPrologue prologue);
  bool StoredWithoutHubInfo() const;

  std::string pageId_;
  std::string loadedPageId_;
  TWebPrologue prologue_ = TWebPrologue::proHTML;
  TWebPageType pageType_ = TWebPageType::wpOpen;
  TWebPageMode pageMode_ = TWebPageMode::pmDynamic;
  int pageCost_ = 0;
  int pageCount_ = 0;
  int pageLast_ = 0;
  int pageTime_ = 0;
  bool timeSections_ = false;
  bool timePage_ = false;
  std::unique_ptr<TWebPageSections> sections_;
  std::unique_ptr<TWebIniList> defaults_;
  std::string menuCaption_;
  std::string menuHint_;
  std::string exportStatus_;
};

class TWebPipelinedPage : public TWebBasicPage {
 public:
  explicit TWebPipelinedPage(TComponent* owner);
  ~TWebPipelinedPage() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  int PageWeight() const { return pageWeight_; }
  void SetPageWeight(int weight) { pageWeight_ = weight; }
  // The pending requests (a line each; the response writer reads the first
  // line's object as the start of the page). Assigning copies the lines.
  TWebList* Pipeline() const { return pipeline_.get(); }
  void SetPipeline(TWebList* lines);
  // Reading gives the first pending request or empty; writing appends one.
  std::string NextRequest() const;
  void SetNextRequest(const std::string& request) { pipeline_->Add(request); }
  // Drops the first pending request (the hub link, after a request was served).
  void RemoveFirstRequest();
  int Pending() const { return pipeline_->Count(); }
  // Pending x PageWeight, or Pending when PageWeight is below 1.
  int Priority() const;

 private:
  int pageWeight_ = 100;
  std::unique_ptr<TWebList> pipeline_;
};

class TWebPage : public TWebPipelinedPage {
 public:
  using TWebPipelinedPage::TWebPipelinedPage;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

// The generations BackupOnExport asks for: a number (negative and
// non-numeric texts give 0), "TRUE" in any case gives 1.
int BackupGenerations(std::string_view setting);
// The name of backup generation n of a file: ".<n>." in place of the first
// "." of the file name ("news.htm", 0 -> "news.0.htm").
std::string BackupFileName(std::string_view target, int generation);

// Registers the action classes and the page classes with
// ComponentClasses(); safe to call more than once.
void RegisterPageClasses();

}  // namespace tralvo
