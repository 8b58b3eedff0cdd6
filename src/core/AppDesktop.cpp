/*
 * Keeps one replaceable callback for redrawing list editors and one for message boxes; with none
 * set, a redraw does nothing and a message goes to the info log.
 */
#include "core/AppDesktop.h"

#include <utility>

#include "base/InfoLog.h"

namespace tralvo {
namespace {

ListEditorRefresh& InstalledRefresh() {
  // Built on first use, so static initializers elsewhere can already install a callback.
  static ListEditorRefresh refresh;
  return refresh;
}

AppMessageBox& InstalledMessageBox() {
  static AppMessageBox box;
  return box;
}

}  // namespace

void RefreshListEditor(TWebStringList& list) {
  if (const ListEditorRefresh& refresh = InstalledRefresh()) refresh(list);
}

void SetListEditorRefresh(ListEditorRefresh refresh) {
  InstalledRefresh() = std::move(refresh);
}

void ShowAppMessage(const std::string& text) {
  if (const AppMessageBox& box = InstalledMessageBox()) {
    box(text);
    return;
  }
  WriteInfoLog("Message\t" + text);
}

void SetAppMessageBox(AppMessageBox box) {
  InstalledMessageBox() = std::move(box);
}

}  // namespace tralvo
