/*
 * Keeps the index of the active page and turns a page index into one of the current application's
 * lists. A single static table fixes the order of the pages, and the listName of each row selects
 * the accessor in PageList, so a changed row needs a matching branch there.
 */
#include "shell/AppHTML.h"

#include "base/TextUtil.h"
#include "core/WebBase.h"

namespace tralvo {

const ClassInfo& TfmAppHTML::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TfmAppHTML>("TfmAppHTML", &TutParentForm::StaticClass())
          .EventProperty("OnSaveChunk", &TfmAppHTML::OnSaveChunk)
          .Build();
  return info;
}

const std::vector<TAppHtmlPage>& TfmAppHTML::Pages() {
  static const std::vector<TAppHtmlPage> pages = {
      {"&Files", 10030, "Files"},       {"&Pages", 10031, "Pages"},    {"&Chunks", 10032, "Chunks"},
      {"&Macros", 10033, "Macros"},     {"&Events", 0, "EventMacros"}, {"Med&ia", 10034, "Media"},
      {"&Defaults", 10035, "Defaults"}, {"&Errors", 10036, "Errors"},
  };
  return pages;
}

void TfmAppHTML::CreateComponents() {
  SetCaption("&HTML");
  SetHelpContext(10004);
}

void TfmAppHTML::PanelStart() {
  SetActivePage(0);
}

void TfmAppHTML::SetActivePage(int index) {
  if (index >= 0 && index < static_cast<int>(Pages().size())) activePage_ = index;
}

// The list is looked up afresh on each call, so the answer follows the current application. Index
// 4 has the caption "&Events" but the listName "EventMacros", which returns EventMacros(); index 8
// is past the eight rows and gives nullptr. A name without a branch falls through to Errors().
TWebStringList* TfmAppHTML::PageList(int index) const {
  const TWebBasicApp* app = CurrentWebApp();
  if (app == nullptr || index < 0 || index >= static_cast<int>(Pages().size())) return nullptr;
  const std::string& name = Pages()[static_cast<size_t>(index)].listName;
  if (name == "Files") return app->Files();
  if (name == "Pages") return app->Pages();
  if (name == "Chunks") return app->Chunks();
  if (name == "Macros") return app->Macros();
  if (name == "EventMacros") return app->EventMacros();
  if (name == "Media") return app->Media();
  if (name == "Defaults") return app->Defaults();
  return app->Errors();
}

void TfmAppHTML::ReportSave(const std::string& text) {
  // Stored before the event fires, so that a handler can read the new text through SavedText().
  savedText_ = text;
  OnSaveChunk(this);
}

}  // namespace tralvo
