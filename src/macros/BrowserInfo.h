// TkwBrowserInfo: which browser sent the current request. The request
// reader executes it on every request with the request's user-agent text;
// the component parses the text (UserAgentParse.h) and, in the request that
// starts a session, looks up the browser's capabilities in a capabilities
// file in the browscap.ini layout (BrowserCapabilities.h). The fifteen
// capability flags then travel with the surfer's session as this action's
// saved state, so later requests need not read the file again; a changed
// file affects new sessions.
//
// The capabilities file is the IniFileName, else the hub value
// kwBrowserInfo.IniFileName. It is read once, indexed, and read again
// only after a Refresh, a new IniFileName or a change of the file on disk.
//
// The application object asks it for the user-agent hash that a session
// keeps (a surfer who switches browsers is noticed), whether an anchor may
// stay inside a link's query string, and whether an Expires header needs a
// no-cache pragma beside it; see AppBrowser.cpp.
//
// Main thread only, one request at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "components/weblink.h"
#include "core/WebList.h"
#include "macros/BrowserCapabilities.h"
#include "macros/UserAgentParse.h"

namespace tralvo {

class TWebOutputApp;

// The capability flags in the order of their saved state (the first is the
// most significant bit).
enum class TBrowserFlag {
  ActiveXControls,
  AK,
  AOL,
  BackgroundSounds,
  Beta,
  CDF,
  Cookies,
  Crawler,
  Frames,
  JavaApplets,
  JavaScript,
  SK,
  Tables,
  VBScript,
  Win16
};
inline constexpr int kBrowserFlagCount = 15;
// The capability names of the flags, in flag order.
const std::array<std::string_view, kBrowserFlagCount>& BrowserFlagNames();

// The hash a session keeps of its surfer's browser: lookup2 over the text
// as it is, upper-case hexadecimal of at least four digits.
std::string UserAgentHashOf(std::string_view userAgent);
// The flags as a saved-state prefix: hexadecimal without leading zeros
// ("" when all are off), then "|".
std::string FlagStateText(const std::array<bool, kBrowserFlagCount>& flags);
// The flags of a saved-state prefix (the text before the first "|", or
// all of it): hexadecimal up to the first non-hexadecimal character, the
// low fifteen bits of a longer number being those after the fifteenth
// significant one.
std::array<bool, kBrowserFlagCount> FlagsOfStateText(std::string_view text);

class TkwBrowserInfo : public TWebAction {
 public:
  static constexpr std::string_view kNoFileSection = "(File Does Not Exist)";

  explicit TkwBrowserInfo(TComponent* owner);
  ~TkwBrowserInfo() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Section names of the capabilities file, sorted; filled on first use.
  TWebStoreList* Browsers() const;
  // name=value lines of the capabilities found for the current user agent
  // (kept until the saved state is taken).
  TWebStoreList* Capabilities() const { return capabilities_.get(); }

  const std::string& UserAgent() const { return userAgent_; }
  // Stores the text and runs the update step (parse and, when a session
  // starts, the capability lookup).
  void SetUserAgent(const std::string& userAgent);
  std::string UserAgentHash() const { return UserAgentHashOf(userAgent_); }

  // Fills the parse results from UserAgent.
  void ParseUserAgent();
  const std::string& Make() const { return fields_.make; }
  void SetMake(const std::string& value) { fields_.make = value; }
  const std::string& Model() const { return fields_.model; }
  void SetModel(const std::string& value) { fields_.model = value; }
  const std::string& Major() const { return fields_.major; }
  void SetMajor(const std::string& value) { fields_.major = value; }
  const std::string& Minor() const { return fields_.minor; }
  void SetMinor(const std::string& value) { fields_.minor = value; }
  const std::string& Language() const { return fields_.language; }
  void SetLanguage(const std::string& value) { fields_.language = value; }
  const std::string& OS() const { return fields_.os; }
  void SetOS(const std::string& value) { fields_.os = value; }
  const std::string& Proxy() const { return fields_.proxy; }
  void SetProxy(const std::string& value) { fields_.proxy = value; }
  const std::string& MozMajor() const { return fields_.mozMajor; }
  void SetMozMajor(const std::string& value) { fields_.mozMajor = value; }
  const std::string& MozMinor() const { return fields_.mozMinor; }
  void SetMozMinor(const std::string& value) { fields_.mozMinor = value; }

  // Netscape 3 took an anchor inside the query string for part of it.
  bool AnchorInQueryString() const { return !(fields_.make == "Mozilla" && fields_.major == "3"); }
  // Internet Explorer after version 4 caches an expired page without it.
  bool ExpireWithPragmaNocache() const { return fields_.make == "MSIE" && fields_.major != "4"; }
  // Make + Major; Make + "Major.Minor"; "MozMajor.MozMinor".
  std::string ShortName() const { return fields_.make + fields_.major; }
  std::string ShortName2() const;
  std::string MozLevel() const;

  // The capabilities file: the stored name when that file exists, else the
  // hub value kwBrowserInfo.IniFileName. (The published IniFileName is the
  // stored name.)
  std::string IniFileName() const;
  // Takes the name, drops what was read and brings the component up to
  // date again.
  void SetIniFileName(const std::string& fileName);
  // The section that applies to UserAgent: the exact one, the first
  // fitting pattern in sorted order, the default section, or "";
  // "(File Does Not Exist)" without a capabilities file.
  std::string IniSection() const;
  // Writing has no effect.
  void SetIniSection(const std::string&) {}

  // Capabilities values "Browser", "Version" and "Platform".
  std::string Browser() const { return capabilities_->ValueOf("Browser"); }
  std::string VersionString() const { return capabilities_->ValueOf("Version"); }
  std::string Platform() const { return capabilities_->ValueOf("Platform"); }

  // Keep the flags in the surfer's session (default on).
  bool DoSaveState() const { return doSaveState_; }
  void SetDoSaveState(bool on) { doSaveState_ = on; }

  // A flag; a saved state waiting to be applied is settled first.
  bool Flag(TBrowserFlag flag) const;
  void SetFlag(TBrowserFlag flag, bool on) { flags_[static_cast<int>(flag)] = on; }
  bool Cookies() const { return Flag(TBrowserFlag::Cookies); }
  bool Frames() const { return Flag(TBrowserFlag::Frames); }
  bool Tables() const { return Flag(TBrowserFlag::Tables); }
  bool JavaScript() const { return Flag(TBrowserFlag::JavaScript); }
  bool Crawler() const { return Flag(TBrowserFlag::Crawler); }

  // With DoSaveState: the flags ("4001|" for ActiveXControls and Win16)
  // before the inherited state, once the capabilities file has been read
  // or a saved state has set them (a process that has not read the file
  // yet keeps a returning surfer's flags); Capabilities is emptied
  // afterwards.
  std::string GetState() const override;
  // With DoSaveState: flags from the text before the first "|", the rest
  // to the inherited SetState.
  void SetState(const std::string& state) override;

  // Once the request's session is chosen: in a request that starts a
  // session the capabilities of this request win over a saved state handed
  // in (the lookup runs now when it has not yet), otherwise a waiting saved
  // state is applied.
  void SettleSessionState(bool newSession);
  // Runs the execution again when the request reader holds another user
  // agent than the one parsed: a reader that was not brought up to date
  // for this request has not run it.
  void FollowRequest();

  // The inherited update; the parse always (it needs nothing); the
  // capability lookup when the request starts a session or the component
  // serves no application. The result is the inherited update's.
  bool DoUpdate() override;
  // Reads the capabilities file again: Browsers is emptied and the
  // inherited refresh runs as for a request that starts a session. A busy
  // configuration file counts as success.
  bool Refresh() override;

 protected:
  // The inherited execution; then UserAgent := the request's user agent
  // when there is an application object with a request reader.
  void DoExecute() override;

 private:
  template <int I>
  bool FlagAt() const {
    return Flag(static_cast<TBrowserFlag>(I));
  }
  template <int I>
  void SetFlagAt(bool on) {
    SetFlag(static_cast<TBrowserFlag>(I), on);
  }
  template <int... I>
  static void PublishFlags(ClassBuilder<TkwBrowserInfo>& builder, std::integer_sequence<int, I...>);

  bool RequestStartsSession() const;
  void LookupCapabilities();
  void SetFlagsFromCapabilities();
  // The indexed capabilities file, read when needed; nullptr when there is
  // no such file.
  const TBrowserCapabilitiesFile* CapabilitiesFile() const;
  void DropFile() const;

  std::string userAgent_;
  TUserAgentFields fields_;
  // The last parse: every request parses its user agent, mostly the last one's.
  std::string parsedAgent_;
  TUserAgentFields parsedFields_;
  bool parsed_ = false;
  std::array<bool, kBrowserFlagCount> flags_{};
  bool doSaveState_ = true;
  // The flags hold a lookup's or a saved state's values.
  bool flagsKnown_ = false;
  bool lookedUpThisRequest_ = false;
  bool refreshing_ = false;

  std::unique_ptr<TWebStoreList> browsers_;
  std::unique_ptr<TWebStoreList> capabilities_;
  mutable std::optional<TBrowserCapabilitiesFile> file_;
  mutable std::string filePath_;
  mutable std::filesystem::file_time_type fileTime_{};
  mutable uintmax_t fileSize_ = 0;
};

// The browser information the application object's request reader runs,
// else the first one among the application's siblings; nullptr when none.
TkwBrowserInfo* BrowserInfoOf(const TWebOutputApp& app);

// Registers TkwBrowserInfo with ComponentClasses(); safe to call again.
void RegisterBrowserInfoClass();

}  // namespace tralvo
