/*
 * Runs actions on top of the update life cycle, reports their progress on a status bar and turns
 * command texts into method calls. Execute brackets DoExecute with the running mark, which Active
 * reads and SetActive can clear from within the work. Status texts pass through SetStatus, which
 * hands them to the main thread, where the linked bar is used. TqkCommand stores a command and
 * calls the published method it names; the free function at the end picks one component's share
 * out of a command list.
 */
#include "base/qkaction.h"

#include <vector>

#include "base/InRequest.h"
#include "base/TDataModule.h"
#include "base/TextUtil.h"
#include "platform/TApplication.h"

namespace tralvo {

namespace {
constexpr std::string_view kTestVerb = "Test|8|_TEST";
}

// --- TqkAction

const ClassInfo& TqkAction::StaticClass() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  // Test has no field behind it: reading computes the answer and writing can run the action.
  static const ClassInfo info =
      ClassBuilder<TqkAction>("TqkAction", &TQkComponent::StaticClass())
          .Creator()
          .Property<TqkOptions, TqkOptions>("qkOptions", &TqkAction::qkOptions,
                                            &TqkAction::SetqkOptions)
          .Property("Test", &TqkAction::PublishedTest, &TqkAction::SetTest, {.stored = false})
          .Property("StatusBar", &TqkAction::StatusBar, &TqkAction::SetStatusBar)
          .EventProperty("OnExecute", &TqkAction::OnExecute)
          .EventProperty("AfterExecute", &TqkAction::AfterExecute)
          .Build();
  return info;
}

void TqkAction::AfterConstruction() {
  TQkComponent::AfterConstruction();
  LinkFirstStatusBar();
}

// Finds a bar that was there before this component; one that joins the owner later is linked by
// Notification.
void TqkAction::LinkFirstStatusBar() {
  if (statusBar_ || Owner() == nullptr || !HasOption(TqkOption::qkStatusPanel)) return;
  statusBar_ = Cast<TStatusBar>(Owner()->FindComponentOfClass(TStatusBar::StaticClass()));
}

void TqkAction::Notification(TComponent* component, Operation operation) {
  TQkComponent::Notification(component, operation);
  if (operation == Operation::Remove) {
    // The link must go before the bar does, or SetStatus would write to a destroyed component.
    if (component == statusBar_.get()) statusBar_ = nullptr;
    return;
  }
  // A bar already linked is kept, so the first to arrive wins. The InheritsFrom test is what
  // permits the static_cast below.
  if (!statusBar_ && HasOption(TqkOption::qkStatusPanel) && component->Owner() == Owner() &&
      component->InheritsFrom(TStatusBar::StaticClass()))
    statusBar_ = static_cast<TStatusBar*>(component);
}

void TqkAction::Execute() {
  if (!IsEnabled()) return;
  running_ = true;
  SetOption(TqkOption::qkUpdateDenied, false);
  try {
    DoExecute();
  } catch (...) {
    // The mark is cleared before AfterExecute fires, so its handler sees the action as no longer
    // running, just as after a normal end.
    running_ = false;
    AfterExecute(this);
    throw;
  }
  running_ = false;
  AfterExecute(this);
}

void TqkAction::DoExecute() {
  OnExecute(this);
}

bool TqkAction::Active() {
  // Messages run before the mark is read, so a handler that polls Active in a loop notices a
  // SetActive(false) made by one of them.
  YieldTime();
  return running_;
}

void TqkAction::SetActive(bool active) {
  if (!active) {
    running_ = false;
    return;
  }
  // An action already running is not started a second time from here.
  if (!running_) Execute();
}

void TqkAction::SetTest(bool) {
  if (!qkUpdated()) Refresh();
  if (IsUpdatedOrUpdating()) Execute();
}

bool TqkAction::ShowsStatus() const {
  return !InRequest() && HasOption(TqkOption::qkStatusPanel) && !HasOption(TqkOption::qkQuiet);
}

void TqkAction::SetStatus(std::string_view text) {
  if (!ShowsStatus()) return;
  // The text is copied because the caller's view may be gone when a queued call runs. The link and
  // the closing state are tested inside, on the main thread, at the moment of showing.
  RunOnMainThread([this, text = std::string(text)] {
    TComponent* window = Owner();
    if (IsDesigning() && !statusBar_ && window != nullptr && Cast<TDataModule>(window) == nullptr &&
        window->FindComponentOfClass(TStatusBar::StaticClass()) == nullptr)
      window->Create<TStatusBar>();  // linked by the insert notification
    if (!statusBar_ || TApplication::Instance().IsTerminating() || IsDestroying()) return;
    statusBar_->SetSimpleText(text);
  });
}

bool TqkAction::RunUpdateSteps() {
  // ShowsStatus is asked first only to avoid building the text for nothing.
  if (ShowsStatus()) SetStatus("Updating " + Name());
  const bool result = TQkComponent::RunUpdateSteps();
  SetStatus(result ? "Updated" : "Not Updated");
  return result;
}

bool TqkAction::AnswerUpdated() {
  SetStatus("Updated");
  return true;
}

int TqkAction::VerbCount() const {
  return 1 + TQkComponent::VerbCount();
}

std::string TqkAction::VerbText(int index) const {
  // Index 0 is this class's own verb and the inherited ones move up by one; VerbCount, VerbText
  // and RunVerb must agree on that shift.
  if (index == 0) return std::string(kTestVerb);
  return TQkComponent::VerbText(index - 1);
}

void TqkAction::RunVerb(int index) {
  if (index == 0)
    SetTest(true);
  else
    TQkComponent::RunVerb(index - 1);
}

// --- TqkCommand

const ClassInfo& TqkCommand::StaticClass() {
  static const ClassInfo info = ClassBuilder<TqkCommand>("TqkCommand", &TqkAction::StaticClass())
                                    .Creator()
                                    .EventProperty("OnSetCommand", &TqkCommand::OnSetCommand)
                                    .Build();
  return info;
}

void TqkCommand::SetCommand(std::string command) {
  if (SameText(command, Name())) return;
  OnSetCommand(this, command);
  command_ = std::move(command);
  if (!StartsText(CommandPrefix(), command_)) return;
  if (ClassType().FindMethod(command_) == nullptr) return;
  // A copy, because the called method may itself set the command and so change command_ while the
  // name is still needed.
  const std::string method = command_;
  try {
    CallPublishedMethod(*this, method);
  } catch (const std::exception& e) {
    SetStatus(e.what());
  } catch (...) {
    SetStatus("Command " + method + " failed");
  }
  // Also reached after a failed call, so the same text is not left behind as a pending command.
  command_.clear();
}

namespace {
// The items are views into text, which must outlive them. An empty text gives one empty item, and
// "A,,B" gives three.
std::vector<std::string_view> SplitAtCommas(std::string_view text) {
  std::vector<std::string_view> items;
  for (;;) {
    const size_t comma = text.find(',');
    items.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return items;
    text.remove_prefix(comma + 1);
  }
}
}  // namespace

void TqkCommand::RemoveCommandItem(std::string_view item) {
  std::vector<std::string_view> items = SplitAtCommas(command_);
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (!SameText(*it, item)) continue;
    items.erase(it);
    // Built apart from command_, since the items still point into it. Removing "b" from "A,B,C"
    // leaves "A,C".
    std::string rest;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) rest += ',';
      rest += items[i];
    }
    command_ = std::move(rest);
    return;
  }
}

std::string CommandPartFor(std::string_view componentName, std::string_view list) {
  if (list.find('.') == std::string_view::npos) return std::string(list);
  // The leading comma, also put before the list, makes only whole names match: "Grid" does not
  // match "MyGrid.Y". With "Form.X,Grid.Y" the key ",GRID." is found at 7, start is 7 + 6 - 1 =
  // 12, and the part is "Y".
  const std::string key = "," + UpperCase(componentName) + ".";
  const std::string haystack = "," + UpperCase(list);
  const size_t found = haystack.find(key);
  if (found == std::string::npos) return {};
  // haystack is one longer than list, so its offsets less one index list.
  const size_t start = found + key.size() - 1;
  const size_t end = list.find(',', start);
  return std::string(list.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace tralvo
