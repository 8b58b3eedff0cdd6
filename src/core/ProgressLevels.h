// Internal to src/core/: the progress texts of one operation on the
// start-up status display. Every text that opens a level is closed again
// when the operation ends, however it ends, so a failed load never leaves
// the display up. Main thread.
#pragma once

#include <string>
#include <string_view>

namespace tralvo::detail {

class ProgressLevels {
 public:
  ProgressLevels() = default;
  ProgressLevels(const ProgressLevels&) = delete;
  ProgressLevels& operator=(const ProgressLevels&) = delete;
  ~ProgressLevels() { Clear(); }

  // A text starting with "-" changes the title only; any other opens a level.
  void Show(std::string_view text);
  // Closes the levels opened here.
  void Clear();

 private:
  int opened_ = 0;
};

}  // namespace tralvo::detail
