// The application panel ("&HTML"): one page per list of the application
// object, each showing that list's editor while the page is active. The
// list editors belong to the desktop; headless the panel keeps which page
// is active, hands out the list of each page and passes on the saves the
// page and chunk editors report. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "base/Event.h"
#include "shell/TutParentForm.h"

namespace tralvo {

class TWebStringList;

struct TAppHtmlPage {
  std::string caption;
  int helpContext;  // 0: none
  std::string listName;
};

class TfmAppHTML : public TutParentForm {
 public:
  using TutParentForm::TutParentForm;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The pages in their order: Files, Pages, Chunks, Macros, Events,
  // Media, Defaults, Errors.
  static const std::vector<TAppHtmlPage>& Pages();
  int ActivePage() const { return activePage_; }
  // Out-of-range indexes are ignored.
  void SetActivePage(int index);
  // The list the page shows: of CurrentWebApp(); nullptr without one.
  TWebStringList* PageList(int index) const;

  // An editor saved: the text is kept and OnSaveChunk fires.
  void ReportSave(const std::string& text);
  const std::string& SavedText() const { return savedText_; }
  Event<TComponent*> OnSaveChunk;

 protected:
  void CreateComponents() override;
  void PanelStart() override;

 private:
  int activePage_ = -1;
  std::string savedText_;
};

}  // namespace tralvo
