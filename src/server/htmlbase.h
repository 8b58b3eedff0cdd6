// The response output, first layers:
//   TWebBasicOutput  the buffer, the header list, the status line and the
//                    standard header block, Open and Close with the header
//                    assembly and the delivery, the writing vocabulary and
//                    the whole responses (redirects, file, challenge)
//   TWebListOutput   ListAsMemo: lists written as flowing paragraphs
// The chain goes on in htmlcore.h (TWebOutput, TWebPropertyOutput) and
// htmlsend.h (TWebAppOutput, the class that is made). Response layout:
// docs/formats/response.md.
//
// One response is open at a time; main thread (the thread serving
// requests). Every write opens the response first when it is closed.
// Values that reach a header line (URLs, content types, realms, status
// texts) lose their CR and LF first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/Event.h"
#include "base/Value.h"
#include "base/webinifl.h"
#include "core/WebList.h"
#include "server/TWebOutputStream.h"
#include "server/cgiserv.h"

namespace tralvo {

class ConsoleCapture;

enum class TWebPrologue { proSkip, proHTML, proText, proVRML, proWebSiteSSI, proGIF, proCustom };
enum class TWebCrLfMode { HtmlCrLf, HtmlBr, HtmlBrCrLf, HtmlNone };

template <>
const EnumInfo& EnumInfoOf<TWebPrologue>();
template <>
const EnumInfo& EnumInfoOf<TWebCrLfMode>();

class TWebBasicOutput : public TWebCommand {
 public:
  explicit TWebBasicOutput(TComponent* owner);
  ~TWebBasicOutput() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // True while a response is open; true opens, false closes.
  bool Active() const { return active_; }
  void SetActive(bool active);
  // While on, text written to std::cout during a response goes into it.
  bool ConsoleOutput() const { return consoleOutput_; }
  void SetConsoleOutput(bool on) { consoleOutput_ = on; }
  // Not empty: Prologue becomes proCustom; empty: proHTML.
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string contentType);
  uint8_t HTTPmaj() const { return httpMajor_; }
  void SetHTTPmaj(uint8_t major) { httpMajor_ = major; }
  uint8_t HTTPmin() const { return httpMinor_; }
  void SetHTTPmin(uint8_t minor) { httpMinor_ = minor; }
  bool HTTPUpper() const { return httpUpper_; }
  void SetHTTPUpper(bool on) { httpUpper_ = on; }
  bool HTTPColon() const { return httpColon_; }
  void SetHTTPColon(bool on) { httpColon_ = on; }
  bool KeepAlive() const { return keepAlive_; }
  void SetKeepAlive(bool on) { keepAlive_ = on; }
  bool KeepCookiesOnBounce() const { return keepCookiesOnBounce_; }
  void SetKeepCookiesOnBounce(bool on) { keepCookiesOnBounce_ = on; }
  TWebCrLfMode CrLfMode() const { return crLfMode_; }
  void SetCrLfMode(TWebCrLfMode mode) { crLfMode_ = mode; }
  TWebPrologue Prologue() const { return prologue_; }
  void SetPrologue(TWebPrologue prologue) { prologue_ = prologue; }
  bool UseHTTPHeader() const { return useHTTPHeader_; }
  void SetUseHTTPHeader(bool on) { useHTTPHeader_ = on; }

  // The file or mailslot that receives the response: the stored name; when
  // empty the hub value OutputSample; when still empty a fresh, unguessable
  // temporary file "tmp<number>.htm". The first name found is stored.
  std::string OutputFile();
  // Closes a buffer that holds text first; clears Closed.
  void SetOutputFile(std::string fileName);
  const std::string& StoredOutputFile() const { return outputFile_; }

  // The header lines of the response. Lines added while no response is
  // open are kept and follow the standard header block of the next one.
  TWebList* Headers() const { return headers_.get(); }

  // Where request facts come from; found among the owner's components.
  TWebServerCustom* WebServer() const { return webServer_.get(); }
  void SetWebServer(TWebServerCustom* server) { webServer_ = server; }

  // The mailslot that hears "." once an output file is complete (set per
  // request by the command line).
  const std::string& NotifyName() const { return notifyName_; }
  void SetNotifyName(std::string name) { notifyName_ = std::move(name); }

  // State of the last response.
  bool Closed() const { return closed_; }  // delivered
  bool Sent() const { return sent_; }      // a complete response was handed over
  void SetSent(bool sent) { sent_ = sent; }
  bool BodyOpen() const { return bodyOpen_; }  // SendHtmlOpen's tags still need closing
  bool HeadersPrepared() const { return headersPrepared_; }
  size_t ContentLength() const { return contentLength_; }
  // A failed send is known here only when the response was sent at once, not
  // when it was handed to the ResponseSender (it logs the failure itself).
  bool DeliveryFailed() const { return deliveryFailed_; }
  uint32_t ElapsedMs() const { return elapsedMs_; }  // of the last response
  // Empty when closed, else the milliseconds since opening + "ms".
  virtual std::string ElapsedText() const;

  // The buffer of the open response (nullptr while closed). The expansion
  // engine swaps in a capture buffer while it expands into a string.
  TWebOutputStream* Buffer() const { return buffer_.get(); }
  std::unique_ptr<TWebOutputStream> SwapBuffer(std::unique_ptr<TWebOutputStream> buffer);

  // Asked for the realm of an authentication challenge (empty: none).
  void SetRealmHook(std::function<std::string()> hook) { realmHook_ = std::move(hook); }

  // (Sender, var Prologue) when a response opens.
  Event<TComponent*, TWebPrologue&> OnOpen;
  // When a response closes, before the header block is added.
  Event<TComponent*> OnClose;
  Event<TComponent*, const std::string&> OnSendError;

  // Opening, closing and delivery. Open throws TWebException "No OutputFile"
  // or "Could not create " + name.
  void Open();
  void Close();
  // Clears HeadersPrepared and empties the buffer.
  void ResetBuffer();

  // ("HTTP" or "http") + "/" + major + "." + minor + (": " or " ").
  std::string StatusLinePrefix() const;
  // The lines of the standard header block for the current settings and
  // request, each ended by CR LF; empty for proSkip.
  std::string StandardHeaderBlock();

  // Writing.
  virtual void SendRaw(std::string_view text);
  // Straight into the buffer, never through the application's write hook.
  void WriteToBuffer(std::string_view text);
  void Send(std::string_view text);
  std::string LineEnd() const;
  void SendLineEnd() { Send(LineEnd()); }
  void SendLine(std::string_view text);
  void SendUnquoted(std::string_view text);
  void SendComment(std::string_view text);
  virtual void SendError(std::string_view text);
  // The level is one character "1" to "6"; another writes a comment and is
  // clamped.
  void SendHeading(char level, std::string_view text);
  void SendHeading(int level, std::string_view text);
  void SendPage(std::string_view spec, std::string_view body);
  void SendHtmlOpen(std::string_view spec);
  void SendHtmlClose();
  void SendList(const TStringList& list, bool asParagraphs);
  void SendListBr(const TStringList& list);
  void SendValues(std::span<const Value> values);
  // Copies a file into the response; count -1 means all.
  void SendFileContents(std::string_view name, int64_t offset, int64_t count);
  // "name,offset,count".
  void SendFileSpec(std::string_view spec);
  // The part before the first "," from offset 0, all of it.
  void SendFileName(std::string_view spec);
  // target = prefix + <SELECT NAME="name"> + an OPTION per line of `list`
  // + </SELECT>. Mode 0 marks the line whose name is `selected`, mode 1 the
  // line whose value is; mode 1 also writes the values.
  static void BuildSelect(TStringList& target, const TWebStoreList& list, int mode,
                          std::string_view selected, std::string_view name,
                          std::string_view prefix);
  void SendNbsp(int count);

  // Whole responses: each opens, replaces what was written, and closes.
  void Redirect(std::string_view url, std::string_view code, std::string_view body,
                std::string_view reason);
  void RedirectTo(std::string_view url);
  void RedirectLocation(std::string_view text);
  void SendFile(std::string_view text);
  void SendUnauthorized();

  // Deletes the output sample file and this installation's own temporary
  // response files "tmp*.htm" in the temporary directory.
  void DeleteTempFiles();

 protected:
  bool DoUpdate() override;

  // Paragraph mode of SendList without being asked (TWebListOutput).
  virtual bool ListsAsParagraphs() const { return false; }
  // Layers above: before the open steps, after them, the closing hooks and
  // after the delivery.
  virtual void BeforeOpen() {}
  virtual void AfterOpen() {}
  virtual void RunClosingHooks();
  virtual void AfterClose() {}
  // A redirect URL before the server's address is put in front.
  virtual std::string ExpandUrl(std::string_view url) { return std::string(url); }
  // The hub value of that name; empty without hub information.
  static std::string HubValue(std::string_view name);
  // The response text of the last close, until the next open.
  const std::string& LastResponse() const;

 private:
  void EnsureOpen();
  void PrepareHeaders();
  std::unique_ptr<TWebOutputStream> NewBuffer(const std::string& target);
  std::string AssembleHeaders();
  // Gives std::cout back when the response captured it.
  void RemoveConsoleCapture();
  bool IsHeadRequest();
  std::string CgiAddress();
  // The linked reader, up to date with its request; nullptr without one.
  TWebServerCustom* Server();
  std::string StatusOrStatusLine(std::string_view statusText) const;
  void ReplaceResponse(const std::string& response);
  // The text of the "Date:" line, made again only when the second or the
  // format changed.
  const std::string& DateText(const TWebServerCustom* server);

  bool active_ = false;
  bool consoleOutput_ = true;
  std::string contentType_;
  uint8_t httpMajor_ = 1;
  uint8_t httpMinor_ = 0;
  bool httpUpper_ = true;
  bool httpColon_ = false;
  bool keepAlive_ = true;
  bool keepCookiesOnBounce_ = true;
  TWebCrLfMode crLfMode_ = TWebCrLfMode::HtmlCrLf;
  TWebPrologue prologue_ = TWebPrologue::proHTML;
  bool useHTTPHeader_ = true;
  std::string outputFile_;
  std::string reservedFreshName_;  // a fresh temporary name made here and not used yet
  std::unique_ptr<TWebList> headers_;
  ComponentRef<TWebServerCustom> webServer_;
  std::string notifyName_;

  std::unique_ptr<TWebOutputStream> buffer_;
  std::unique_ptr<ConsoleCapture> console_;
  uint32_t openTick_ = 0;
  uint32_t elapsedMs_ = 0;
  bool closed_ = false;
  bool headersPrepared_ = false;
  bool bodyOpen_ = false;
  bool sent_ = false;
  bool deliveryFailed_ = false;
  size_t contentLength_ = 0;
  std::function<std::string()> realmHook_;
  // Shared with the sending of the response, which may still go on.
  std::shared_ptr<const std::string> lastResponse_;
  // The room the last response took; a new buffer starts with as much.
  static constexpr size_t kMaxReservedBytes = size_t{256} << 10;
  size_t lastCapacity_ = 0;
  long long dateMoment_ = 0;
  std::string dateFormat_;
  std::string dateText_;
};

class TWebListOutput : public TWebBasicOutput {
 public:
  using TWebBasicOutput::TWebBasicOutput;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  bool ListAsMemo() const { return listAsMemo_; }
  void SetListAsMemo(bool on) { listAsMemo_ = on; }

 protected:
  bool ListsAsParagraphs() const override { return listAsMemo_; }

 private:
  bool listAsMemo_ = false;
};

}  // namespace tralvo
