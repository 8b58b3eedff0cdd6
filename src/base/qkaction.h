// Actions and commands, the layers above the update life cycle:
//   TqkAction   Execute with its running mark, Active, Test, and status
//               texts on a linked status bar (TStatusBar)
//   TqkCommand  the command text: a text that names a published method
//               calls it
// Main thread only (status texts set on an update worker thread are handed
// to the main thread).
#pragma once

#include <string>
#include <string_view>

#include "base/Event.h"
#include "base/TStatusBar.h"
#include "base/updateok.h"

namespace tralvo {

class TqkAction : public TQkComponent {
 public:
  using TQkComponent::TQkComponent;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Links the owner's first status bar when qkStatusPanel is set.
  void AfterConstruction() override;

  // Only when enabled: sets the running mark, clears qkUpdateDenied, runs
  // DoExecute; afterwards (also when it raised) clears the mark and fires
  // AfterExecute.
  virtual void Execute();
  // Fires OnExecute; classes override it for their work and call this.
  virtual void DoExecute();
  // Classes with an Enabled property answer it; the base is always enabled.
  virtual bool IsEnabled() const { return true; }

  // With qkYieldTime pending desktop messages run first; then the running mark.
  bool Active();
  // True while not running: Execute. False: clears the running mark.
  void SetActive(bool active);

  // Refreshes a component that is not qkUpdated, then executes it when it
  // is updated or updating. The value written does not matter.
  virtual void SetTest(bool value);
  bool Test() { return IsUpdatedOrUpdating(); }

  // Shows text on the linked status bar. Nothing while a request is served,
  // nothing unless qkStatusPanel is set and qkQuiet is not, and nothing while
  // the application terminates or the component is destroyed. In design mode
  // a component on a window without a status bar puts one there first.
  void SetStatus(std::string_view text);
  // Whether SetStatus would show a text now: callers that build one for it
  // ask first.
  bool ShowsStatus() const;

  TStatusBar* StatusBar() const { return statusBar_.get(); }
  void SetStatusBar(TStatusBar* statusBar) { statusBar_ = statusBar; }

  Event<TComponent*> OnExecute;
  Event<TComponent*> AfterExecute;

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

  // A status bar joining the owner is linked (qkStatusPanel); the linked one
  // leaving is unlinked.
  void Notification(TComponent* component, Operation operation) override;

 protected:
  // "Updating <name>" before the set-up step, "Updated" / "Not Updated" after.
  bool RunUpdateSteps() override;
  // An already updated component says so.
  bool AnswerUpdated() override;

 private:
  bool PublishedTest() const { return const_cast<TqkAction*>(this)->Test(); }
  void LinkFirstStatusBar();

  ComponentRef<TStatusBar> statusBar_;
  bool running_ = false;
};

class TqkCommand : public TqkAction {
 public:
  using TqkAction::TqkAction;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& Command() const { return command_; }
  // 1. The component's own name (ignoring case) does nothing.
  // 2. OnSetCommand may change the text; it is stored.
  // 3. A text that begins with CommandPrefix (ignoring case) and is exactly
  //    the name of a published method calls it; then the command is cleared.
  //    An exception of the call becomes the status text.
  void SetCommand(std::string command);
  virtual std::string CommandPrefix() const { return "XX"; }
  // Deletes the first item equal to `item` (ignoring case) from the
  // comma-separated command, with one neighbouring comma.
  void RemoveCommandItem(std::string_view item);

  Event<TComponent*, std::string&> OnSetCommand;

 private:
  std::string command_;
};

// The part of a comma-separated command list addressed to one component:
// the whole list when it holds no "."; else the text after
// "," + NAME + "." up to the next "," (names ignore case), or empty.
std::string CommandPartFor(std::string_view componentName, std::string_view list);

}  // namespace tralvo
