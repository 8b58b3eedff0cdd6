// What the application object asks of the desktop beyond the hub dialogs
// (hubinfo/HubDialogs.h opens the list editors and the pick dialog): redraw
// an open list editor after its list changed, and show a message box. The
// desktop shell installs its own; the headless ones stand in until then.
// Main thread.
#pragma once

#include <functional>
#include <string>

namespace tralvo {

class TWebStringList;

// Redraws the editor of the list when one is open. Headless: nothing is
// open, so nothing happens.
using ListEditorRefresh = std::function<void(TWebStringList& list)>;
void RefreshListEditor(TWebStringList& list);
void SetListEditorRefresh(ListEditorRefresh refresh);  // empty: the headless one

// A modal information box with "OK". Headless: the text goes to the info log.
using AppMessageBox = std::function<void(const std::string& text)>;
void ShowAppMessage(const std::string& text);
void SetAppMessageBox(AppMessageBox box);  // empty: the headless one

}  // namespace tralvo
