/*
 * Counts the texts that open a level, and sends the display one empty text for each on closing.
 */
#include "core/ProgressLevels.h"

#include "shell/StatusDisplay.h"

namespace tralvo::detail {

void ProgressLevels::Show(std::string_view text) {
  if (text.empty()) return;
  ShowStatusMessage(text);
  if (text.front() != '-') ++opened_;
}

void ProgressLevels::Clear() {
  for (; opened_ > 0; --opened_) ShowStatusMessage("");
}

}  // namespace tralvo::detail
