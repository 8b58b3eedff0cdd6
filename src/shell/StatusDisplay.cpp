/*
 * Shows start-up progress in one small window that follows a count of open levels.
 * ShowStatusMessage queues a text from any thread for a worker, which is made when the first text
 * needs it. The worker has ApplyStatusText run on the main thread, where the text is logged and
 * the count, the window and its closing are adjusted. The window goes by timer, at once after a
 * sticky text, on lost activation, or when the display is hidden or stopped. The mutex guards the
 * worker and the accepting flag; window, count and sticky flag belong to the main thread.
 */
#include "shell/StatusDisplay.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "base/InfoLog.h"
#include "base/TraceFile.h"
#include "platform/Directories.h"
#include "platform/TApplication.h"
#include "shell/TWebMessageForm.h"
#include "shell/TWebMessageNext.h"

namespace tralvo {
namespace {

constexpr std::size_t kMaxTitleLength = 255;

struct DisplayState {
  // Main thread only.
  std::unique_ptr<TWebMessageForm> window;
  int counter = 0;
  bool sticky = false;
  bool armedForApplication = false;
  std::function<void()> previousDeactivate;

  // Any thread.
  std::atomic<bool> suppressed{false};
  std::atomic<bool> workerStopping{false};
  std::mutex workerMutex;
  std::unique_ptr<TWebMessageNext> worker;  // guarded by workerMutex
  bool accepting = true;                    // guarded by workerMutex
};

// Never destroyed: a text reported while the process exits must not meet a
// destroyed state.
DisplayState& State() {
  static DisplayState* state = new DisplayState;
  return *state;
}

void OnDisplayDeactivated();

// The application's deactivation handler while the display is armed for it.
// A type of its own, so that we can tell whether it is still installed.
struct ApplicationDeactivateHook {
  void operator()() const { OnDisplayDeactivated(); }
};

bool IsNoSplashSwitch(std::string_view arg) {
  // Exactly three characters are needed: "-ns" and "/Ns" match, "/NSX" does not.
  return arg.size() == 3 && (arg[0] == '/' || arg[0] == '-') && (arg[1] == 'n' || arg[1] == 'N') &&
         (arg[2] == 's' || arg[2] == 'S');
}

bool HasNoSplashSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] != nullptr && IsNoSplashSwitch(argv[i])) return true;
  return false;
}

void ArmApplication() {
  DisplayState& state = State();
  // Arming twice would save our own hook as the previous handler and lose the application's real
  // one.
  if (state.armedForApplication) return;
  TApplication& app = TApplication::Instance();
  state.previousDeactivate = app.OnDeactivate();
  app.SetOnDeactivate(ApplicationDeactivateHook{});
  state.armedForApplication = true;
}

// Puts the previous handler back, unless someone installed another one
// meanwhile. Returns the handler that was put back (empty when none).
std::function<void()> DisarmApplication() {
  DisplayState& state = State();
  if (!state.armedForApplication) return {};
  state.armedForApplication = false;
  std::function<void()> previous = std::move(state.previousDeactivate);
  // A moved-from std::function has an unspecified value, so it is emptied explicitly.
  state.previousDeactivate = nullptr;
  TApplication& app = TApplication::Instance();
  // target() gives null when the installed handler is of another type. The newer handler then
  // stays, and the empty result keeps the caller from running the older one.
  if (app.OnDeactivate().target<ApplicationDeactivateHook>() == nullptr) return {};
  app.SetOnDeactivate(previous);
  return previous;
}

// The deactivation hook belongs to the window, so it leaves with it.
void FreeWindow() {
  DisplayState& state = State();
  DisarmApplication();
  state.window.reset();
}

void OnCloseTimer() {
  DisplayState& state = State();
  if (!state.window) return;
  state.window->StopCloseTimer();
  // A text applied since the timer started may have opened a level again; the window then stays.
  if (state.counter != 0) return;
  FreeWindow();
}

void OnDisplayDeactivated() {
  DisplayState& state = State();
  // Both the application hook and DeactivateStatusWindow lead here. Clearing sticky makes a second
  // notice of the same deactivation do nothing.
  if (!state.sticky) return;
  state.sticky = false;
  state.counter = 0;
  // Disarming before FreeWindow keeps hold of the previous handler; FreeWindow disarms too but
  // discards the result. The handler runs last, when the display is already closed.
  std::function<void()> previous = DisarmApplication();
  FreeWindow();
  if (previous) previous();
}

bool OpensOrRetitles(const std::string& text) {
  return !text.empty() && text != "0";
}

void ShowDisplayText(const std::string& text) {
  DisplayState& state = State();
  TApplication& app = TApplication::Instance();
  // Read before the branches below raise the count: a text arriving at level 1 brings the window
  // to the foreground.
  const bool wasAtOneLevel = state.counter == 1;
  if (!state.window && !state.workerStopping && !app.Terminated())
    state.window = std::make_unique<TWebMessageForm>();
  TWebMessageForm* window = state.window.get();
  if (window) {
    window->Show();
    if (wasAtOneLevel) window->SetForeground();
  }
  if (text[0] == '-') {
    // The count is untouched. On an empty display "-Loading" makes a window titled "Loading" with
    // the count still 0, so ApplyToDisplay starts its close timer right away.
    if (window) window->SetCaption(text.substr(1, kMaxTitleLength));
  } else if (text[0] == '!') {
    ++state.counter;
    state.sticky = true;
    if (window) {
      window->SetCaption(text.substr(1, kMaxTitleLength));
      window->Repaint();
      window->BringToFront();
      window->SetCloseOnDeactivate(true);
      ArmApplication();
      window->SetForeground();
    }
  } else {
    ++state.counter;
    // A plain text ends the sticky state of an earlier "!" text, so losing activation no longer
    // closes the display.
    state.sticky = false;
    DisarmApplication();
    if (window) {
      window->SetCloseOnDeactivate(false);
      window->SetCaption(text);
    }
  }
}

void ApplyToDisplay(const std::string& text) {
  DisplayState& state = State();
  TApplication& app = TApplication::Instance();
  if (text == "0")
    state.counter = 0;
  else if (text.empty())
    state.counter = std::max(0, state.counter - 1);
  else
    ShowDisplayText(text);
  if (state.window) state.window->Repaint();

  // Example: "A", "B", "", "" take the count through 1, 2, 1, 0, and the last one starts the
  // timer. After "!A" and "" sticky is still set, so the window goes at once.
  if (state.counter != 0 || !state.window) return;
  if (app.Terminated() || state.sticky)
    FreeWindow();
  else
    state.window->StartCloseTimer(OnCloseTimer);
}

// The worker's step, on the main thread.
void ApplyStatusText(const std::string& text) {
  DisplayState& state = State();
  TApplication& app = TApplication::Instance();
  if (app.Terminated()) return;
  if (state.suppressed) {
    // Queued before the suppression: the user hears that something was not shown.
    if (OpensOrRetitles(text)) app.Beep();
    return;
  }
  // Logged before the display is touched, so the text is on record even when showing it fails.
  WriteInfoLog("WebMessage\t" + text);
  WriteTraceLine(text);
  try {
    ApplyToDisplay(text);
  } catch (const std::exception& error) {
    WriteInfoLog(std::string("WebMessage failed\t") + error.what());
  } catch (...) {
    WriteInfoLog("WebMessage failed\tunknown error");
  }
}

void StopAtExit() {
  StopStatusDisplay();
}

void StartWorkerLocked(DisplayState& state) {
  // The caller holds workerMutex. A worker can be made again after a reset, but call_once
  // registers the exit handler a single time.
  state.worker = std::make_unique<TWebMessageNext>(ApplyStatusText);
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(StopAtExit); });
}

// Stops the worker and frees the window; the state stays as it is.
void StopWorkerAndWindow(bool acceptAgain) {
  DisplayState& state = State();
  std::unique_ptr<TWebMessageNext> worker;
  {
    // The worker is moved out under the lock and stopped after its release, so ShowStatusMessage
    // is not blocked while the worker finishes.
    std::lock_guard<std::mutex> lock(state.workerMutex);
    worker = std::move(state.worker);
    state.accepting = acceptAgain;
  }
  if (worker) {
    // While this is set, ShowDisplayText makes no new window for texts still being applied.
    state.workerStopping = true;
    worker->Stop();
    worker.reset();
    state.workerStopping = false;
  }
  if (TApplication::Instance().IsMainThread()) FreeWindow();
}

void ClearState() {
  DisplayState& state = State();
  // Stopping comes first, because texts applied while the worker finishes can still change the
  // count and sticky.
  StopWorkerAndWindow(true);
  state.counter = 0;
  state.sticky = false;
  state.suppressed = false;
}

void ShowWelcome() {
  DisplayState& state = State();
  state.window = std::make_unique<TWebMessageForm>();
  TWebMessageForm& window = *state.window;
  window.SetCloseOnDeactivate(true);
  window.SetCaption("Welcome! Starting " + ProgramPath());
  window.Repaint();
  window.Show();
  window.SetForeground();
  // The welcome counts as an open level without passing through the worker. A following "A" raises
  // the count to 2, so it takes two empty texts or one "0" to close the display.
  state.counter = 1;
  state.sticky = true;
  WriteTraceLine(window.Caption());
}

}  // namespace

void StartStatusDisplay(int argc, char** argv) {
  WriteInfoLog("StartStatusDisplay begin");
  try {
    TApplication::Instance().Synchronize([argc, argv] {
      // ClearState lifts any suppression, so the switch has to be tested after it.
      ClearState();
      if (HasNoSplashSwitch(argc, argv))
        State().suppressed = true;
      else
        ShowWelcome();
    });
  } catch (const std::exception& error) {
    WriteInfoLog(std::string("StartStatusDisplay failed\t") + error.what());
  }
  WriteInfoLog("StartStatusDisplay end");
}

void ShowStatusMessage(std::string_view text) noexcept {
  try {
    DisplayState& state = State();
    if (state.suppressed) return;
    if (TApplication::Instance().Terminated()) return;
    std::lock_guard<std::mutex> lock(state.workerMutex);
    // Tested under the same lock that creates the worker, so no text can start a new worker once
    // StopStatusDisplay has cleared the flag.
    if (!state.accepting) return;
    if (!state.worker) StartWorkerLocked(state);
    state.worker->Push(std::string(text));
  } catch (const std::exception& error) {
    WriteInfoLog(std::string("ShowStatusMessage failed\t") + error.what());
  } catch (...) {
    WriteInfoLog("ShowStatusMessage failed\tunknown error");
  }
}

void HideSplash() {
  // Set before the window is freed, or a queued text could open it again. The count and sticky are
  // kept.
  State().suppressed = true;
  try {
    TApplication& app = TApplication::Instance();
    app.Synchronize(FreeWindow);
    if (app.IsMainThread()) app.ProcessMessages();
  } catch (const std::exception& error) {
    // Only when the application terminates meanwhile; the window goes with it.
    WriteInfoLog(std::string("HideSplash\t") + error.what());
  }
}

void AllowStatusMessages() {
  State().suppressed = false;
}

void StopStatusDisplay() {
  // AllowStatusMessages does not undo this; texts are accepted again only after ClearState,
  // through StartStatusDisplay or ResetStatusDisplay.
  StopWorkerAndWindow(false);
}

void ClickStatusWindow() {
  if (TWebMessageForm* window = State().window.get()) window->PictureClick();
}

void DeactivateStatusWindow() {
  TWebMessageForm* window = State().window.get();
  if (window && window->CloseOnDeactivate()) OnDisplayDeactivated();
}

StatusDisplayState ReadStatusDisplayState() {
  DisplayState& state = State();
  StatusDisplayState result;
  // Without a window its fields keep their defaults.
  if (const TWebMessageForm* window = state.window.get()) {
    result.windowExists = true;
    result.windowVisible = window->Visible();
    result.title = window->Caption();
    result.closeTimerRunning = window->CloseTimerRunning();
    result.closeOnDeactivateWindow = window->CloseOnDeactivate();
    result.paintCount = window->PaintCount();
    result.bringToFrontCount = window->BringToFrontCount();
    result.foregroundCount = window->ForegroundCount();
  }
  result.counter = state.counter;
  result.sticky = state.sticky;
  result.suppressed = state.suppressed;
  result.closeOnDeactivateApplication = state.armedForApplication;
  std::lock_guard<std::mutex> lock(state.workerMutex);
  if (state.worker) {
    result.workerRunning = !state.worker->Finished();
    result.queued = state.worker->Count();
  }
  return result;
}

void ResetStatusDisplay() {
  ClearState();
}

}  // namespace tralvo
