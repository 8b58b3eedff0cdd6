/*
 * Hands each dialog request to the function installed for it, and falls back to the info log when
 * none is.
 */
#include "hubinfo/HubDialogs.h"

#include "base/InfoLog.h"
#include "core/WebList.h"

namespace tralvo {

namespace {

// A local static is built on first use, so a dialog can be installed even while other files'
// globals are still being initialized.
PickDialog& CurrentPickDialog() {
  static PickDialog dialog;
  return dialog;
}

ListEditor& CurrentListEditor() {
  static ListEditor editor;
  return editor;
}

}  // namespace

void SetPickDialog(PickDialog dialog) {
  CurrentPickDialog() = std::move(dialog);
}

std::optional<std::string> RunPickDialog(const std::string& title,
                                         const std::vector<std::string>& entries,
                                         const std::string& preselected) {
  if (CurrentPickDialog()) return CurrentPickDialog()(title, entries, preselected);
  WriteInfoLog(title + " " + preselected + " (no desktop: kept)");
  return preselected;
}

void SetListEditor(ListEditor editor) {
  CurrentListEditor() = std::move(editor);
}

// The list is passed on by reference, so an installed editor changes the caller's own lines.
void RunListEditor(const std::string& caption, TWebStringList& list) {
  if (CurrentListEditor()) {
    CurrentListEditor()(caption, list);
    return;
  }
  std::string text = caption + " (" + std::to_string(list.Count()) + " lines)";
  for (int i = 0; i < list.Count(); ++i) text += "\r\n" + list[i];
  WriteInfoLog(text);
}

}  // namespace tralvo
