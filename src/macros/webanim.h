// TWebAnimatedApp: the application layer of slide animation. While a
// surfer has animation on, every page reloads itself (or moves on to its
// next page) after a delay and counts the slides in the session; pages can
// place Up, Previous, Next and Stop buttons whose targets come from their
// settings.
//
// Animation is a per-surfer state: the session's check box "Animate" and
// the slide literals (kSlide* below) live in the session and survive
// between requests as it does.
//
// Page settings. A page's default "Defaults" holds a comma list of
// Key.Value items: Next, Prev, Up, Stop (button targets), NextAnimation
// (the page the animation moves to; PageId, Self or empty mean the page
// itself) and Delay (seconds, or a percentage of the surfer's
// AnimationDelay; "100%" when missing).
//
// Buttons. The application default of a button's key (Up, Prev, Next,
// Stop) reads VisiblePhrase,ImageFilename,ImageAttrib; the key followed
// by ".Dimmed" gives its dimmed look, which is written without a link.
//
// It is also the root of the built-in page hook: the hub link asks
// AnswerBuiltInPage for a page id without a page component, and each layer
// above tries its parent first. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Event.h"
#include "production/WebSend.h"

namespace tralvo {

// (Sender, var ImageFilename, var ImageAttrib, var VisiblePhrase,
// var nextPageId, Dimmed): fired before a sequence button is written.
using TWebSendHREF =
    Event<TComponent*, std::string&, std::string&, std::string&, std::string&, bool>;

// The session literals of the animation.
inline constexpr std::string_view kSlideBegin = "SlideBegin";
inline constexpr std::string_view kSlideStart = "SlideStart";
inline constexpr std::string_view kSlideElapsed = "SlideElapsed";
inline constexpr std::string_view kSlideCount = "SlideCount";
inline constexpr std::string_view kSlideTrip = "SlideTrip";
inline constexpr std::string_view kSlidesHr = "SlidesHr";
inline constexpr std::string_view kSlidesDay = "SlidesDay";
inline constexpr std::string_view kAnimationDelay = "AnimationDelay";
// The session's check box that holds the animation state.
inline constexpr std::string_view kAnimateBox = "Animate";

class TWebAnimatedApp : public TWebOutputApp {
 public:
  explicit TWebAnimatedApp(TComponent* owner);
  ~TWebAnimatedApp() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The pages that need no page component (page id, session, command):
  // true when one answered. None at this layer.
  virtual bool AnswerBuiltInPage(std::string_view pageId, int64_t session,
                                 std::string_view command);

  // Browser detection hooks (macros/AppBrowser.cpp).
  std::string BrowserHash() override;
  void SetBrowserStatus(std::string_view text) override;
  bool BrowserWantsPragmaNoCache() override;
  bool AnchorInQueryString() const override;

  // ---- Open forms ---------------------------------------------------------

  // The desktop's open forms (shell/OpenForms.h) by name, so that pages
  // reach the tool panels' components.
  TComponent* FindOpenForm(std::string_view name) const override;

  // ---- Animation --------------------------------------------------------

  // Read: the configuration is loaded and the current session's "Animate"
  // box is checked. Write: checks the box ("Yes") or removes its entry.
  // Without a session object: false, and writing does nothing.
  bool AnimationEnabled() const;
  void SetAnimationEnabled(bool on);

  // Reading one writes its sequence buttons into the open response and
  // gives an empty text (nothing is written while no response is open).
  //   SequenceUp       Up
  //   SequencePrior    Prev (Stop while animating)
  //   SequenceNext     Next
  //   SequenceButtons  Up, Prev, Next (Stop while animating)
  std::string SequenceUp();
  std::string SequencePrior();
  std::string SequenceNext();
  std::string SequenceButtons();

  TWebSendHREF OnSendUpButton;
  TWebSendHREF OnSendPrevButton;
  TWebSendHREF OnSendNextButton;
  TWebSendHREF OnSendStopButton;

  // Schedules the next slide of the current page: a refresh tag to the
  // page's NextAnimation after its delay. Nothing when the surfer's
  // AnimationDelay is negative.
  void SendNextSlide();

  // The inherited step, then the animation step: AnimationOn in the
  // command starts the counters, AnimationOff stops and removes them; while
  // animating the next slide is scheduled (pages only) and the counters
  // advance.
  void OutputOpenHook() override;
  // The inherited defaults, then the four button defaults.
  void ApplyDefaults() override;

 private:
  struct ButtonFlags {
    bool prior = false;
    bool next = false;
    bool all = false;
  };

  void StartAnimation();
  void StopAnimation();
  void CountSlide();
  void SendSequenceButtons(ButtonFlags flags);
  void SendButton(TWebSendHREF& event, std::string_view key, bool dimmed, std::string target,
                  std::string_view linkSuffix, bool nbspFirst, bool linkWhenActive);
  // The value of one key of the page's sequence settings; empty when not set.
  std::string SequenceSetting(std::string_view key) const;

  std::string PublishedSequenceUp() const;
  std::string PublishedSequencePrior() const;
  std::string PublishedSequenceNext() const;
  std::string PublishedSequenceButtons() const;
};

}  // namespace tralvo
