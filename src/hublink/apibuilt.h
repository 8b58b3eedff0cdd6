// The runner built-ins of a link component: the runner commands that the
// hub can send to the link (debug, bounce and prefix switches, a query for
// the statistics, a reset, and four named lists), the lists and switches
// they set, the status message with its once-per-interval limit, and the
// listener that the link runs.
//
// Runner command message (first line, then CR LF and a body):
//   <tag>|<word>|<argument>
// The line is upper-cased first; a tag beginning with "MAIL" marks a
// request, not a command; a word with a leading "/" switches off.
//
// Main thread only, except SendStatus (the worker calls it too) and
// BounceIndex / BounceCount (atomic).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/WebList.h"
#include "hublink/TMailBoxListenerThread.h"
#include "hublink/apistat.h"

namespace tralvo {

// The runner's built-in words, in order; DefaultsList names the page under
// which a runner answers each.
enum class tWebRunnerCommands {
  isaReset,
  isaStatus,
  isaLists,
  isaEcho,
  isaBrand,
  isaExpand,
  isaBounce,
  isaRoute,
  isaBrandDir,
  isaSessionsDir,
};
inline constexpr int kRunnerWordCount = 10;

template <>
const EnumInfo& EnumInfoOf<tWebRunnerCommands>();

class TWebRunnerBuiltIns : public TWebRunnerCallStatistics {
 public:
  // DefaultsList starts as Brand=brand, Expand=expand, Bounce=bounce; the
  // other lists start empty; StartStamp is the reset time of creation.
  explicit TWebRunnerBuiltIns(TComponent* owner);
  ~TWebRunnerBuiltIns() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Releases a listener that is still there (the link layer stops its
  // listener before this, with the goodbye it owes the hub).
  void BeforeDestruction() override;

  // True when `message` was a runner command and has been carried out;
  // false without a listener, for a request (tag "MAIL...") and for any
  // other word.
  bool RunnerCommand(std::string_view message);

  // Sends the status message to `target` (empty: the default admin mailslot)
  // with "QUERYINFO", the statistics report and the bounce switch. Nothing
  // goes out within the idle interval after the last status message; true
  // when the message was written.
  bool QueryReply(std::string_view target);

  // The status message: "CMD|" + program tag + "|" + window handle + "|" +
  // StatusAppId + "|" + summary + CR LF + extra, to `target` or (empty) the
  // hub. At most one per idle interval: within it nothing is sent and the
  // result is false; otherwise true when the message was written. Any thread.
  bool SendStatus(std::string_view target, std::string_view extra);
  std::string StatusMessage(std::string_view extra) const;
  // When the next status message may go out (tick count).
  uint32_t NextStatusTime() const;
  // The AppID the status message names; the application link gives the
  // application object's.
  virtual std::string StatusAppId() const { return {}; }
  // The program file's name without extension, upper case.
  static const std::string& ProgramTag();
  // The window handle of the application: the process id.
  static std::string WindowHandleText();

  // The lists (owned, published, not stored). Assigning copies the lines.
  TWebList* BouncerList() const { return bouncerList_.get(); }
  void SetBouncerList(TWebList* list);
  TWebList* ExpanderList() const { return expanderList_.get(); }
  void SetExpanderList(TWebList* list);
  TWebList* RedirectorList() const { return redirectorList_.get(); }
  void SetRedirectorList(TWebList* list);
  TWebList* DefaultsList() const { return defaultsList_.get(); }
  void SetDefaultsList(TWebList* list);

  bool BounceFlag() const { return bounceFlag_; }
  void SetBounceFlag(bool on) { bounceFlag_ = on; }
  bool PrefixFlag() const { return prefixFlag_; }
  void SetPrefixFlag(bool on) { prefixFlag_ = on; }
  // -1 until a runner picks a bouncer; a new BouncerList sets it back.
  int BounceIndex() const { return bounceIndex_.load(); }
  void SetBounceIndex(int index) { bounceIndex_.exchange(index); }
  // The number of lines of BouncerList.
  int BounceCount() const { return bounceCount_.load(); }
  const std::string& StartStamp() const { return startStamp_; }

  // The name under which a runner answers `word`: DefaultsList's value for
  // the word without "isa" ("Brand" -> "brand"); without one (or with an
  // empty one) a random name made once for this component; always empty
  // for isaBrandDir.
  std::string BuiltInWordName(tWebRunnerCommands word) const;

  // The link's listener, owned here.
  TMailBoxListenerThread* Listener() const { return listener_.get(); }
  void SetListener(std::unique_ptr<TMailBoxListenerThread> listener);
  std::unique_ptr<TMailBoxListenerThread> TakeListener() { return std::move(listener_); }

  // "MAIL" + the sender tag of the last request; empty before the first.
  const std::string& MailTag() const { return mailTag_; }
  void SetMailTag(std::string tag) { mailTag_ = std::move(tag); }
  const std::string& RequestBody() const { return requestBody_; }
  void SetRequestBody(std::string body) { requestBody_ = std::move(body); }

 private:
  void AssignBouncerLines(const TStringList& lines);

  std::unique_ptr<TWebList> bouncerList_;
  std::unique_ptr<TWebList> expanderList_;
  std::unique_ptr<TWebList> redirectorList_;
  std::unique_ptr<TWebList> defaultsList_;
  bool bounceFlag_ = false;
  bool prefixFlag_ = false;
  std::atomic<int> bounceIndex_{-1};
  std::atomic<int> bounceCount_{0};
  std::string startStamp_;
  std::array<std::string, kRunnerWordCount> randomWordNames_;
  std::unique_ptr<TMailBoxListenerThread> listener_;
  std::string mailTag_;
  std::string requestBody_;
  bool statusSent_ = false;  // guarded by the statistics lock
  uint32_t lastStatusTime_ = 0;
};

}  // namespace tralvo
