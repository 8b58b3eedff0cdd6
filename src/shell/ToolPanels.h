// The desktop's tool panels, made at start-up after the application object
// has loaded its configuration, in this order: "&HTML", "&WebActions",
// "&WebActionsNSS", the data grid panel, "&KWTML Syntax Tester". Each reads
// its components and is started as the main window starts a panel it takes
// as a page; from then on pages reach the panels' web actions by name.
// Main thread only.
#pragma once

#include <string_view>
#include <vector>

#include "base/TComponent.h"
#include "shell/TutParentForm.h"

namespace tralvo {

class TToolPanels {
 public:
  TToolPanels() = default;
  TToolPanels(TToolPanels&&) = default;
  TToolPanels& operator=(TToolPanels&&) = default;
  // Frees the panels last first.
  ~TToolPanels();

  void Add(ComponentPtr<TutParentForm> panel);
  const std::vector<ComponentPtr<TutParentForm>>& Panels() const { return panels_; }
  // The panel of that caption (ignoring case); nullptr when none.
  TutParentForm* WithCaption(std::string_view caption) const;

 private:
  std::vector<ComponentPtr<TutParentForm>> panels_;
};

TToolPanels CreateToolPanels();

}  // namespace tralvo
