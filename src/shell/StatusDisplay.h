// The start-up status display: a small window, shown from the first moment
// of the process, whose title tells what the process is doing. Any part of
// the program reports progress with ShowStatusMessage, which never blocks
// and never fails. Low layers include this header, so it includes nothing
// above the platform and the logs.
//
// Texts (the first character decides):
//   "0"        close all levels
//   ""         close one level (the count never goes below 0)
//   "-title"   change the title only (characters 2 to 256)
//   "!message" open a level and keep the message up until the user clicks
//              elsewhere (characters 2 to 256)
//   other      open a level and show the text
// When the count returns to 0 the window closes at once after a "!" text,
// else 500 ms later. Every applied text goes to the info log as
// "WebMessage<TAB>text" and to the trace file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tralvo {

// Process start, main thread, before the main window exists: clears the
// display and, unless the command line has the switch "/NS" (ignoring case,
// "-" taken as "/"), shows "Welcome! Starting <program path>" with the count
// at 1 and the sticky state set. Writes its begin and end to the info log.
void StartStatusDisplay(int argc, char** argv);

// Any thread. Queues the text for the worker, which hands it to the main
// thread. Does nothing while the display is suppressed, the application is
// terminating or the display has been stopped.
void ShowStatusMessage(std::string_view text) noexcept;

// Any thread. Suppresses the display: frees the window (on the main
// thread) and lets pending messages be processed. Texts already queued
// then only beep when they are applied.
void HideSplash();
// Ends the suppression.
void AllowStatusMessages();

// Process end, main thread: stops the worker (processing messages until it
// has finished) and frees the window; later texts are ignored. Also runs at
// exit when the worker was started, so no thread outlives main.
void StopStatusDisplay();

// What the desktop reports, main thread: a click on the picture hides the
// window; the window losing activation closes a sticky display.
void ClickStatusWindow();
void DeactivateStatusWindow();

struct StatusDisplayState {
  bool windowExists = false;
  bool windowVisible = false;
  std::string title;
  int counter = 0;
  bool sticky = false;
  bool suppressed = false;
  bool closeTimerRunning = false;
  bool closeOnDeactivateWindow = false;
  bool closeOnDeactivateApplication = false;
  int paintCount = 0;         // of the current window
  int bringToFrontCount = 0;  // of the current window
  int foregroundCount = 0;    // of the current window
  bool workerRunning = false;
  std::size_t queued = 0;  // texts the worker has not handed over yet
};

// Main thread.
StatusDisplayState ReadStatusDisplayState();

// Main thread; for tests. Stops the worker, frees the window, puts the
// application's deactivation handler back and forgets all state, so that
// texts are accepted again.
void ResetStatusDisplay();

}  // namespace tralvo
