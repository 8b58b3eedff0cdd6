// The desktop dialogs the hub information opens, replaceable: the desktop
// layer installs its own, the headless ones stand in until then. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tralvo {

class TWebStringList;

// The pick dialog: a modal list with "OK" and "Cancel" where a double click
// on an entry also chooses it. Returns the chosen entry, nullopt on
// "Cancel". The headless dialog answers "OK" on the preselected entry, so
// the current choice stays.
using PickDialog = std::function<std::optional<std::string>(const std::string& title,
                                                            const std::vector<std::string>& entries,
                                                            const std::string& preselected)>;

std::optional<std::string> RunPickDialog(const std::string& title,
                                         const std::vector<std::string>& entries,
                                         const std::string& preselected);
void SetPickDialog(PickDialog dialog);  // empty: the headless dialog

// The list editor of the verbs ("Edit Defaults", "Edit Setups", ...). The
// headless editor writes the caption and the lines to the info log and
// changes nothing.
using ListEditor = std::function<void(const std::string& caption, TWebStringList& list)>;

void RunListEditor(const std::string& caption, TWebStringList& list);
void SetListEditor(ListEditor editor);  // empty: the headless editor

}  // namespace tralvo
