/*
 * Runs a surfer's slide show and writes the sequence buttons of a page. When the output opens,
 * OutputOpenHook starts or stops the animation by the request's command, sends a refresh to the
 * next page and updates the slide counts. All state lives in the surfer's session, as one checkbox
 * and a few literals, so it carries over from one request to the next. The buttons take their
 * targets from the current page's settings and their looks from the application defaults; while
 * the animation runs, a Stop button stands in for them.
 */
#include "macros/webanim.h"

#include <cstdio>
#include <ctime>

#include "base/TextUtil.h"
#include "core/WebList.h"
#include "macros/SlideSettings.h"
#include "platform/TickCount.h"
#include "server/htmlsend.h"
#include "sessions/webvars.h"
#include "shell/OpenForms.h"

namespace tralvo {

namespace {

constexpr std::string_view kSequenceSettings = "Defaults";
constexpr std::string_view kDimmed = ".Dimmed";
constexpr std::string_view kDefaultDelay = "100%";

// The time of day as the platform writes it, up to its first blank.
std::string TimeOfDayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Seconds with three decimals: 1500 gives "1.500".
std::string SecondsText(uint32_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", milliseconds / 1000.0);
  return text;
}

// A session that may carry a surfer's animation: the template (number 0)
// never does, or every new session would start animated.
TKwSession* SurferSession(const TWebSessionApp& app) {
  TKwSession* session = app.CurrentWebSession();
  return session != nullptr && session->SessionNumber() != 0 ? session : nullptr;
}

}  // namespace

TWebAnimatedApp::TWebAnimatedApp(TComponent* owner) : TWebOutputApp(owner) {}

TWebAnimatedApp::~TWebAnimatedApp() = default;

const ClassInfo& TWebAnimatedApp::StaticClass() {
  using C = TWebAnimatedApp;
  // Built once, on the first call, and shared from then on. The Sequence entries are read-only,
  // but reading one writes buttons into the response, so they must not be read just for
  // inspection.
  static const ClassInfo info =
      ClassBuilder<C>("TWebAnimatedApp", &TWebOutputApp::StaticClass())
          .Property("AnimationEnabled", &C::AnimationEnabled, &C::SetAnimationEnabled,
                    {.stored = false})
          .ReadOnly("SequenceUp", &C::PublishedSequenceUp, {.stored = false})
          .ReadOnly("SequencePrior", &C::PublishedSequencePrior, {.stored = false})
          .ReadOnly("SequenceNext", &C::PublishedSequenceNext, {.stored = false})
          .ReadOnly("SequenceButtons", &C::PublishedSequenceButtons, {.stored = false})
          .EventProperty("OnSendUpButton", &C::OnSendUpButton)
          .EventProperty("OnSendPrevButton", &C::OnSendPrevButton)
          .EventProperty("OnSendNextButton", &C::OnSendNextButton)
          .EventProperty("OnSendStopButton", &C::OnSendStopButton)
          .Build();
  return info;
}

bool TWebAnimatedApp::AnswerBuiltInPage(std::string_view, int64_t, std::string_view) {
  return false;
}

TComponent* TWebAnimatedApp::FindOpenForm(std::string_view name) const {
  // Open forms are asked first; the base class is the fallback.
  if (TComponent* form = OpenFormNamed(name)) return form;
  return TWebOutputApp::FindOpenForm(name);
}

// ---- Animation state ---------------------------------------------------------------

bool TWebAnimatedApp::AnimationEnabled() const {
  const TKwSession* session = SurferSession(*this);
  // A checked box alone is not enough: before the component is updated the animation counts as
  // off.
  return IsUpdated() && session != nullptr && session->IsChecked(kAnimateBox);
}

void TWebAnimatedApp::SetAnimationEnabled(bool on) {
  TKwSession* session = SurferSession(*this);
  if (session == nullptr) return;
  session->Checked()->SetValue(kAnimateBox, on ? "Yes" : "");
}

// Needs a surfer's session, as the pointer is used unchecked; OutputOpenHook tests for one first.
// Setting kSlideBegin also marks the animation as started, which keeps the next request from
// starting it again.
void TWebAnimatedApp::StartAnimation() {
  SetAnimationEnabled(true);
  TWebValueList& literals = *SurferSession(*this)->Literals();
  literals.SetValue(kSlideBegin, TimeOfDayText());
  literals.SetValue(kSlideStart, std::to_string(GetTickCount()));
  literals.SetValue(kSlideElapsed, "0");
  literals.SetValue(kSlideCount, "0");
  literals.SetValue(kSlideTrip, "n/a");
  // Rewrites the delay as a plain number. A missing or unreadable one becomes 0, so SendNextSlide
  // finds a 0 here and not its own fallback of 1.
  literals.SetValue(kAnimationDelay,
                    std::to_string(IntegerOr(literals.ValueOf(kAnimationDelay), 0)));
}

// Needs a surfer's session, like StartAnimation. With kSlideBegin emptied, checking the box again
// starts a fresh count.
void TWebAnimatedApp::StopAnimation() {
  SetAnimationEnabled(false);
  TWebValueList& literals = *SurferSession(*this)->Literals();
  for (std::string_view name :
       {kSlideBegin, kSlideStart, kSlideElapsed, kSlideCount, kSlideTrip, kAnimationDelay})
    literals.SetValue(name, "");
}

void TWebAnimatedApp::CountSlide() {
  TWebValueList& literals = *SurferSession(*this)->Literals();
  // The tick counter wraps after 49 days; unsigned subtraction spans it.
  const auto start = static_cast<uint32_t>(IntegerOr(literals.ValueOf(kSlideStart), 0));
  // With a start of 4294967000 and a counter now at 704, the difference is 1000 milliseconds.
  const uint32_t elapsed = GetTickCount() - start;
  const int count = IntegerOr(literals.ValueOf(kSlideCount), 0);
  // Widened before adding, so a stored count at the top of the int range cannot overflow.
  const int64_t slides = static_cast<int64_t>(count) + 1;
  literals.SetValue(kSlideElapsed, SecondsText(elapsed));
  literals.SetValue(kSlideCount, std::to_string(slides));
  // The average over the whole run, not the time of the last slide. Ten seconds for 4 slides give
  // 2500 milliseconds, which makes 1440 slides an hour and 34560 a day.
  const int64_t trip = static_cast<int64_t>(elapsed) / slides;
  literals.SetValue(kSlideTrip, std::to_string(trip));
  // A slide faster than a millisecond gives no rate: the last one stays.
  if (trip > 0) {
    literals.SetValue(kSlidesHr, std::to_string(3600 * 1000 / trip));
    literals.SetValue(kSlidesDay, std::to_string(int64_t{86400} * 1000 / trip));
  }
}

void TWebAnimatedApp::OutputOpenHook() {
  TWebOutputApp::OutputOpenHook();
  TKwSession* session = SurferSession(*this);
  if (session == nullptr) return;
  const std::string& command = RequestCommand();
  // AnimationOn restarts the counts even while an animation runs. Without it, a checked box with
  // no begin time starts one, for instance when the surfer ticked the box on a form. AnimationOff
  // is looked at only if neither applies.
  if (FindText(command, "AnimationOn") != std::string::npos ||
      (AnimationEnabled() && session->Literals()->ValueOf(kSlideBegin).empty()))
    StartAnimation();
  else if (FindText(command, "AnimationOff") != std::string::npos)
    StopAnimation();
  // Asked again, since the steps above may have changed the answer. After a stop this return
  // matters: CountSlide would fill in the values just cleared.
  if (!AnimationEnabled()) return;
  // The refresh needs a page to come back to, but the slide is counted even without one.
  if (CurrentPage() != nullptr) SendNextSlide();
  CountSlide();
}

void TWebAnimatedApp::SendNextSlide() {
  TKwSession* session = SurferSession(*this);
  TWebAppOutput* output = WebOutput();
  if (session == nullptr || output == nullptr) return;
  std::string nextPage = SequenceSetting("NextAnimation");
  // No next page, "PageId" or "Self" all mean that the current page is shown again.
  if (nextPage.empty() || SameText(nextPage, "PageId") || SameText(nextPage, "Self"))
    nextPage = ThePageID();
  const int animationDelay = IntegerOr(session->Literals()->ValueOf(kAnimationDelay), 1);
  // A negative delay sends no refresh, so the show stands still while the animation stays on and
  // slides are still counted.
  if (animationDelay < 0) return;
  std::string delay = SequenceSetting("Delay");
  if (delay.empty()) delay = kDefaultDelay;
  std::string url = GetJumpURLRandom(nextPage, {});
  std::erase(url, '"');
  output->SendRefresh(SlideDelaySeconds(delay, animationDelay), url);
}

std::string TWebAnimatedApp::SequenceSetting(std::string_view key) const {
  // The settings belong to the current page, so each page of a sequence names its own neighbours.
  return SequenceValue(CurrentPageDefault(kSequenceSettings), key);
}

void TWebAnimatedApp::ApplyDefaults() {
  // The base class sets its defaults first. The keys below are the ones SendButton looks up; their
  // ".Dimmed" forms get no default here.
  TWebOutputApp::ApplyDefaults();
  TWebAppDefaultsList& defaults = *Defaults();
  defaults.SetDefaultValue("Up", "Up");
  defaults.SetDefaultValue("Next", "Next Page");
  defaults.SetDefaultValue("Prev", "Previous Page");
  defaults.SetDefaultValue("Stop", "Stop");
}

// ---- Sequence buttons --------------------------------------------------------------

std::string TWebAnimatedApp::SequenceUp() {
  // No flag set means the Up button alone. Like its siblings this returns an empty text, because
  // the buttons are written straight to the output.
  SendSequenceButtons({});
  return {};
}

std::string TWebAnimatedApp::SequencePrior() {
  SendSequenceButtons({.prior = true});
  return {};
}

std::string TWebAnimatedApp::SequenceNext() {
  SendSequenceButtons({.next = true});
  return {};
}

std::string TWebAnimatedApp::SequenceButtons() {
  SendSequenceButtons({.prior = true, .next = true, .all = true});
  return {};
}

// The property table reads through const getters; reading these writes
// into the response, as their readers expect.
std::string TWebAnimatedApp::PublishedSequenceUp() const {
  return const_cast<TWebAnimatedApp*>(this)->SequenceUp();
}
std::string TWebAnimatedApp::PublishedSequencePrior() const {
  return const_cast<TWebAnimatedApp*>(this)->SequencePrior();
}
std::string TWebAnimatedApp::PublishedSequenceNext() const {
  return const_cast<TWebAnimatedApp*>(this)->SequenceNext();
}
std::string TWebAnimatedApp::PublishedSequenceButtons() const {
  return const_cast<TWebAnimatedApp*>(this)->SequenceButtons();
}

// Writes the buttons chosen by `flags` into the open response, and nothing when there is no
// buffer. SendButton relies on this check.
void TWebAnimatedApp::SendSequenceButtons(ButtonFlags flags) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr || output->Buffer() == nullptr) return;
  const std::string next = SequenceSetting("Next");
  const std::string prev = SequenceSetting("Prev");
  const std::string stop = SequenceSetting("Stop");
  const std::string up = SequenceSetting("Up");

  if (AnimationEnabled()) {
    // The Stop button is live only for calls with the prior flag; Up and Next alone get the dimmed
    // one. A page that places Prior and Next separately thus shows one working Stop. The suffix
    // ends up in the link's command, where OutputOpenHook finds it.
    SendButton(OnSendStopButton, "Stop", !flags.prior, stop, ",AnimationOff", false, true);
    return;
  }
  if (flags.all || (!flags.prior && !flags.next)) {
    // Up is dimmed when it has no target or would only repeat Prev or Next. The target "None"
    // keeps the active look but gets no link.
    const bool dimmed = up.empty() || SameText(up, prev) || SameText(up, next);
    SendButton(OnSendUpButton, "Up", dimmed, up, {}, false, !SameText(up, "None"));
  }
  if (flags.prior) SendButton(OnSendPrevButton, "Prev", prev.empty(), prev, {}, true, true);
  if (flags.next) SendButton(OnSendNextButton, "Next", next.empty(), next, {}, true, true);
}

// Dimmed buttons, and active ones with linkWhenActive false, keep their
// look but get no link: a button that leads nowhere should not look like
// it leads somewhere.
void TWebAnimatedApp::SendButton(TWebSendHREF& event, std::string_view key, bool dimmed,
                                 std::string target, std::string_view linkSuffix, bool nbspFirst,
                                 bool linkWhenActive) {
  TWebAppOutput& output = *WebOutput();
  // The dimmed look has its own default: "Next" when active, "Next.Dimmed" when not.
  const std::string specKey = std::string(key) + (dimmed ? std::string(kDimmed) : std::string());
  TButtonSpec spec = ParseButtonSpec(AppDefault(specKey));
  event(this, spec.image, spec.attributes, spec.phrase, target, dimmed);
  // The blanks go out only if an image or phrase follows, so a button without content leaves no
  // gap.
  if (nbspFirst && (!spec.image.empty() || !spec.phrase.empty())) output.SendNbsp(2);
  if (!dimmed && linkWhenActive) {
    // The link is written as a macro: target "Page7" with the stop suffix gives
    // "%=ACTION|Page7,AnimationOff=%".
    output.SendImageLink(spec.image, spec.attributes,
                         "%=ACTION|" + target + std::string(linkSuffix) + "=%", spec.phrase);
    return;
  }
  output.SendImage(spec.image, spec.attributes);
  output.Send(spec.phrase);
}

}  // namespace tralvo
