/*
 * Builds a web response in a buffer and hands it to a file or mailslot when the response closes.
 * Open picks the target, creates or empties the buffer, puts the standard header block into the
 * header list and starts capturing std::cout. Text and numbers end in WriteToBuffer, which opens a
 * response first when none is open; Send and its callers pass through the virtual SendRaw on the
 * way. Close runs the hooks, ends the body, inserts the assembled header lines in front of it and
 * delivers the result. Redirects, the file answer and the challenge go through ReplaceResponse
 * instead, which empties the header list and writes a prepared text without the standard block.
 */
#include "server/htmlbase.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <streambuf>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "hubinfo/WebInfoU.h"
#include "hublink/RetryPause.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "platform/TickCount.h"
#include "server/HtmlText.h"
#include "server/OutputFileName.h"
#include "server/WebDate.h"

namespace tralvo {

template <>
const EnumInfo& EnumInfoOf<TWebPrologue>() {
  // The names stand in the order of the enumerators, so position 1 is proHTML, the number
  // StaticClass gives as the default of Prologue. A new enumerator needs its name at the same
  // place.
  static const EnumInfo info{"proSkip",       "proHTML", "proText",  "proVRML",
                             "proWebSiteSSI", "proGIF",  "proCustom"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TWebCrLfMode>() {
  static const EnumInfo info{"HtmlCrLf", "HtmlBr", "HtmlBrCrLf", "HtmlNone"};
  return info;
}

// Routes std::cout into the open response in portions of up to 127
// characters while it is installed. Kept from one response to the next,
// installed while each is open: a stream buffer is not made per request.
class ConsoleCapture : public std::streambuf {
 public:
  explicit ConsoleCapture(TWebBasicOutput& output) : output_(output) {}
  ~ConsoleCapture() override { Remove(); }

  void Install() {
    // Installing twice would store this buffer as previous_, and Remove could then no longer give
    // std::cout its real one back.
    if (installed_) return;
    setp(portion_, portion_ + sizeof portion_);
    previous_ = std::cout.rdbuf(this);
    installed_ = true;
  }
  // Writes what is pending and gives std::cout its buffer back.
  void Remove() {
    if (!installed_) return;
    // Cleared before Flush, because sending can lead to a Close, whose own Remove must then return
    // at once.
    installed_ = false;
    Flush();
    std::cout.rdbuf(previous_);
  }

 protected:
  // Runs when the portion is full, so on the 128th pending character. Flush resets the put area
  // first, which leaves room for sputc and keeps it from calling back here. For eof nothing is
  // stored, and not_eof still reports success.
  int_type overflow(int_type c) override {
    Flush();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  // std::flush and std::endl arrive here. Without a flush, up to 127 characters wait in the
  // portion and land behind text that was sent directly in the meantime.
  int sync() override {
    Flush();
    return 0;
  }

 private:
  void Flush() {
    const std::string_view text(pbase(), static_cast<size_t>(pptr() - pbase()));
    // The put area is reset before sending, while the view still covers the old characters; they
    // are copied into a string before SendRaw runs. Text printed during the send therefore starts
    // a new portion and cannot alter what is being sent.
    setp(portion_, portion_ + sizeof portion_);
    // Without a buffer the text is dropped, since SendRaw would otherwise open a new response just
    // for leftover console output.
    if (!text.empty() && output_.Buffer() != nullptr) output_.SendRaw(std::string(text));
  }

  TWebBasicOutput& output_;
  std::streambuf* previous_ = nullptr;
  bool installed_ = false;
  char portion_[127];
};

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kFileCopyPiece = 16384;
constexpr int kFileOpenRetries = 15;

// Takes what stands between the first two quotes: say "hi" there gives hi. Text without a quote
// comes back unchanged, and with a single quote the rest after it is taken.
std::string Unquoted(std::string_view text) {
  const size_t first = text.find('"');
  if (first == std::string_view::npos) return std::string(text);
  const size_t second = text.find('"', first + 1);
  return std::string(text.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
}

std::string ContentTypeLine(TWebPrologue prologue, std::string_view contentType) {
  switch (prologue) {
    case TWebPrologue::proHTML:
      return "Content-type: text/html";
    case TWebPrologue::proText:
      return "Content-type: text/plain";
    case TWebPrologue::proVRML:
      return "Content-type: x-world/x-vrml";
    case TWebPrologue::proWebSiteSSI:
      return "Content-type: wwwserver/html-ssi";
    case TWebPrologue::proGIF:
      return "Content-type: image/gif";
    case TWebPrologue::proCustom:
      return "Content-type: " + WithoutLineBreaks(contentType);
    case TWebPrologue::proSkip:
      break;
  }
  return {};
}

}  // namespace

TWebBasicOutput::TWebBasicOutput(TComponent* owner)
    : TWebCommand(owner), headers_(std::make_unique<TWebList>(this, "Headers")) {}

// Defined here because ConsoleCapture is incomplete in the header and unique_ptr needs the whole
// type to delete it. console_ is declared after buffer_ and so is destroyed first: pending console
// text still finds the buffer, and std::cout is given back before this object is gone.
TWebBasicOutput::~TWebBasicOutput() = default;

const ClassInfo& TWebBasicOutput::StaticClass() {
  using C = TWebBasicOutput;
  // The default values repeat the member initializers in the class, for example HTTPmaj 1 and
  // KeepAlive true; change both together. OutputFile is read through StoredOutputFile, because the
  // OutputFile method would make up and store a temporary name as a side effect of being read.
  static const ClassInfo info =
      ClassBuilder<C>("TWebBasicOutput", &TWebCommand::StaticClass())
          .Property("Active", &C::Active, &C::SetActive, {.stored = false})
          .Property("ConsoleOutput", &C::ConsoleOutput, &C::SetConsoleOutput,
                    {.defaultValue = true})
          .Property("ContentType", &C::ContentType, &C::SetContentType,
                    {.defaultValue = std::string()})
          .Property("HTTPmaj", &C::HTTPmaj, &C::SetHTTPmaj, {.defaultValue = int64_t{1}})
          .Property("HTTPmin", &C::HTTPmin, &C::SetHTTPmin, {.defaultValue = int64_t{0}})
          .Property("HTTPUpper", &C::HTTPUpper, &C::SetHTTPUpper, {.defaultValue = true})
          .Property("HTTPColon", &C::HTTPColon, &C::SetHTTPColon, {.defaultValue = false})
          .Property("KeepAlive", &C::KeepAlive, &C::SetKeepAlive, {.defaultValue = true})
          .Property("KeepCookiesOnBounce", &C::KeepCookiesOnBounce, &C::SetKeepCookiesOnBounce,
                    {.defaultValue = true})
          .Property("CrLfMode", &C::CrLfMode, &C::SetCrLfMode, {.defaultValue = int64_t{0}})
          .Property("OutputFile", &C::StoredOutputFile, &C::SetOutputFile, {.stored = false})
          .ReadOnly("Headers", &C::Headers, {.stored = false})
          .Property("Prologue", &C::Prologue, &C::SetPrologue, {.defaultValue = int64_t{1}})
          .Property("UseHTTPHeader", &C::UseHTTPHeader, &C::SetUseHTTPHeader,
                    {.defaultValue = true})
          .Property("WebServer", &C::WebServer, &C::SetWebServer)
          .EventProperty("OnOpen", &C::OnOpen)
          .EventProperty("OnClose", &C::OnClose)
          .EventProperty("OnSendError", &C::OnSendError)
          .Build();
  return info;
}

void TWebBasicOutput::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void TWebBasicOutput::SetContentType(std::string contentType) {
  contentType_ = WithoutLineBreaks(contentType);
  // This overwrites a prologue chosen earlier, so a caller who wants proText or proGIF has to set
  // Prologue after ContentType.
  prologue_ = contentType_.empty() ? TWebPrologue::proHTML : TWebPrologue::proCustom;
}

std::string TWebBasicOutput::HubValue(std::string_view name) {
  TWebBasicInfo* hub = HubInfo();
  return hub == nullptr ? std::string() : hub->ReadHubValue(name);
}

std::string TWebBasicOutput::OutputFile() {
  if (outputFile_.empty()) {
    std::string name = HubValue("OutputSample");
    if (name.empty()) {
      name = FreshTemporaryFileName();
      // Remembered so that NewBuffer accepts this name even if the file already exists, instead of
      // replacing it with yet another fresh one.
      reservedFreshName_ = name;
    }
    outputFile_ = name;
  }
  return outputFile_;
}

void TWebBasicOutput::SetOutputFile(std::string fileName) {
  // Text already written belongs to the old target, so it is delivered there before the name
  // changes. An empty buffer is not closed.
  if (buffer_ && !buffer_->Empty()) Close();
  outputFile_ = std::move(fileName);
  closed_ = false;
}

// The caller receives the buffer that was in use and owns it until it swaps it back; until then
// every write goes into the one passed in.
std::unique_ptr<TWebOutputStream> TWebBasicOutput::SwapBuffer(
    std::unique_ptr<TWebOutputStream> buffer) {
  std::swap(buffer, buffer_);
  return buffer;
}

std::string TWebBasicOutput::ElapsedText() const {
  if (!active_) return {};
  return std::to_string(GetTickCount() - openTick_) + "ms";
}

bool TWebBasicOutput::DoUpdate() {
  if (!TWebCommand::DoUpdate()) return false;
  // A reader set through SetWebServer is kept; only an empty link is filled, from the owner's
  // components.
  if (!webServer_) {
    if (TComponent* owner = Owner())
      webServer_ =
          Cast<TWebServerCustom>(owner->FindComponentOfClass(TWebServerCustom::StaticClass()));
  }
  return true;
}

// The initial settings give "HTTP/1.0 ", and with HTTPColon on "HTTP/1.0: ". The longest result
// has 14 characters, so the array of 16 holds it; no terminator is written because the string is
// built from the range.
std::string TWebBasicOutput::StatusLinePrefix() const {
  char text[16];  // "HTTP/255.255: "
  char* at = std::copy_n(httpUpper_ ? "HTTP/" : "http/", 5, text);
  at = std::to_chars(at, text + sizeof text, unsigned{httpMajor_}).ptr;
  *at++ = '.';
  at = std::to_chars(at, text + sizeof text, unsigned{httpMinor_}).ptr;
  if (httpColon_) *at++ = ':';
  *at++ = ' ';
  return std::string(text, at);
}

TWebServerCustom* TWebBasicOutput::Server() {
  // An update that is already running must not be started again from inside itself, so during one
  // the link is used as it is.
  if (!webServer_ && !IsUpdating()) Update();
  TWebServerCustom* server = webServer_.get();
  // Reading the state brings the reader up to date with its request.
  if (server != nullptr) server->qkUpdated();
  return server;
}

// "Date:" text: the current time as GMT in the server's web date format.
// The reader's offset is what the runner's local time is ahead of GMT.
const std::string& TWebBasicOutput::DateText(const TWebServerCustom* server) {
  const std::time_t now = std::time(nullptr);
  std::time_t moment = now;
  const std::string_view format = server != nullptr ? std::string_view(server->WebDateFormat())
                                                    : TWebServerCustom::kDefaultWebDateFormat;
  // When both offsets agree they cancel out and the moment is simply now. With a local offset of
  // 7200 seconds and a server offset of 3600, the date shown is one hour later than now.
  if (server != nullptr) moment = now + LocalOffsetSeconds(now) - server->SystemGMToffsetSeconds();
  // Responses within the same second reuse the formatted text. The returned reference points to
  // dateText_, so it holds only until the next call that formats a new one.
  if (dateText_.empty() || dateMoment_ != moment || dateFormat_ != format) {
    std::tm gmt{};
    ::gmtime_r(&moment, &gmt);
    dateText_ = WithoutLineBreaks(FormatDateTime(format, gmt));
    dateMoment_ = moment;
    dateFormat_.assign(format);
  }
  return dateText_;
}

std::string TWebBasicOutput::StandardHeaderBlock() {
  if (prologue_ == TWebPrologue::proSkip) return {};
  const TWebServerCustom* server = Server();
  const std::string software = server != nullptr ? server->CGIServerSoftware() : std::string();
  const std::string& date = DateText(server);
  std::string block;
  block.reserve(128 + software.size() + date.size() + contentType_.size());
  if (useHTTPHeader_) {
    block += StatusLinePrefix();
    block += "200 OK";
  } else {
    block += "Status: 200 OK";
  }
  block += kCrLf;
  block += "Server: ";
  block += WithoutLineBreaks(software);
  block += kCrLf;
  block += "Date: ";
  block += date;
  block += kCrLf;
  // Both this output's setting and the reader's must allow it; without a reader the line is left
  // out.
  if (keepAlive_ && server != nullptr && server->KeepAlive()) {
    block += "Connection: keep-alive";
    block += kCrLf;
  }
  // The comparison is by character order, so empty software text, as without a reader, counts as
  // less than "A". The change is made to prologue_ itself and therefore stays for later responses
  // too.
  if (prologue_ == TWebPrologue::proWebSiteSSI && software < "A") prologue_ = TWebPrologue::proHTML;
  block += ContentTypeLine(prologue_, contentType_);
  block += kCrLf;
  return block;
}

void TWebBasicOutput::PrepareHeaders() {
  // Adds the block once per opening; Open and ResetBuffer clear the flag so that the next response
  // gets its own.
  if (headersPrepared_) return;
  headersPrepared_ = true;
  // Lines added before the response opened (cookies) follow the block.
  std::string text = StandardHeaderBlock();
  if (!headers_->Empty()) text += headers_->Text();
  headers_->SetText(text);
}

std::unique_ptr<TWebOutputStream> TWebBasicOutput::NewBuffer(const std::string& name) {
  std::string target = name;
  // An existing file is a problem only if its name was not just reserved here. A name picked by
  // the caller is removed and used again. The hub's sample name or an own temporary name may still
  // hold an earlier response, so that file is left alone and the output moves to a fresh name.
  if (!IsMailslotTarget(target) && target != reservedFreshName_ && FileExists(target)) {
    if (!SameText(target, HubValue("OutputSample")) && !IsOwnTemporaryFileName(target)) {
      // A reader waiting for this file must not take the old one for the
      // new response.
      std::remove(NativePath(target).c_str());
    } else {
      target = FreshTemporaryFileName();
      reservedFreshName_ = target;
      outputFile_ = target;
    }
  }
  // The reservation counts for one buffer. If the file still exists at the next opening, the test
  // above sees it as used and picks another name.
  if (target == reservedFreshName_) reservedFreshName_.clear();
  std::string error;
  std::unique_ptr<TWebOutputStream> stream = TWebOutputStream::ForTarget(target, &error);
  if (!stream) throw TWebException(this, error.empty() ? "Could not create " + target : error);
  return stream;
}

void TWebBasicOutput::Open() {
  BeforeOpen();
  elapsedMs_ = 0;
  openTick_ = GetTickCount();
  Update();
  const std::string file = OutputFile();
  if (file.empty() || SameText(file, "c:")) throw TWebException(this, "No OutputFile");
  if (ShowsStatus()) SetStatus("Opening " + file);
  if (buffer_) {
    // Opening again replaces the response, header lines included.
    ResetBuffer();
    headers_->Clear();
  } else {
    // outputFile_ is read again because setting the status may have changed it. NewBuffer may in
    // turn store a different name there.
    buffer_ = NewBuffer(outputFile_.empty() ? file : outputFile_);
    // Room for a response like the last one, so that it is not copied as
    // it grows. (The last one's own room can't be taken over: the sender
    // may still be sending it.)
    buffer_->Reserve(std::min(lastCapacity_, kMaxReservedBytes));
    // As much of it as the last response took is written soon.
    buffer_->ClaimRoom(LastResponse().size());
  }
  // Set before OnOpen fires: a handler that writes would otherwise reach EnsureOpen and open the
  // response again.
  active_ = true;
  bodyOpen_ = false;
  sent_ = false;
  headersPrepared_ = false;
  deliveryFailed_ = false;
  lastResponse_.reset();
  // The handler works on a copy that is written back afterwards. It has to choose the prologue
  // through its parameter, since a SetPrologue or SetContentType call inside the handler has its
  // prologue overwritten here.
  TWebPrologue prologue = prologue_;
  OnOpen(this, prologue);
  prologue_ = prologue;
  // Comes after OnOpen, so the block follows the prologue the handler chose and header lines the
  // handler added end up behind it.
  PrepareHeaders();
  if (TWebServerCustom* server = WebServer(); server != nullptr && !server->qkUpdated()) {
    if (TStatusBar* bar = server->StatusBar()) buffer_->Write(bar->SimpleText());
  }
  if (consoleOutput_) {
    if (!console_) console_ = std::make_unique<ConsoleCapture>(*this);
    console_->Install();
  }
  AfterOpen();
}

void TWebBasicOutput::RemoveConsoleCapture() {
  if (console_) console_->Remove();
}

void TWebBasicOutput::ResetBuffer() {
  headersPrepared_ = false;
  if (buffer_) buffer_->Clear();
}

void TWebBasicOutput::EnsureOpen() {
  if (!active_ || !buffer_) Open();
}

void TWebBasicOutput::RunClosingHooks() {
  if (buffer_ && !buffer_->Finished()) OnClose(this);
}

bool TWebBasicOutput::IsHeadRequest() {
  const TWebServerCustom* server = Server();
  return server != nullptr && SameText(server->CGIRequestMethod(), "HEAD");
}

std::string TWebBasicOutput::AssembleHeaders() {
  // Measured before a HEAD request empties the buffer, so the answer to HEAD states the length the
  // full body would have.
  size_t length = buffer_->Size();
  const std::string lines = headers_->Text();
  std::string_view header = lines;
  std::string_view extra;
  // Text behind an empty line in the header list is body text and is counted as such: a buffer of
  // 100 bytes and 20 extra bytes give a length of 120. The cut keeps the first CR LF, so the last
  // header line stays ended.
  if (const size_t blank = header.find("\r\n\r\n"); blank != std::string_view::npos) {
    extra = header.substr(blank + 4);
    length += extra.size();
    header = header.substr(0, blank + 2);
  }
  contentLength_ = length;
  if (IsHeadRequest()) {
    extra = {};
    buffer_->Clear();
    // Otherwise closing tags could still be sent into the body that was just emptied.
    bodyOpen_ = false;
  }
  // Without a prologue no header line is sent; only body text from the list remains, with its
  // leading line breaks removed.
  if (prologue_ == TWebPrologue::proSkip) {
    const size_t body = extra.find_first_not_of("\r\n");
    return body == std::string_view::npos ? std::string() : std::string(extra.substr(body));
  }
  std::string assembled;
  // The length line and the empty line that ends the block are added only to a 200 response. After
  // ReplaceResponse the list is empty and nothing is put in front of its text.
  if (header.find(" 200 OK") != std::string_view::npos) {
    char digits[24];
    const std::string_view count(digits, std::to_chars(digits, digits + sizeof digits, length).ptr);
    assembled.reserve(header.size() + 24 + count.size() + extra.size());
    assembled += header;
    assembled += "Content-length: ";
    assembled += count;
    assembled += kCrLf;
    assembled += kCrLf;
    assembled += extra;
  } else if (!header.empty() && !extra.empty()) {
    assembled.reserve(header.size() + 2 + extra.size());
    assembled += header;
    assembled += kCrLf;
    assembled += extra;
  }
  return assembled;
}

void TWebBasicOutput::Close() {
  // Closing twice, or without a response, only clears the flag, so callers may call Close freely.
  if (!active_ || !buffer_ || buffer_->IsFileClosed() || buffer_->Finished()) {
    active_ = false;
    return;
  }
  try {
    RunClosingHooks();
  } catch (const std::exception&) {
    // The response is delivered with whatever was assembled.
  }
  // A hook that closed the output itself has delivered it already.
  if (!active_ || !buffer_) return;
  try {
    // The closing tags belong to the body the content length counts.
    if (bodyOpen_) SendHtmlClose();
    // Pending console text has to reach the buffer before AssembleHeaders measures it, or the
    // content length would be too small.
    RemoveConsoleCapture();
    buffer_->Insert(0, AssembleHeaders());
  } catch (const std::exception&) {
  }
  // Does nothing if the capture was removed above; it matters when an exception skipped that step
  // and std::cout would stay redirected.
  RemoveConsoleCapture();
  sent_ = true;
  deliveryFailed_ = !buffer_->Finish(notifyName_);
  elapsedMs_ = GetTickCount() - openTick_;
  // The text is shared rather than copied, because the sender may still be reading it. Its
  // capacity becomes the room reserved for the next response.
  lastResponse_ = buffer_->TakeText();
  lastCapacity_ = lastResponse_->capacity();
  // Runs while the buffer and the header list still exist, so a derived class can look at them
  // here.
  AfterClose();
  buffer_.reset();
  // Header lines such as cookies belong to one response; those added from now on go to the next.
  headers_->Clear();
  headersPrepared_ = false;
  closed_ = true;
  active_ = false;
}

const std::string& TWebBasicOutput::LastResponse() const {
  static const std::string none;
  return lastResponse_ ? *lastResponse_ : none;
}

void TWebBasicOutput::SendRaw(std::string_view text) {
  WriteToBuffer(text);
}

void TWebBasicOutput::WriteToBuffer(std::string_view text) {
  EnsureOpen();
  buffer_->Write(text);
}

void TWebBasicOutput::Send(std::string_view text) {
  // Empty text does not open a response, whereas SendRaw does so even for an empty string.
  if (!text.empty()) SendRaw(text);
}

std::string TWebBasicOutput::LineEnd() const {
  switch (crLfMode_) {
    case TWebCrLfMode::HtmlCrLf:
      return kCrLf;
    case TWebCrLfMode::HtmlBr:
      return "<br>";
    case TWebCrLfMode::HtmlBrCrLf:
      return "<br>\r\n";
    case TWebCrLfMode::HtmlNone:
      break;
  }
  return {};
}

void TWebBasicOutput::SendLine(std::string_view text) {
  // Text and line end go out in one piece, so a SendRaw override sees the whole line at once.
  Send(std::string(text) + LineEnd());
}

void TWebBasicOutput::SendUnquoted(std::string_view text) {
  Send(Unquoted(text));
}

void TWebBasicOutput::SendComment(std::string_view text) {
  Send(CommentText(text));
}

void TWebBasicOutput::SendError(std::string_view text) {
  SetStatus("Error:" + std::string(text));
  SendComment(text);
  OnSendError(this, std::string(text));
}

void TWebBasicOutput::SendHeading(char level, std::string_view text) {
  // Level '0' writes the comment and then a heading of level 1; level '9' is clamped to 6.
  if (level < '1' || level > '6') {
    SendComment("hdrLevel(" + std::string(1, level) + ") not 1..6! Ref: " + std::string(text));
    level = level < '1' ? '1' : '6';
  }
  const std::string digit(1, level);
  Send("<H" + digit + ">" + std::string(text) + "</H" + digit + ">" + LineEnd());
}

void TWebBasicOutput::SendHeading(int level, std::string_view text) {
  // Numbers beyond one digit become the character next to the digit range, so that the check on
  // the character clamps them: 12 turns into ':' and ends as level 6, and -3 turns into '/' and
  // ends as level 1.
  const char asChar = level < 0 ? '0' - 1 : level > 9 ? '9' + 1 : static_cast<char>('0' + level);
  SendHeading(asChar, text);
}

void TWebBasicOutput::SendPage(std::string_view spec, std::string_view body) {
  // The page completes the response, so text sent afterwards opens a new one.
  SendRaw(HtmlPage(spec, body));
  Close();
}

void TWebBasicOutput::SendHtmlOpen(std::string_view spec) {
  SendLine(HtmlOpenText(spec));
  // Set after the tags are sent, because sending may open the response and Open resets this flag.
  bodyOpen_ = true;
}

void TWebBasicOutput::SendHtmlClose() {
  // Cleared first, so that a Close reached while the tags are being sent does not send them again.
  bodyOpen_ = false;
  SendLine("</BODY></HTML>");
}

void TWebBasicOutput::SendList(const TStringList& list, bool asParagraphs) {
  if (list.Empty()) return;
  EnsureOpen();
  if (asParagraphs || ListsAsParagraphs()) {
    // Lines flow together with a space between them. An empty line makes two line ends and starts
    // a paragraph, and a leading space makes one line end and is dropped. The lines "a", "b", "",
    // "c" give "a b", two line ends, then "c" without a space in front.
    bool paragraphStart = true;
    for (int i = 0; i < list.Count(); ++i) {
      const std::string& line = list[i];
      if (line.empty()) {
        SendLineEnd();
        SendLineEnd();
        paragraphStart = true;
      } else if (line[0] == ' ') {
        SendLineEnd();
        Send(std::string_view(line).substr(1));
        paragraphStart = false;
      } else {
        Send(paragraphStart ? line : " " + line);
        paragraphStart = false;
      }
    }
    SendLineEnd();
  } else if (crLfMode_ != TWebCrLfMode::HtmlCrLf) {
    // The last line gets no line end. The loop stops once the response is no longer active,
    // because a further Send would open a new one for the remaining lines.
    const int last = list.Count() - 1;
    for (int i = 0; i < last && active_; ++i) Send(list[i] + LineEnd());
    if (active_) Send(list[last]);
  } else {
    SendRaw(list.Text());
  }
}

void TWebBasicOutput::SendListBr(const TStringList& list) {
  // The mode is restored on the exception path too, or a failed send would leave later lines with
  // the wrong line end.
  const TWebCrLfMode saved = crLfMode_;
  crLfMode_ = TWebCrLfMode::HtmlBrCrLf;
  try {
    SendList(list, false);
  } catch (...) {
    crLfMode_ = saved;
    throw;
  }
  crLfMode_ = saved;
}

void TWebBasicOutput::SendValues(std::span<const Value> values) {
  for (const Value& value : values) {
    // Numbers and flags end in CR LF whatever CrLfMode says and go past SendRaw; strings use
    // LineEnd and go through it.
    if (const int64_t* number = std::get_if<int64_t>(&value)) {
      WriteToBuffer(std::to_string(*number) + kCrLf);
    } else if (const bool* flag = std::get_if<bool>(&value)) {
      WriteToBuffer(std::string(*flag ? "1" : "0") + kCrLf);
    } else if (const double* real = std::get_if<double>(&value)) {
      char text[64];
      // Up to 15 significant digits without trailing zeros: 0.1 is written as 0.1 and 2.0 as 2.
      std::snprintf(text, sizeof text, "%.15g", *real);
      WriteToBuffer(std::string(text) + kCrLf);
    } else if (const std::string* text = std::get_if<std::string>(&value)) {
      SendRaw(*text + LineEnd());
    } else if (TPersistent* const* object = std::get_if<TPersistent*>(&value)) {
      if (const auto* list = dynamic_cast<const TStringList*>(*object)) {
        SendList(*list, ListsAsParagraphs());
      } else {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%08X",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(*object)));
        WriteToBuffer(std::string(hex) + kCrLf);
      }
    }
  }
}

void TWebBasicOutput::SendFileContents(std::string_view name, int64_t offset, int64_t count) {
  std::string fileName(name);
  // For "page", page.HTM is taken if it exists, else page.htm if that exists. With neither, the
  // message below names page.HTM.
  if (ExtractFileExt(fileName).empty()) {
    // The file system tells case apart: take ".htm" when only that one exists.
    fileName += FileExists(fileName + ".HTM") || !FileExists(fileName + ".htm") ? ".HTM" : ".htm";
  }
  const std::string native = NativePath(fileName);
  if (!FileExists(fileName)) {
    Send("***MISSING FILE [" + fileName + "]***<br>");
    return;
  }
  // Only -1 means the whole file. Another negative count is clamped to 0 further down and copies
  // nothing.
  const bool unlimited = count == -1;
  int fd = -1;
  for (int attempt = 0; attempt <= kFileOpenRetries; ++attempt) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the check for a regular file
    // then turns away without a retry. A failed open or a taken lock is retried, up to 16 attempts
    // in total with a pause in between.
    fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fd = -1;
        break;
      }
      // Others are denied write access while we copy.
      if (::flock(fd, LOCK_SH | LOCK_NB) == 0) break;
      ::close(fd);
      fd = -1;
    }
    if (attempt < kFileOpenRetries) PauseForRetry(2, 26);
  }
  if (fd < 0) {
    Send("Failed to open file!");
    return;
  }
  // A small request needs only a small piece: a count of 100 allocates 100 bytes, while 40000 is
  // read in pieces of 16384, 16384 and 7232.
  const size_t pieceSize =
      unlimited ? kFileCopyPiece
                : static_cast<size_t>(std::clamp<int64_t>(count, 0, int64_t{kFileCopyPiece}));
  std::string piece(pieceSize, '\0');
  int64_t left = unlimited ? INT64_MAX : count;
  // A negative offset starts at the beginning of the file. An offset past the end makes the first
  // read return 0, so nothing is sent.
  off_t position = static_cast<off_t>(std::max<int64_t>(offset, 0));
  while (left > 0 && pieceSize > 0) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(left, int64_t(pieceSize)));
    const ssize_t got = ::pread(fd, piece.data(), wanted, position);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    SendRaw(std::string_view(piece.data(), static_cast<size_t>(got)));
    position += got;
    left -= got;
    // A regular file gives fewer bytes than asked for at its end, so another read is not needed.
    if (static_cast<size_t>(got) < wanted) break;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

void TWebBasicOutput::SendFileSpec(std::string_view spec) {
  // "a.txt,100,50" copies 50 bytes from offset 100, and "a.txt,100" copies from there to the end.
  // An empty field keeps its default, so "a.txt,,50" copies the first 50 bytes.
  const size_t firstComma = spec.find(',');
  const std::string_view name = spec.substr(0, firstComma);
  int64_t offset = 0;
  int64_t count = -1;
  if (firstComma != std::string_view::npos) {
    const std::string_view rest = spec.substr(firstComma + 1);
    const size_t secondComma = rest.find(',');
    const std::string offsetText = Trim(rest.substr(0, secondComma));
    if (!offsetText.empty()) offset = std::strtoll(offsetText.c_str(), nullptr, 10);
    if (secondComma != std::string_view::npos) {
      const std::string countText = Trim(rest.substr(secondComma + 1));
      if (!countText.empty()) count = std::strtoll(countText.c_str(), nullptr, 10);
    }
  }
  SendFileContents(name, offset, count);
}

void TWebBasicOutput::SendFileName(std::string_view spec) {
  SendFileContents(spec.substr(0, spec.find(',')), 0, -1);
}

void TWebBasicOutput::BuildSelect(TStringList& target, const TWebStoreList& list, int mode,
                                  std::string_view selected, std::string_view name,
                                  std::string_view prefix) {
  target.Clear();
  target.Add(std::string(prefix) + "<SELECT NAME=\"" + std::string(name) + "\">");
  for (int i = 0; i < list.Count(); ++i) {
    const std::string_view lineName = list.NameAt(i);
    const std::string_view lineValue = list.ValueAt(i);
    // Each matching line is marked, so duplicates in the list give several selected options. In
    // mode 1 a line with name Red and value 1 shows Red and carries the value 1.
    const bool isSelected = SameText(mode == 0 ? lineName : lineValue, selected);
    std::string option = isSelected ? "<OPTION SELECTED" : "<OPTION";
    if (mode == 0)
      option += ">" + std::string(lineName);
    else
      option += " VALUE=\"" + std::string(lineValue) + "\">" + std::string(lineName);
    target.Add(std::move(option));
  }
  target.Add("</SELECT>");
}

void TWebBasicOutput::SendNbsp(int count) {
  // Character 160 is the no-break space in Latin-1. A count of zero or less sends nothing and does
  // not open a response.
  if (count > 0) SendRaw(std::string(static_cast<size_t>(count), static_cast<char>(160)));
}

std::string TWebBasicOutput::CgiAddress() {
  const TWebServerCustom* server = Server();
  return server != nullptr ? server->CgiAddress() : std::string();
}

std::string TWebBasicOutput::StatusOrStatusLine(std::string_view statusText) const {
  return (useHTTPHeader_ ? StatusLinePrefix() : std::string("STATUS: ")) + std::string(statusText);
}

void TWebBasicOutput::ReplaceResponse(const std::string& response) {
  // Open fills the header list and may let handlers write, so both list and buffer are emptied
  // after it. The caller must pass a text of its own, built from the header list beforehand if it
  // needs those lines.
  Open();
  headers_->Clear();
  buffer_->Clear();
  buffer_->Write(response);
  sent_ = true;
  Close();
}

void TWebBasicOutput::Redirect(std::string_view url, std::string_view code, std::string_view body,
                               std::string_view reason) {
  const std::string statusText = WithoutLineBreaks(std::string(code) + " " + std::string(reason));
  SetStatus(statusText);
  std::string target = ExpandUrl(url);
  // A target such as "/list" gets the server's address in front; one that begins with http is
  // taken as complete.
  if (!StartsText("http", target)) target = CgiAddress() + target;
  target = WithoutLineBreaks(target);

  TWebList& headers = *headers_;
  const std::string prefix = useHTTPHeader_ ? StatusLinePrefix() : std::string("STATUS: ");
  if (!headers.Empty()) {
    if (!keepCookiesOnBounce_) {
      // Runs from the end, because deleting a line moves the ones behind it forward and a rising
      // index would skip some.
      for (int i = headers.Count() - 1; i >= 0; --i)
        if (StartsText("Set-Cookie: ", headers[i])) headers.Delete(i);
    }
    // A status line already at the top is replaced rather than joined by a second one.
    if (!headers.Empty() && StartsText(prefix, headers[0]))
      headers.SetString(0, prefix + statusText);
    else
      headers.Insert(0, prefix + statusText);
  } else {
    headers.Add(prefix + statusText);
  }
  // Close adds no length to this response, as its header list is empty by then, so the body is
  // counted here.
  if (!body.empty()) headers.Add("Content-length: " + std::to_string(body.size()));
  headers.Add("LOCATION: " + target);
  ReplaceResponse(headers.Text() + kCrLf + std::string(body));
}

void TWebBasicOutput::RedirectTo(std::string_view url) {
  // Line breaks are removed first, so the link text and the LOCATION line show the same address.
  const std::string address = WithoutLineBreaks(url);
  Redirect(address, "302", "<a href=\"" + address + "\">" + address + "</A>", "Found");
}

void TWebBasicOutput::RedirectLocation(std::string_view text) {
  std::string location = Unquoted(text);
  if (location.rfind("LOCATION: ", 0) == 0) location.erase(0, 10);
  RedirectTo(location);
}

void TWebBasicOutput::SendFile(std::string_view text) {
  ReplaceResponse("SENDFILE: " + WithoutLineBreaks(Unquoted(text)));
}

void TWebBasicOutput::SendUnauthorized() {
  std::string response = StatusOrStatusLine("401 Unauthorized") + kCrLf;
  std::string realm = realmHook_ ? realmHook_() : std::string();
  // The realm is written between quotes, so a quote inside it would end the value early: my "own"
  // realm becomes my own realm.
  realm.erase(std::remove(realm.begin(), realm.end(), '"'), realm.end());
  realm = WithoutLineBreaks(realm);
  // Without a realm the 401 status goes out with no challenge line.
  if (!realm.empty()) response += "WWW-Authenticate: basic realm=\"" + realm + "\"" + kCrLf;
  // The empty line that ends the header block.
  response += kCrLf;
  ReplaceResponse(response);
}

void TWebBasicOutput::DeleteTempFiles() {
  const std::string sample = HubValue("OutputSample");
  if (!sample.empty() && FileExists(sample)) std::remove(NativePath(sample).c_str());
  const std::string directory = TemporaryDirectory();
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    // Checked by name first, so lstat is called only for names that fit. lstat does not follow
    // links: a link with a fitting name is seen as a link, not as the file it points to, and is
    // left alone.
    if (!IsTemporaryResponseFileName(entry->d_name)) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat info {};
    // Only regular files of this account: the directory is shared.
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
      ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// ListAsMemo reaches the base class through ListsAsParagraphs. While it is on, SendListBr writes
// paragraphs as well, because SendList asks that method even when it is called with false.
const ClassInfo& TWebListOutput::StaticClass() {
  using C = TWebListOutput;
  static const ClassInfo info =
      ClassBuilder<C>("TWebListOutput", &TWebBasicOutput::StaticClass())
          .Property("ListAsMemo", &C::ListAsMemo, &C::SetListAsMemo, {.defaultValue = false})
          .Build();
  return info;
}

}  // namespace tralvo
