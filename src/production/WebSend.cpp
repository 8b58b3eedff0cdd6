// TWebOutputApp: settings, links to output and reader, status, errors,
// cookies, timing and the output hooks. The request cycle is in
// RequestCycle.cpp, the engine in Engine*.cpp.
#include "production/WebSend.h"

#include <cmath>
#include <ctime>
#include <typeinfo>

#include "base/ClassCast.h"
#include "base/TextUtil.h"
#include "core/webpage.h"
#include "platform/TApplication.h"
#include "platform/TickCount.h"
#include "server/WebDate.h"
#include "server/webserv.h"
#include "sessions/SessionClock.h"

namespace tralvo {

// The names stand in the order of the enumerators, so a new mode has to be added at the same place
// in both lists.
template <>
const EnumInfo& EnumInfoOf<TExpireMode>() {
  static const EnumInfo info{"expIgnore", "expOnCheckBox", "expOnControlledHTML", "expAlways"};
  return info;
}

template <>
const EnumInfo& EnumInfoOf<TOtherTag>() {
  static const EnumInfo info{"otColdFusion", "otVermeer"};
  return info;
}

TWebOutputApp::TWebOutputApp(TComponent* owner) : TWebSessionApp(owner) {}

TWebOutputApp::~TWebOutputApp() {
  // Only an output that still points here is unlinked; one since linked to another application
  // keeps that link. Without this the output would go on calling hooks of a destroyed object. The
  // field is read directly, so destruction starts no search among the owner's components.
  if (output_ && output_->Application() == this) output_->SetApplication(nullptr);
}

const ClassInfo& TWebOutputApp::StaticClass() {
  using C = TWebOutputApp;
  // Built once, on the first call. The default 1 of ExpireMode is expOnCheckBox, the same as the
  // initial value of expireMode_, and the two must change together. Reading TimeSoFar,
  // TimeElapsed, TraceOn or TraceOff as a property has side effects: the first two move the lap
  // mark, the others switch tracing.
  static const ClassInfo info =
      ClassBuilder<C>("TWebOutputApp", &TWebSessionApp::StaticClass())
          .Property("WebOutput", &C::WebOutput, &C::SetWebOutput)
          .Property("WebServer", &C::WebServer, &C::SetWebServer)
          .Property("ExpireMode", &C::ExpireMode, &C::SetExpireMode, {.defaultValue = int64_t{1}})
          .Property("CheckSurferIP", &C::CheckSurferIP, &C::SetCheckSurferIP,
                    {.defaultValue = false})
          .Property("CheckBrowser", &C::CheckBrowser, &C::SetCheckBrowser, {.defaultValue = false})
          .Property("MacroErrorShow", &C::MacroErrorShow, &C::SetMacroErrorShow,
                    {.defaultValue = false})
          .Property("OtherTags", &C::OtherTags, &C::SetOtherTags)
          .Property("HtmlUnchanged", &C::HtmlUnchanged, &C::SetHtmlUnchanged,
                    {.defaultValue = false})
          .Property("PageCount", &C::PageCount, &C::SetPageCount, {.stored = false})
          .Property("PageCost", &C::PageCost, &C::SetPageCost, {.stored = false})
          .Property("MacroCost", &C::MacroCost, &C::SetMacroCost, {.stored = false})
          .ReadOnly("PageSection", &C::PageSection, {.stored = false})
          .ReadOnly("TimeSoFar", &C::PublishedTimeSoFar, {.stored = false})
          .ReadOnly("TimeElapsed", &C::PublishedTimeElapsed, {.stored = false})
          .ReadOnly("TraceOn", &C::PublishedTraceOn, {.stored = false})
          .ReadOnly("TraceOff", &C::PublishedTraceOff, {.stored = false})
          .EventProperty("OnAppExecute", &C::OnAppExecute)
          .EventProperty("OnBadIP", &C::OnBadIP)
          .EventProperty("OnBadBrowser", &C::OnBadBrowser)
          .EventProperty("OnAuthenticate", &C::OnAuthenticate)
          .EventProperty("OnExecDone", &C::OnExecDone)
          .EventProperty("PageProduced", &C::PageProduced)
          .EventProperty("OnError", &C::OnError)
          .EventProperty("BeforeWebAction", &C::BeforeWebAction)
          .EventProperty("AfterWebAction", &C::AfterWebAction)
          .EventProperty("OnPermitSection", &C::OnPermitSection)
          .EventProperty("OnEventMacro", &C::OnEventMacro)
          .EventProperty("OnMacroNotFound", &C::OnMacroNotFound)
          .EventProperty("OnHTMLControl", &C::OnHTMLControl)
          .EventProperty("OnOtherTag", &C::OnOtherTag)
          .EventProperty("OnTracePChar", &C::OnTracePChar)
          .EventProperty("OnTraceMacro", &C::OnTraceMacro)
          .EventProperty("OnTraceChunk", &C::OnTraceChunk)
          .EventProperty("OnTraceComponent", &C::OnTraceComponent)
          .Build();
  return info;
}

// ---- Links ------------------------------------------------------------------

TWebAppOutput* TWebOutputApp::WebOutput() const {
  // The first output among the owner's components is remembered in output_, hence the const_cast.
  // While none is found, each call searches again. After SetWebOutput(nullptr) the next call
  // searches too and may settle on the same output.
  if (!output_ && Owner() != nullptr) {
    for (int i = 0; i < Owner()->ComponentCount(); ++i) {
      if (auto* output = dynamic_cast<TWebAppOutput*>(Owner()->Components(i))) {
        const_cast<TWebOutputApp*>(this)->output_ = output;
        break;
      }
    }
  }
  return output_.get();
}

void TWebOutputApp::SetWebOutput(TWebAppOutput* output) {
  // The old output is released only if it is linked to this object. The new one is not linked
  // here; that happens in LinkOutput or DoUpdate.
  if (output_ && output_.get() != output && output_->Application() == this)
    output_->SetApplication(nullptr);
  output_ = output;
}

namespace {

// The reader is asked for on every link of a page: one of exactly that
// class, the usual one, needs no search of the class tree.
TWebServer* AsWebServer(TWebServerCustom* server) {
  if (server == nullptr) return nullptr;
  // An exact type match makes the static_cast valid; a class derived from TWebServer fails the
  // comparison and takes the dynamic_cast.
  if (typeid(*server) == typeid(TWebServer)) return static_cast<TWebServer*>(server);
  return dynamic_cast<TWebServer*>(server);
}

}  // namespace

// The reader set here wins, then the output's, then the session layer's. The last call is
// qualified because this class's RequestServer calls WebServer, and a virtual call would recurse
// without end.
TWebServer* TWebOutputApp::WebServer() const {
  if (server_) return server_.get();
  if (TWebAppOutput* output = WebOutput()) {
    if (TWebServer* server = AsWebServer(output->WebServer())) return server;
  }
  return AsWebServer(TWebSessionApp::RequestServer());
}

void TWebOutputApp::SetWebServer(TWebServer* server) {
  server_ = server;
  // A null server is passed on as well, so the output does not keep a reader that was cleared
  // here.
  if (TWebAppOutput* output = WebOutput()) output->SetWebServer(server);
}

TWebServerCustom* TWebOutputApp::RequestServer() const {
  // The session layer's reader may be of a class other than TWebServer. WebServer reports that as
  // nullptr, while this fallback still returns it.
  if (TWebServer* server = WebServer()) return server;
  return TWebSessionApp::RequestServer();
}

TWebBasicOutput* TWebOutputApp::ResponseOutput() const {
  if (TWebAppOutput* output = WebOutput()) return output;
  return TWebSessionApp::ResponseOutput();
}

TWebBasicPage* TWebOutputApp::CurrentBasicPage() const {
  TWebPageInterface* page = CurrentPage();
  // Asked a few times per section.
  return page != nullptr ? ClassCast<TWebBasicPage>(&page->PageComponent()) : nullptr;
}

void TWebOutputApp::LinkOutput() {
  if (TWebAppOutput* output = WebOutput()) output->SetApplication(this);
}

// ---- Load ---------------------------------------------------------------------

bool TWebOutputApp::DoUpdate() {
  // Nesting counts left over from an earlier run would use up part of the limits of 40 macros and
  // 5 indirections.
  macroDepth_ = 0;
  indirectionDepth_ = 0;
  TWebAppOutput* output = WebOutput();
  if (output != nullptr) {
    // The link comes before the output's update, and both come before the session layer's, so that
    // layer loads with an output that is already linked and updated.
    output->SetApplication(this);
    output->Update();
  }
  const bool loaded = TWebSessionApp::DoUpdate();
  // The output must be loaded before us when the module streams in again.
  if (loaded && output != nullptr && output->Owner() == Owner() && Owner() != nullptr &&
      output->ComponentIndex() > ComponentIndex())
    output->SetComponentIndex(ComponentIndex());
  return loaded;
}

void TWebOutputApp::NewSessionHook() {
  // The browser id is stored before the session layer's hook runs, so that hook already finds it
  // in the session.
  if (TKwSession* session = CurrentWebSession()) session->SetBrowserID(BrowserHash());
  TWebSessionApp::NewSessionHook();
}

std::string TWebOutputApp::BrowserHash() {
  return {};
}

void TWebOutputApp::SetBrowserStatus(std::string_view) {}

bool TWebOutputApp::BrowserWantsPragmaNoCache() {
  return false;
}

// ---- Status, errors, command ---------------------------------------------------

void TWebOutputApp::AddError(const std::string& text) {
  TWebAppOutput* output = WebOutput();
  // All of these conditions must hold for the text to reach the page; in any other state, such as
  // loading, designing or an inactive output, it goes to the session layer.
  if (producing_ && !IsLoading() && !IsDesigning() && output != nullptr && output->Active()) {
    output->SendError(text);
    return;
  }
  TWebSessionApp::AddError(text);
}

void TWebOutputApp::SetStatus(std::string_view text) {
  // The prefix is built only for a text that will be shown.
  if (!ShowsStatus()) return;
  // With application id Shop, component name App1, page Home, command Save and session 12, the
  // text "ready" becomes "Shop.Home [Save] #12 ready". A session number of 0 or less is left out.
  std::string status = ThePageID();
  if (!RequestCommand().empty()) status += " [" + RequestCommand() + "]";
  if (CurrentSession() > 0) status += " #" + std::to_string(CurrentSession());
  status += " ";
  status += text;
  if (TheAppID() != Name()) status = TheAppID() + "." + status;
  TWebSessionApp::SetStatus(status);
}

void TWebOutputApp::SetCommand(const std::string& value) {
  SetRequestCommand(value);
  const std::string shutDown = AppDefault("ShutDown");
  // An empty default would match every request without a command.
  if (!shutDown.empty() && SameText(value, shutDown)) TApplication::Instance().Terminate();
}

// ---- Cookies and expiry -----------------------------------------------------------

namespace {

// The text between the first double quote and the next one, when it has one.
std::string Unquoted(std::string text) {
  const size_t open = text.find('"');
  if (open == std::string::npos) return text;
  const size_t close = text.find('"', open + 1);
  // Without a closing quote the rest of the text is kept: ab"cd gives cd, while ab"cd"ef also
  // gives cd.
  return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// One blank in front, unless the text is empty or already starts with one.
std::string WithLeadingBlank(std::string text) {
  if (text.empty() || (text.size() > 1 && text[0] == ' ')) return text;
  return " " + text;
}

// Turns a day count into UTC fields. Day 25569 maps to the start of 1970, so 25570.5 gives 1.5 *
// 86400 = 129600 seconds, which is 2 January 1970, 12:00. Adding 0.5 before floor rounds to the
// nearest second, so a fraction just below a full second does not show one second too few.
std::tm BrokenDown(DateTime moment) {
  const double seconds = std::floor((moment.days - 25569.0) * 86400.0 + 0.5);
  const auto whole = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&whole, &fields);
  return fields;
}

// Header values never carry line ends.
std::string OneLine(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

}  // namespace

void TWebOutputApp::AddCookieHeader(std::string_view name, std::string_view value, bool secure,
                                    std::string_view domain, DateTime expires,
                                    std::string_view path) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  std::string line = "Set-Cookie:";
  line += WithLeadingBlank(Unquoted(std::string(name) + "=" + LookupValue(value)));
  line += ";";
  line += WithLeadingBlank(Unquoted("path=" + LookupValue(path)));
  // An empty domain falls back to the application default; if that is empty too, the attribute is
  // left out and the browser ties the cookie to the answering host.
  std::string domainText = domain.empty() ? AppDefault("Domain") : LookupValue(domain);
  if (!domainText.empty()) line += "; domain=" + domainText;
  // Without an expiry the browser keeps the cookie only for its own session.
  if (expires.days > SessionNow().days)
    line +=
        "; expires=" + FormatDateTime("dddd, dd-mmm-yyyy hh:mm:ss", BrokenDown(expires)) + " GMT";
  if (secure) line += "; secure";
  // The finished line is stripped as a whole, which covers name, value, path and domain alike. It
  // is added, not replaced, because each cookie needs its own header line.
  output->Headers()->Add(OneLine(line));
}

namespace {
// Overwrites the first line that starts with the prefix, in its place, and adds one only when
// there is none, so repeated calls do not pile up duplicates.
void ReplaceHeader(TWebList& headers, std::string_view prefix, const std::string& line) {
  for (int i = 0; i < headers.Count(); ++i) {
    if (StartsText(prefix, headers[i])) {
      headers.SetString(i, line);
      return;
    }
  }
  headers.Add(line);
}
}  // namespace

void TWebOutputApp::ExpirePage() {
  if (pageExpired_) return;
  // Set before the output is looked up, so the page counts as expired even when there is no output
  // to write the header to.
  pageExpired_ = true;
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  // The expiry is the present moment in GMT, so the response is already stale when it arrives.
  const std::time_t now = std::time(nullptr);
  std::tm fields{};
  gmtime_r(&now, &fields);
  ReplaceHeader(*output->Headers(), "Expires:",
                "Expires: " + FormatDateTime("ddd dd mmm yyyy hh:mm:ss", fields) + " GMT");
  if (BrowserWantsPragmaNoCache())
    ReplaceHeader(*output->Headers(), "#pragma: no-cache", "#pragma: no-cache");
}

// ---- Timing and tracing -------------------------------------------------------------

int TWebOutputApp::TimeSoFar() {
  // With a request started at tick 1000, a call at 1500 returns 500 and moves the lap mark there;
  // TimeElapsed at 1700 then returns 200, and at 1750 returns 50.
  lapMark_ = GetTickCount();
  return static_cast<int>(lapMark_ - requestStart_);
}

int TWebOutputApp::TimeElapsed() {
  const uint32_t now = GetTickCount();
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
  // 32.
  const auto elapsed = static_cast<int>(now - lapMark_);
  lapMark_ = now;
  return elapsed;
}

std::string TWebOutputApp::TraceOn() {
  // The three flags are switched together; TracesComponents, for one, needs both tracing_ and
  // traceMacros_.
  tracing_ = traceChunks_ = traceMacros_ = true;
  return "\r\n<!-- trace on -->\r\n";
}

std::string TWebOutputApp::TraceOff() {
  if (!tracing_) return {};
  tracing_ = traceChunks_ = traceMacros_ = false;
  return "\r\n<!-- trace off -->\r\n";
}

void TWebOutputApp::Trace(Event<TComponent*, const std::string&, bool>& event,
                          const std::string& text, bool before) {
  if (!tracing_ || !event) return;
  // The trace handler's own output must not be traced.
  tracing_ = false;
  // The flag is restored on both ways out; otherwise one throwing handler would silence tracing
  // from then on. The exception still reaches the caller.
  try {
    event(this, text, before);
  } catch (...) {
    tracing_ = true;
    throw;
  }
  tracing_ = true;
}

// ---- Output hooks ---------------------------------------------------------------------

void TWebOutputApp::ClearSummary() {
  if (Summary() != nullptr) Summary()->Clear();
}

void TWebOutputApp::OutputOpenHook() {
  TWebSessionApp::OutputOpenHook();
}

void TWebOutputApp::PageEpilogue() {
  TWebSessionApp::PageEpilogue();
}

std::string TWebOutputApp::RestartURL() {
  return AppDefault("RestartURL");
}

std::optional<uint32_t> TWebOutputApp::PageElapsedMs() {
  // Before the page has started pageStart_ holds no usable mark, so the caller gets no value
  // instead of a misleading number.
  if (!pageStarted_ || CurrentPage() == nullptr) return std::nullopt;
  return GetTickCount() - pageStart_;
}

void TWebOutputApp::TerminateApplication() {
  TApplication::Instance().Terminate();
}

}  // namespace tralvo
