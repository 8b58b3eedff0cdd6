/*
 * Builds the tool panels and finds them by caption. Each panel gets its name before StartPanel
 * reads its components and runs its start hook, and joins the list only once started.
 */
#include "shell/ToolPanels.h"

#include "base/TextUtil.h"
#include "shell/AppHTML.h"
#include "shell/KwDBGrid.h"
#include "shell/KwMacroSpeedTester.h"
#include "shell/KwSyntax.h"

namespace tralvo {

namespace {

template <class Panel>
ComponentPtr<TutParentForm> StartedPanel(const char* name) {
  ComponentPtr<TutParentForm> panel = MakeComponent<Panel>();
  panel->SetName(name);
  panel->StartPanel();
  return panel;
}

}  // namespace

// std::vector does not promise an order for destroying its elements, so they are popped singly.
TToolPanels::~TToolPanels() {
  while (!panels_.empty()) panels_.pop_back();
}

void TToolPanels::Add(ComponentPtr<TutParentForm> panel) {
  // Null is dropped, so WithCaption can dereference each entry.
  if (panel) panels_.push_back(std::move(panel));
}

TutParentForm* TToolPanels::WithCaption(std::string_view caption) const {
  for (const ComponentPtr<TutParentForm>& panel : panels_)
    if (SameText(panel->Caption(), caption)) return panel.get();
  return nullptr;
}

TToolPanels CreateToolPanels() {
  TToolPanels panels;
  panels.Add(StartedPanel<TfmAppHTML>("fmAppHTML"));
  panels.Add(StartedPanel<TfmKwMacroSpeedTester>("fmKwMacroSpeedTester"));
  panels.Add(StartedPanel<TfmKwMacroSpeedTesterNSS>("fmKwMacroSpeedTesterNSS"));
  panels.Add(StartedPanel<TfmKwDBGrid>("fmKwDBGrid"));
  panels.Add(StartedPanel<TfmKwSyntax>("fmKwSyntax"));
  return panels;
}

}  // namespace tralvo
