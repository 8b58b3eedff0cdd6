// The start-up status window. This headless form keeps what a desktop
// window would show (caption, visibility, paints, raises, the close timer),
// so that the status display runs without a screen and tests can read it.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tralvo {

class TWebMessageForm {
 public:
  // Client area filled by the start-up picture, centred on the screen.
  static constexpr int kClientWidth = 408;
  static constexpr int kClientHeight = 128;
  static constexpr uint32_t kCloseDelayMs = 500;

  TWebMessageForm() = default;
  ~TWebMessageForm();  // stops the close timer
  TWebMessageForm(const TWebMessageForm&) = delete;
  TWebMessageForm& operator=(const TWebMessageForm&) = delete;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }

  bool Visible() const { return visible_; }
  void Show() { visible_ = true; }
  void Hide() { visible_ = false; }
  // A click on the picture hides the window.
  void PictureClick() { Hide(); }

  void Repaint() { ++paintCount_; }
  void BringToFront() { ++bringToFrontCount_; }
  // Makes the window the foreground and active window.
  void SetForeground() { ++foregroundCount_; }
  int PaintCount() const { return paintCount_; }
  int BringToFrontCount() const { return bringToFrontCount_; }
  int ForegroundCount() const { return foregroundCount_; }

  // Whether the window closes the display when it loses activation.
  bool CloseOnDeactivate() const { return closeOnDeactivate_; }
  void SetCloseOnDeactivate(bool armed) { closeOnDeactivate_ = armed; }

  // Starts the close timer, or starts it over when it runs; it repeats
  // until StopCloseTimer().
  void StartCloseTimer(std::function<void()> onTimer);
  void StopCloseTimer();
  bool CloseTimerRunning() const { return timerId_ != 0; }

 private:
  std::string caption_;
  bool visible_ = false;
  bool closeOnDeactivate_ = false;
  int paintCount_ = 0;
  int bringToFrontCount_ = 0;
  int foregroundCount_ = 0;
  int timerId_ = 0;  // 0: no timer
};

}  // namespace tralvo
