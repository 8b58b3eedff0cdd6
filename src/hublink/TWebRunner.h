// The runner layer of the link classes: the fields of the request message
// being served, the runner numbers taken from the runner settings block when
// the component is made, and the plain message page built from the request.
// The call statistics (apistat.h) and the runner commands (apibuilt.h) build
// on it; the command line fills the fields from each request message.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/webinifl.h"

namespace tralvo {

class TWebRunner : public TWebIniLink {
 public:
  // The longest connect id a request may carry.
  static constexpr size_t kMaxConnectIdLength = 255;

  // ConnectId starts as the creating thread's id; TimeoutMs and Options are
  // read from the runner settings block (their fallbacks when it is absent).
  explicit TWebRunner(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // The fields of the request message. The connect id is cut to 255
  // characters.
  const std::string& ConnectId() const { return connectId_; }
  void SetConnectId(std::string_view connectId);
  const std::string& ScriptUrl() const { return scriptUrl_; }
  void SetScriptUrl(std::string url) { scriptUrl_ = std::move(url); }
  const std::string& InputName() const { return inputName_; }
  void SetInputName(std::string name) { inputName_ = std::move(name); }
  const std::string& OutputName() const { return outputName_; }
  void SetOutputName(std::string name) { outputName_ = std::move(name); }

  // The parts of the query text (AppID, page id, session, command) and the
  // normalised query text joined by ":". The request's command is called
  // RequestCommand here so that it never reaches the component's own
  // Command, which calls published methods.
  const std::string& AppId() const { return appId_; }
  void SetAppId(std::string appId) { appId_ = std::move(appId); }
  // The part after "." of the AppID field.
  const std::string& AppHandle() const { return appHandle_; }
  void SetAppHandle(std::string handle) { appHandle_ = std::move(handle); }
  const std::string& PageId() const { return pageId_; }
  void SetPageId(std::string pageId) { pageId_ = std::move(pageId); }
  const std::string& SessionText() const { return sessionText_; }
  void SetSessionText(std::string text) { sessionText_ = std::move(text); }
  const std::string& RequestCommand() const { return requestCommand_; }
  void SetRequestCommand(std::string command) { requestCommand_ = std::move(command); }
  bool NewSession() const { return newSession_; }
  void SetNewSession(bool on) { newSession_ = on; }
  bool HiddenHandle() const { return hiddenHandle_; }
  void SetHiddenHandle(bool on) { hiddenHandle_ = on; }
  const std::string& QueryString() const { return queryString_; }
  void SetQueryString(std::string text) { queryString_ = std::move(text); }

  // The message being processed, and the request's outcome.
  const std::string& CurrentMessage() const { return currentMessage_; }
  void SetCurrentMessage(std::string message) { currentMessage_ = std::move(message); }
  bool PageNotServed() const { return pageNotServed_; }
  void SetPageNotServed(bool on) { pageNotServed_ = on; }
  bool FirstCallDone() const { return firstCallDone_; }
  void SetFirstCallDone(bool on) { firstCallDone_ = on; }

  // The request time-out in milliseconds and the runner options, as the
  // runner settings block gave them when this component was made.
  uint32_t TimeoutMs() const { return timeoutMs_; }
  int Options() const { return options_; }

  // The title of the message page; empty for the runner layer.
  virtual std::string PageTitle() const { return {}; }
  // A whole HTML page around `message`; a mode containing "loop" makes it
  // reload itself from ScriptUrl + "?" + QueryString.
  std::string RunnerMessagePage(std::string_view message, std::string_view mode) const;
  // The file-name part of ScriptUrl ("/cgi-bin/tralvo.exe" -> "tralvo.exe").
  std::string ScriptFileName() const;

 private:
  std::string connectId_;
  std::string scriptUrl_;
  std::string inputName_;
  std::string outputName_;
  std::string appId_;
  std::string appHandle_;
  std::string pageId_;
  std::string sessionText_;
  std::string requestCommand_;
  bool newSession_ = false;
  bool hiddenHandle_ = false;
  std::string queryString_;
  std::string currentMessage_;
  bool pageNotServed_ = false;
  bool firstCallDone_ = false;
  uint32_t timeoutMs_;
  int options_;
};

}  // namespace tralvo
