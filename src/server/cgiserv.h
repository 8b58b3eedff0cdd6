// The request reader: everything known about the page request being
// served. The runner describes each request as a text of sections
// (docs/formats/request-description.md); the reader splits it into lists,
// sorts the posted values into plain fields, text areas, database fields
// and memos, and answers typed questions about the request. One reader per
// process, named WebServer; main thread only, one request at a time.
//
//   TWebServerBase    display of the raw input, browser-information link,
//                     executable-path cache
//   TWebCGIWINServer  the request lists, the parser and the sorting
//   TWebISAPIServer   IIS detection and its authentication fields
//   TWebServerCustom  port lists, web date format, server-name override,
//                     typed CGI and System values
//   TWebServer        (webserv.h) publishes them; the class that is made
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/qkaction.h"
#include "base/webinifl.h"
#include "core/WebList.h"
#include "core/webilist.h"
#include "server/TWebListCollection.h"
#include "server/TWebTextDisplay.h"
#include "server/cgivars.h"

namespace tralvo {

class TWebServerBase : public TWebIniLink {
 public:
  explicit TWebServerBase(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Where the raw request text is shown while ShowInput is on.
  TWebTextDisplay* InputMemo() const { return inputMemo_.get(); }
  void SetInputMemo(TWebTextDisplay* display) { inputMemo_ = display; }
  bool ShowInput() const { return showInput_; }
  void SetShowInput(bool show) { showInput_ = show; }
  // The browser-information component, executed on every update.
  TqkAction* WebBrowserInfo() const { return browserInfo_.get(); }
  void SetWebBrowserInfo(TqkAction* browserInfo) { browserInfo_ = browserInfo; }

 protected:
  // Clears the executable-path cache, runs the base step, links the display
  // and the browser information found among the owner's components when
  // they are not linked, and executes the browser information.
  bool DoUpdate() override;
  // An insert among the owner's components may bring a display.
  void Notification(TComponent* component, Operation operation) override;
  // Shows text on the display when ShowInput is on and one is linked;
  // secret values are masked first.
  void ShowOnDisplay(std::string_view text) const;

  mutable std::optional<std::string> executablePath_;  // cleared on every update

 private:
  ComponentRef<TWebTextDisplay> inputMemo_;
  ComponentRef<TqkAction> browserInfo_;
  bool showInput_ = false;
  // The owner had no display when last looked at, and none came since: the
  // look is not repeated on every update.
  bool noDisplayAtLastLook_ = false;
};

class TWebCGIWINServer : public TWebServerBase {
 public:
  // Request files larger than this read as an empty request.
  static constexpr size_t kMaxRequestBytes = 64u << 20;
  // The hub key naming the directory the runner writes long posted values to.
  static constexpr std::string_view kExternalsDirKey = "ExternalsDir";

  explicit TWebCGIWINServer(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Settings.
  bool AdjustForMacros() const { return adjustForMacros_; }
  void SetAdjustForMacros(bool on) { adjustForMacros_ = on; }
  bool DetectTextAreas() const { return detectTextAreas_; }
  void SetDetectTextAreas(bool on) { detectTextAreas_ = on; }
  const std::string& ExcludeNameStem() const { return excludeNameStem_; }
  void SetExcludeNameStem(std::string stem) { excludeNameStem_ = std::move(stem); }
  bool InitExternals() const { return initExternals_; }
  void SetInitExternals(bool on) { initExternals_ = on; }

  // The request lists, owned by the reader.
  TWebIniList* CgiValues() const { return &cgiValues_; }
  TWebIniList* SystemValues() const { return &systemValues_; }
  TWebIniList* FormLiterals() const { return &formLiterals_; }
  TWebIniList* ExternalValues() const { return &externalValues_; }
  TWebIniList* ExtraHeaders() const { return &extraHeaders_; }
  TWebIniList* AcceptValues() const { return &acceptValues_; }
  TWebIniList* FormFiles() const { return &formFiles_; }
  TWebIniList* dbFields() const { return &dbFields_; }
  TWebList* Cookies() const { return &cookies_; }
  TWebListCollection* dbMemos() const { return &dbMemos_; }
  TWebListCollection* TextAreas() const { return &textAreas_; }

  // Replaces the lists of the sections from a request description (an
  // empty text empties them) and empties dbFields. Cookies, TextAreas and
  // dbMemos are rebuilt on execution. Never raises for any text.
  void ReadRequestText(std::string_view text);
  // The lists written back as one text of ten blocks, for display; secret
  // values are masked.
  std::string ComposeInputText() const;

  // The directories whose files "Form External" may name: the temporary
  // directory and the hub value ExternalsDir when set.
  std::vector<std::string> ExternalDirectories() const;

 protected:
  // Reads the request from the input name: nothing for a pipe or mailslot
  // name (the text came with the message), else the file, else the hub's
  // InputSample file, else an empty request.
  bool DoUpdate() override;
  // Sorts the posted values (InitExternals), fires OnExecute, then drops
  // the fields that begin with ExcludeNameStem.
  void DoExecute() override;
  // Runs after every new request text (the layers above derive their state).
  virtual void RequestTextChanged() {}
  // A value of the hub configuration; empty without hub information.
  static std::string HubValue(std::string_view name);

 private:
  void SortPostedValues();

  mutable TWebIniList cgiValues_;
  mutable TWebIniList systemValues_;
  mutable TWebIniList formLiterals_;
  mutable TWebIniList externalValues_;
  mutable TWebIniList extraHeaders_;
  mutable TWebIniList acceptValues_;
  mutable TWebIniList formFiles_;
  mutable TWebIniList dbFields_;
  mutable TWebList cookies_;
  mutable TWebListCollection dbMemos_;
  mutable TWebListCollection textAreas_;
  bool adjustForMacros_ = true;
  bool detectTextAreas_ = false;
  std::string excludeNameStem_ = "_";
  bool initExternals_ = true;
  // Sorting moves values out of the form literals, so a second execution
  // of the same request text must not sort again (it would lose them).
  bool postedValuesSorted_ = false;
};

class TWebISAPIServer : public TWebCGIWINServer {
 public:
  using TWebCGIWINServer::TWebCGIWINServer;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // True when "Server Software" contains "Microsoft-IIS".
  bool IisMode() const { return iisMode_; }
  // Set by the last read of CGIAuthenticatedPassword under Basic authentication.
  bool BasicAuth() const { return basicAuth_; }

  std::string CGIAuthenticatedUsername() const;
  // The password. Never log or show it: the published property and the
  // composed input text show a mask instead.
  std::string CGIAuthenticatedPassword() const;
  std::string CGIAuthenticationMethod() const;
  std::string CGIAuthenticationRealm() const;

 protected:
  bool DoUpdate() override;
  void RequestTextChanged() override;

 private:
  void DetectServerSoftware();

  bool iisMode_ = false;
  uint64_t iisModeVersion_ = 0;  // of the CGI lines iisMode_ was read from
  mutable bool basicAuth_ = false;
};

// How the application's response output writes the scheme of the referer:
// true for upper case ("HTTPUpper"), nullopt when there is no application
// object or no response output. The application layer installs it.
using THttpUpperSource = std::function<std::optional<bool>()>;
void SetHttpUpperSource(THttpUpperSource source);

class TWebServerCustom : public TWebISAPIServer {
 public:
  static constexpr std::string_view kDefaultWebDateFormat = "ddd dd mmm yyyy hh:mm:ss \"GMT\"";
  // The largest "GMT Offset" (seconds either way) that is taken as given.
  static constexpr long kMaxGmtOffsetSeconds = 86400;

  using TWebISAPIServer::TWebISAPIServer;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Comma-separated port lists meaning plain HTTP and HTTPS.
  const std::string& HTTP() const { return httpPorts_; }
  void SetHTTP(std::string ports) { httpPorts_ = std::move(ports); }
  const std::string& HTTPS() const { return httpsPorts_; }
  void SetHTTPS(std::string ports) { httpsPorts_ = std::move(ports); }
  const std::string& WebDateFormat() const { return webDateFormat_; }
  void SetWebDateFormat(std::string format) { webDateFormat_ = std::move(format); }

  // The value of CGI key `key` with its fallbacks.
  std::string GetCgiValue(TCgiKey key) const;
  // By index; an index outside the table gives an empty text.
  std::string GetCgiValue(int index) const;
  // Empty for an absent reader.
  static std::string GetCgiValue(const TWebServerCustom* server, TCgiKey key);
  // The value of System key `key`; the GMT offset as its seconds in
  // decimal, normalised (see SystemGMToffsetSeconds).
  std::string GetSystemValue(TSystemKey key) const;
  std::string GetSystemValue(int index) const;

  std::string CGIVersion() const { return GetCgiValue(TCgiKey::Version); }
  std::string CGIRequestMethod() const { return GetCgiValue(TCgiKey::RequestMethod); }
  std::string CGIExecutablePath() const { return GetCgiValue(TCgiKey::ExecutablePath); }
  // The same text without a copy; valid until the reader's next update.
  const std::string& ExecutablePathText() const;
  std::string CGIServerSoftware() const { return GetCgiValue(TCgiKey::ServerSoftware); }
  std::string CGIServerAdmin() const { return GetCgiValue(TCgiKey::ServerAdmin); }
  std::string CGIReferer() const { return GetCgiValue(TCgiKey::Referer); }
  // 0 when the text is not a number.
  int CGIContentLength() const;
  std::string CGILogicalPath() const { return GetCgiValue(TCgiKey::LogicalPath); }
  std::string CGIPhysicalPath() const { return GetCgiValue(TCgiKey::PhysicalPath); }
  std::string CGIQueryString() const { return GetCgiValue(TCgiKey::QueryString); }
  std::string CGIContentType() const { return GetCgiValue(TCgiKey::ContentType); }
  // The override when set, else the key.
  std::string CGIServerName() const { return GetCgiValue(TCgiKey::ServerName); }
  void SetCGIServerName(std::string name) { serverNameOverride_ = std::move(name); }
  std::string CGIServerPort() const { return GetCgiValue(TCgiKey::ServerPort); }
  std::string CGIFrom() const { return GetCgiValue(TCgiKey::From); }
  std::string CGIRemoteHost() const { return GetCgiValue(TCgiKey::RemoteHost); }
  std::string CGIRemoteAddress() const { return GetCgiValue(TCgiKey::RemoteAddress); }
  std::string CGIRequestProtocol() const { return GetCgiValue(TCgiKey::RequestProtocol); }
  std::string CGIUserAgent() const { return GetCgiValue(TCgiKey::UserAgent); }

  std::string SystemOutputFile() const { return GetSystemValue(TSystemKey::OutputFile); }
  std::string SystemContentFile() const { return GetSystemValue(TSystemKey::ContentFile); }
  std::string SystemDebugMode() const { return GetSystemValue(TSystemKey::DebugMode); }
  // Seconds to add to GMT to reach the runner's local time. A missing,
  // non-numeric or implausible value (beyond a day either way) gives the
  // offset of this process's own time zone.
  long SystemGMToffsetSeconds() const;
  // The same in days (a signed fraction): local time minus this is GMT.
  double SystemGMToffset() const { return static_cast<double>(SystemGMToffsetSeconds()) / 86400.0; }

  // The current local time in the web date format without its "GMT", and
  // with it; both trimmed. The *At forms take the moment to format.
  std::string Time() const;
  std::string WebTime() const;
  std::string TimeAt(std::time_t moment) const;
  std::string WebTimeAt(std::time_t moment) const;
  // Scheme and host of the application's own URL.
  std::string CgiAddress() const;
  // The extra header "Connection" is "keep-alive" (ignoring case).
  bool KeepAlive() const;

  // When updated: text + " " + request method + " " + remote address.
  void SetStatus(std::string_view text);

 private:
  std::string Referer() const;
  std::string httpPorts_ = "80";
  std::string httpsPorts_ = "443";
  std::string webDateFormat_{kDefaultWebDateFormat};
  std::string serverNameOverride_;
};

// True when `item` is one of the comma-separated items of `list` (each
// compared whole, blanks around items ignored).
bool IsListedPort(std::string_view list, std::string_view item);

}  // namespace tralvo
