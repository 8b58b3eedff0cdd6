// The desktop's pick dialog: a modal list with "OK" and "Cancel" where a
// double click on an entry also chooses it. Replaceable: the desktop layer
// installs its dialog; the headless one answers "OK" on the preselected
// entry, so the current choice stays. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tralvo {

// The chosen entry, or nullopt on "Cancel".
using PickDialog = std::function<std::optional<std::string>(const std::string& title,
                                                            const std::vector<std::string>& entries,
                                                            const std::string& preselected)>;

std::optional<std::string> RunPickDialog(const std::string& title,
                                         const std::vector<std::string>& entries,
                                         const std::string& preselected);
void SetPickDialog(PickDialog dialog);  // empty: the headless dialog

}  // namespace tralvo
