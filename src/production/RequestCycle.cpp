// The request cycle of TWebOutputApp: the attempt loop with its page-jump
// limit, the checks before a page is produced, authentication, sections
// with their conditions and timing, the counting and the error handling.
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include "base/Exception.h"
#include "base/InRequest.h"
#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "core/webpage.h"
#include "platform/TickCount.h"
#include "production/WebSend.h"
#include "server/webserv.h"

namespace tralvo {

namespace {

// The class name of an exception as the page log shows it.
std::string ExceptionClassName(const std::exception& error) {
  // The first match wins, so a class must be tested before any class it derives from, or the log
  // would show the base name.
  if (dynamic_cast<const TWebException*>(&error) != nullptr) return "TWebException";
  if (dynamic_cast<const eAbortPrimary*>(&error) != nullptr) return "eAbortPrimary";
  if (dynamic_cast<const EAbortMacro*>(&error) != nullptr) return "EAbortMacro";
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return "EAbort";
  if (dynamic_cast<const Exception*>(&error) != nullptr) return "Exception";
  int status = 0;
  // The demangled name is allocated with malloc, hence std::free as the deleter. When demangling
  // fails, the raw type name is returned.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(error).name());
}

// Restores the page's Prologue however the production ends.
class TPrologueKeeper {
 public:
  // The value is read here, so the keeper must be built before the production changes the page's
  // prologue.
  explicit TPrologueKeeper(TWebPageInterface& page)
      : component_(&page.PageComponent()), page_(&page), prologue_(page.Prologue()) {}
  ~TPrologueKeeper() {
    // A page is its own component, so the reference also tells whether the
    // page still lives (a cast back from the component costs a walk of the
    // class tree on every request).
    if (component_) page_->SetPrologue(prologue_);
  }
  TPrologueKeeper(const TPrologueKeeper&) = delete;
  TPrologueKeeper& operator=(const TPrologueKeeper&) = delete;

 private:
  ComponentRef<TqkUpdate> component_;
  TWebPageInterface* page_;
  TWebPrologue prologue_;
};

bool PageIsUpdated(TWebPageInterface* page) {
  return page != nullptr && page->PageComponent().qkUpdated();
}

// The page id as the reports show it, also when no page component is current.
std::string ShownPageId(TWebOutputApp& app) {
  // An empty result of GetPageID falls back to ThePageID, so that error texts still name a page.
  std::string id = app.GetPageID();
  return id.empty() ? app.ThePageID() : id;
}

// One section line: "text (one-line macro), 'text,condition, or chunk,condition.
struct TSectionLine {
  std::string chunk;
  std::string condition;
  bool oneLine = false;
};

std::string OneLineText(std::string_view rest) {
  // The length limit applies before the trailing commas go, so the result can be shorter than the
  // limit but not longer.
  std::string text(rest.substr(0, TWebOutputApp::kMaxOneLineSection));
  while (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

void TrimTrailingBlanks(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

TSectionLine ParseSectionLine(std::string_view value) {
  TSectionLine line;
  std::string text;
  // After a double quote commas belong to the text and no condition is read: "a,b after the quote
  // stays a,b with an empty condition.
  if (!value.empty() && value[0] == '"') {
    line.oneLine = true;
    text = OneLineText(value.substr(1));
  } else {
    // A single quote marks a one-line text too, but this one shares the comma split below: 'Hi, x
    // gives the chunk Hi and the condition x.
    if (!value.empty() && value[0] == '\'') {
      line.oneLine = true;
      text = OneLineText(value.substr(1));
    } else {
      text = std::string(value);
    }
    // Only the first comma splits, so Main , a,b gives the chunk Main and the condition a,b. The
    // condition is copied out before `text` is shortened, since it is cut from the same buffer.
    const size_t comma = text.find(',');
    if (comma != std::string::npos) {
      line.condition = Trim(std::string_view(text).substr(comma + 1));
      text.resize(comma);
    }
  }
  TrimTrailingBlanks(text);
  line.chunk = std::move(text);
  return line;
}

}  // namespace

// ---- The attempt loop ---------------------------------------------------------

void TWebOutputApp::DoExecute() {
  // Both marks start from one tick reading. Clearing pageStarted_ drops the state of the request
  // before; ProducePage sets it again once a page really starts.
  requestStart_ = lapMark_ = GetTickCount();
  pageStarted_ = false;
  try {
    if (qkUpdated()) {
      SetCgiHTTP("");
      RegisterUploadedFiles();
    }
    producing_ = false;
    // With an empty page id no attempt is made, yet FinishRequest and the inherited DoExecute
    // below still run.
    if (!GetPageID().empty()) {
      producing_ = true;
      RunAttempts();
    }
  } catch (const std::exception& error) {
    // Whatever escaped the attempts (a failing reader, a broken session
    // store) is logged; the request still gets its response.
    try {
      // The returned redo wish is ignored here: the attempt loop has been left and is not entered
      // again.
      HandleError(error);
    } catch (...) {
    }
  } catch (...) {
  }
  FinishRequest();
  // The statistics layer ends the counted call here, so the call covers
  // the whole request.
  try {
    TWebSessionApp::DoExecute();
  } catch (...) {
  }
}

// Runs ProducePage until an attempt ends normally or a handler gives up. An EAbort counts as a
// page jump and starts another attempt; other errors repeat only when the error handler asks for
// it. The two counters bound these two ways of going round separately.
void TWebOutputApp::RunAttempts() {
  int bounces = 0;
  int redos = 0;
  for (;;) {
    // Taken before the attempt, because the production may change the page id; ReportPageJumps
    // shows both ends of the last jump.
    const std::string startPageId = ShownPageId(*this);
    try {
      // The id "DO" produces no page but still reaches EndSession.
      if (GetPageID() != "DO") ProducePage();
      EndSession();
      return;
    } catch (const eAbortPrimary&) {
      // This abort ends the request's attempts at once: no EndSession, no error event and no
      // retry. Its handler must stay ahead of the broader ones, since the first matching handler
      // is taken.
      return;
    } catch (const EAbort& abort) {
      ++bounces;
      // With a limit of 3, the first two aborts lead to a new attempt and the third goes to the
      // error event.
      if (bounces < kMaxPageJumps) {
        // If the jump left no current page, the application's default for invalid pages is tried,
        // then its home page. If neither gives a page, the next ProducePage throws a
        // TWebException, which takes the ordinary error path.
        if (CurrentPage() == nullptr) SetPageID(AppDefault("InvalidPage"));
        if (CurrentPage() == nullptr) SetPageID(AppDefault("HomePage"));
        continue;
      }
      bool handled = false;
      bool redo = false;
      try {
        OnError(this, abort, handled, redo);
        if (!handled) ReportPageJumps(startPageId);
      } catch (...) {
      }
      // A handler that always asks again must not hold the process.
      if (!redo || ++redos > kMaxPageJumps) return;
      // A granted redo gets a full set of page jumps again, while `redos` keeps counting, so the
      // loop stays finite.
      bounces = 0;
    } catch (const std::exception& error) {
      // An exception thrown by the error handler itself leaves this function and is caught in
      // DoExecute.
      if (!HandleError(error) || ++redos > kMaxPageJumps) return;
    }
  }
}

void TWebOutputApp::ReportPageJumps(const std::string& startPageId) {
  TWebAppOutput* output = WebOutput();
  // Without an output there is nowhere to log or write, so the report is dropped.
  if (output == nullptr) return;
  output->Log(this, "No more than " + std::to_string(kMaxPageJumps) + " PageJumps! [" +
                        startPageId + "->" + ShownPageId(*this) + "]");
  output->SendLine("<p><h3>Literals</h3>%=Literals=%");
  output->SendLine("<p><h3>Checked</h3>%=Checked=%");
}

// Raises the error event and logs the error unless the event marked it handled. `handled` and
// `redo` are independent: a handled error is repeated only if `redo` was set as well, and an
// unhandled one may be repeated after it is logged.
bool TWebOutputApp::HandleError(const std::exception& error) {
  bool handled = false;
  bool redo = false;
  OnError(this, error, handled, redo);
  if (!handled) {
    if (TWebAppOutput* output = WebOutput())
      output->Log(this, ExceptionClassName(error) + " " + error.what());
  }
  return redo;
}

// Closing steps for every request, also after a failed one. The steps that may throw have their
// own try blocks, so that a failing event handler cannot keep the output open or leave the request
// flag set.
void TWebOutputApp::FinishRequest() {
  try {
    // Raised before the output is closed and while producing_ still has its value from the
    // attempts.
    PageProduced(this);
  } catch (...) {
  }
  producing_ = false;
  TWebAppOutput* output = WebOutput();
  try {
    if (output != nullptr && output->Active()) output->Close();
  } catch (...) {
  }
  SetInRequest(false);
  TraceOff();
  // The figures are only a status text: not worked out where none is shown.
  if (output == nullptr || !ShowsStatus()) return;
  // The elapsed time falls back to the output's own clock when TimeSoFar gives 0, and is at least
  // 1 because it is the divisor below.
  int ms = TimeSoFar();
  if (ms == 0) ms = static_cast<int>(output->ElapsedMs());
  if (ms <= 0) ms = 1;
  size_t bytes = output->ContentLength();
  if (bytes == 0) bytes = 1;
  std::string file = output->StoredOutputFile();
  const size_t mark = FindText(file, "WebRun.");
  // The mark is 7 characters long, so everything up to and including it goes: "x/WebRun.a.htm" is
  // shown as "a.htm".
  if (mark != std::string::npos) file.erase(0, mark + 7);
  try {
    // The rate is bytes per second: 5000 bytes in 20 ms give 250000. The product is formed in 64
    // bits, so that a large page does not overflow where size_t is narrower.
    SetStatus(file + " " + std::to_string(ms) + "ms; " + std::to_string(bytes) + "bytes; " +
              std::to_string(static_cast<uint64_t>(bytes) * 1000 / static_cast<uint64_t>(ms)) +
              "bps");
  } catch (...) {
  }
}

// ---- One page -------------------------------------------------------------------

void TWebOutputApp::ProducePage() {
  // Makes one attempt at the current page: set up the output, run the checks, raise the execute
  // events, write the sections and count the page. A refused check returns normally, so
  // RunAttempts still ends the session and does not try again.
  LinkOutput();
  TWebPageInterface* page = CurrentPage();
  if (page == nullptr)
    throw TWebException("WebPage is not assigned after internal bounce to [" + ThePageID() + "]");
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) throw TWebException(this, "No WebOutput");

  // Built before the prologue is touched below, so the page gets its own value back on return and
  // on an exception alike.
  TPrologueKeeper prologueKeeper(*page);
  if (DynamicPage()) {
    // A page set to proSkip is given the HTML prologue for a dynamic request; the keeper undoes
    // this afterwards.
    if (page->Prologue() == TWebPrologue::proSkip) page->SetPrologue(TWebPrologue::proHTML);
    output->SetPrologue(page->Prologue());
    page->SetPageMode(TWebPageMode::pmDynamic);
  } else {
    // In export mode the output skips the prologue whatever the page's own setting is.
    output->SetPrologue(TWebPrologue::proSkip);
    page->SetPageMode(TWebPageMode::pmExport);
  }

  const uint32_t startTick = GetTickCount();
  pageStart_ = startTick;
  pageStarted_ = true;
  output->Open();
  // Reset before ExpirePage is called, so the flag of an earlier page does not carry over into
  // this one.
  pageExpired_ = false;
  if (expireMode_ == TExpireMode::expAlways) ExpirePage();

  // The order matters: each check runs only if the one before it passed, and authentication comes
  // last. On a refusal the check itself has written the answer if the output was still active, so
  // nothing more is sent here.
  bool proceed = CheckSurferAddress();
  if (proceed) proceed = CheckSurferBrowser();
  if (proceed) proceed = CheckPageSelected();
  if (!proceed || !Authenticate()) return;

  page = CurrentPage();
  if (ShowsStatus()) SetStatus("Writing " + output->StoredOutputFile());
  OnAppExecute(this, proceed);
  // An event handler may switch or remove the current page, so the page is looked up again after
  // each event instead of using the earlier pointer.
  proceed = proceed && PageIsUpdated(CurrentPage());
  if (TWebBasicPage* basicPage = CurrentBasicPage(); proceed && basicPage != nullptr)
    basicPage->OnPageExecute(basicPage, proceed);
  // producing_ is asked again too, since a handler can end the production without clearing
  // `proceed`.
  proceed = proceed && producing_ && PageIsUpdated(CurrentPage());
  if (proceed) ProduceSections();
  page = CurrentPage();
  // Only a page that ran its sections and is still current is counted; an abort thrown on the way
  // skips the counting.
  if (proceed && producing_ && page != nullptr && page->PageComponent().IsUpdatedOrUpdating())
    CountPage(startTick);
}

bool TWebOutputApp::CheckSurferAddress() {
  TWebAppOutput* output = WebOutput();
  bool proceed = true;
  TKwSession* session = GetWebSession();
  TWebServerCustom* server = RequestServer();
  const std::string address = server != nullptr ? server->CGIRemoteAddress() : std::string();
  // The comparison needs a session that has counted at least one page, so the first page of a new
  // session passes whatever its address is.
  if (checkSurferIp_ && session != nullptr && session->PageCount() > 0 &&
      session->SessionRemoteAddress() != address) {
    if (server != nullptr) server->SetStatus("ERROR: ILLEGAL IP!");
    proceed = false;
    OnBadIP(this, proceed);
    // When the event accepts the new address the session takes it over; otherwise the next request
    // from there would be stopped again.
    if (proceed) session->SetSessionRemoteAddress(address);
    if (!proceed && output->Active())
      output->SendPage("Access Denied", "ILLEGAL IP# for this session object!");
  }
  // The output is asked as well, because the event handler may have closed it with an answer of
  // its own.
  return proceed && output->Active();
}

// Follows the pattern of the address check: a mismatch is refused unless OnBadBrowser accepts it,
// and an accepted browser replaces the stored one.
bool TWebOutputApp::CheckSurferBrowser() {
  TWebAppOutput* output = WebOutput();
  bool proceed = true;
  if (checkBrowser_) {
    TKwSession* session = GetWebSession();
    if (session != nullptr && session->PageCount() > 0) {
      // Worked out only when there is something to compare it with.
      const std::string hash = BrowserHash();
      if (session->BrowserID() != hash) {
        SetBrowserStatus("ERROR: SWITCHED BROWSERS!");
        proceed = false;
        OnBadBrowser(this, proceed);
        if (proceed) session->SetBrowserID(hash);
        if (!proceed && output->Active())
          output->SendPage("Access Denied", "Must continue session with the original browser!");
      }
    }
  }
  return proceed && output->Active();
}

// Gives the application a last chance to choose a page. Setting `proceed` in the event is not
// enough: an updated page must be current as well. After a success ProducePage raises OnAppExecute
// once more in its normal place.
bool TWebOutputApp::CheckPageSelected() {
  if (PageIsUpdated(CurrentPage())) return true;
  SetStatus("ERROR: NO PAGE ID!");
  bool proceed = false;
  OnAppExecute(this, proceed);
  proceed = proceed && PageIsUpdated(CurrentPage());
  TWebAppOutput* output = WebOutput();
  if (!proceed && output->Active()) output->SendPage("URL ERROR", "No Page!");
  return proceed;
}

bool TWebOutputApp::Authenticate() {
  TWebPageInterface* page = CurrentPage();
  // The shortcut needs both an updated application and a known page of another type; a missing
  // page goes through the full authentication.
  if (qkUpdated() && page != nullptr && page->PageType() != TWebPageType::wpAuthenticated)
    return true;
  SetStatus("Authenticating");
  TWebServerCustom* server = RequestServer();
  std::string user, password, method, realm;
  bool ok = false;
  if (server != nullptr) {
    user = server->CGIAuthenticatedUsername();
    password = server->CGIAuthenticatedPassword();
    method = server->CGIAuthenticationMethod();
    realm = server->CGIAuthenticationRealm();
    // This is only the proposal handed to OnAuthenticate. The decision is the value of `ok` after
    // the event, which also runs when no server is present.
    ok = !user.empty() && !password.empty() && server->BasicAuth();
  }
  OnAuthenticate(this, user, password, method, realm, ok);
  if (!ok) {
    if (TWebAppOutput* output = WebOutput()) output->SendUnauthorized();
  }
  return ok;
}

void TWebOutputApp::CountPage(uint32_t startTick) {
  TWebPageInterface* page = CurrentPage();
  TWebBasicPage* basicPage = CurrentBasicPage();
  const int pageCost = basicPage != nullptr ? basicPage->PageCost() : 0;
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
  // ms.
  const auto ms = static_cast<int>(GetTickCount() - startTick);
  ++pageCount_;
  pageCost_ += pageCost;
  macroCost_ += pageMacroCost_;
  if (basicPage != nullptr) {
    basicPage->SetPageLast(ms);
    basicPage->SetPageTime(basicPage->PageTime() + ms);
    basicPage->SetPageCount(basicPage->PageCount() + 1);
  }
  // The session's page count raised here is what makes the address and browser checks take effect
  // from the next request on.
  if (TKwSession* session = CurrentWebSession()) {
    session->SetPageCount(session->PageCount() + 1);
    session->SetPageCost(session->PageCost() + pageCost);
    session->SetMacroCost(session->MacroCost() + pageMacroCost_);
    session->SetPriorAppPage(TheAppID() + ":" + (page != nullptr ? page->PageID() : ThePageID()));
  }
  // Cleared only after the application and the session have both added it, so that the next page
  // starts from 0.
  pageMacroCost_ = 0;
  // The events come last, so their handlers see totals that include this page.
  if (basicPage != nullptr) basicPage->OnExecDone(basicPage);
  OnExecDone(this);
}

// ---- Sections -------------------------------------------------------------------

void TWebOutputApp::ProduceSections() {
  TWebAppOutput* output = WebOutput();
  TWebBasicPage* page = CurrentBasicPage();
  if (output == nullptr || page == nullptr) return;
  // A section can run code that destroys the page, so this reference is tested before `page` is
  // used again.
  const ComponentRef<TWebBasicPage> pageRef(page);
  // Both switches are read once, so a section that changes them cannot leave a timing report half
  // written.
  const bool timeSections = page->TimeSections();
  const bool timePage = page->TimePage();
  if (timeSections || timePage) Summary()->Add("<hr>");
  if (timePage)
    Summary()->Add("<CENTER>Pre-production time: " + output->ElapsedText() + "</CENTER>");

  TWebPageSectionList* sections = page->Sections();
  if (sections != nullptr && sections->Count() > 0) {
    // Count is asked on every pass because a section may lengthen or shorten the list.
    for (int i = 0; i < sections->Count() && output->Active(); ++i) {
      if (!pageRef || CurrentBasicPage() != page) break;
      pageSection_ = i;
      const uint32_t sectionStart = GetTickCount();
      // The parsed line holds its own strings and so stays valid when the section replaces the
      // list.
      const TSectionLine line = ParseSectionLine(sections->ValueAt(i));
      ProduceSection(i + 1, line.chunk, line.condition, line.oneLine);
      if (!pageRef) break;
      if (timeSections) {
        const std::string ms = std::to_string(GetTickCount() - sectionStart);
        // A one-line text is shown only as a short mark, a chunk by its name.
        const std::string label = line.oneLine ? std::string("\"..") : line.chunk + " ";
        Summary()->Add("Section " + std::to_string(i + 1) + ": " + label + "= " + ms + "ms");
      }
      // The section may have replaced the lines.
      sections = page->Sections();
      if (sections == nullptr) break;
    }
  } else {
    // A page without section lines still gets one call, with number 0 and no chunk: OnSection may
    // supply one, and otherwise nothing is written.
    pageSection_ = 0;
    ProduceSection(0, {}, {}, false);
  }
  if (timePage && pageRef)
    Summary()->Add("<hr><CENTER>Time to produce this page: " + output->ElapsedText() +
                   "</CENTER><hr>");
}

void TWebOutputApp::ProduceSection(int number, std::string chunk, std::string condition,
                                   bool oneLine) {
  // The strings are this function's own copies, so the event can change chunk and condition
  // without touching the page's section lines.
  if (TWebBasicPage* page = CurrentBasicPage()) page->OnSection(page, number, chunk, condition);
  TWebAppOutput* output = WebOutput();
  // The tests run from left to right: the condition is evaluated only when there is a chunk to
  // send and an output to take it.
  if (output == nullptr || !output->Active() || chunk.empty() || !PermitSection(condition)) return;
  if (oneLine)
    output->SendLine(chunk);
  else
    SendMacro(chunk);
}

}  // namespace tralvo
