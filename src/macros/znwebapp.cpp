/*
 * Adds a second layer of keyword macros (conditions, session literals, page history, includes,
 * form controls) and the built-in page "do", which runs action components named in a request's
 * command. A macro name goes to the parent class first; if that declines, it becomes a one-letter
 * code and RunKeyword cuts the parameters, runs the matching case and writes the text or the else
 * text according to the result. Cases that write for themselves clear the text so that this last
 * step adds nothing. Literals belong to the session, so the literal helpers do nothing without
 * one. GetJumpURL alters the page list only during its inherited call and restores it afterwards.
 */
#include "macros/znwebapp.h"

#include "base/TextUtil.h"
#include "components/weblink.h"
#include "core/webilist.h"
#include "core/webpage.h"
#include "hubinfo/WebInfoU.h"
#include "macros/WildcardMatch.h"
#include "macros/ZnFormControls.h"
#include "platform/Paths.h"
#include "production/MacroParams.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

// Each entry is letter-name. The letters are private to this layer and case-sensitive: "a" is if
// here but action in the parent's table, so a code is only meaningful to the class that looked it
// up.
constexpr std::string_view kKeywordTable =
    "a-if,b-ifnot,c-match,d-nomatch,e-autoload,f-bodyload,g-clear,h-set,i-assigned,"
    "j-notassigned,k-com,l-cmd,m-source,n-check,o-toggle,p-requires,q-jumpback,r-pushprior,"
    "s-pushthis,t-poppage,u-include,v-sendfile,w-dynchunk,x-pagedefault,y-appdefault,1-ifstatic,"
    "2-ifdynamic,3-cmdhas,4-session,5-ifinactiveforsec,6-iswebrobotrequest,C-cgihttp,"
    "D-inputtext,E-inputcheckbox,F-inputradio,G-inputtextarea,H-inputsubmit,Z-inputreset,"
    "I-inputimage,J-inputselect,K-inputselectradio,L-inputselectcheckbox,M-inputhidden,"
    "N-inputfile,O-inputform,P-inputpassword,Q-inputnumber,S-for,T-inc,U-dec,V-delkeys,"
    "W-crunchkeys,X-lit,Y-summarizekeys,";

constexpr std::string_view kBuiltInPageTable = "a-do,";

const TWebStoreList& KeywordTable() {
  static const TWebStoreList* const table = [] {
    // Lives as long as the process.
    auto* list = new TWebStoreList();
    list->LoadKeywordTable(kKeywordTable);
    return list;
  }();
  return *table;
}

// The letter of a built-in page id of this layer; '\0' when none.
char BuiltInPageLetter(std::string_view pageId) {
  // The dash and comma around the id force a match on a whole entry: "do" searches for "-do,",
  // finds it at 1 and returns the letter at 0, while "d" finds nothing. The test for position 0
  // below keeps at - 1 from running below the start.
  if (pageId.empty()) return '\0';
  const std::string key = "-" + std::string(pageId) + ",";
  const size_t at = FindText(kBuiltInPageTable, key);
  return at == std::string_view::npos || at == 0 ? '\0' : kBuiltInPageTable[at - 1];
}

// Macros that need their text: without one they do nothing at all.
bool NeedsText(char code) {
  // The test applies to everything after the first "|", before any split into Then and Else.
  return std::string_view("35abcdefij6").find(code) != std::string_view::npos;
}

// Macros that write Else when their result is false.
bool IsConditional(char code) {
  // A code missing here writes nothing when its result is false; poppage is such a case.
  return std::string_view("12356abcdijk").find(code) != std::string_view::npos;
}

// Macros whose Rest is split into Then and Else at "||".
bool SplitsThenElse(char code) {
  // Codes 1, 2 and 6 are absent because their Then is the first parameter, which RunKeyword cuts
  // in a different way.
  return std::string_view("35abcdijk").find(code) != std::string_view::npos;
}

// Rest with one blank in front unless it already begins with one and is
// longer than one character; nothing for an empty text.
std::string Joined(std::string_view rest) {
  if (rest.empty()) return {};
  if (rest.size() > 1 && rest.front() == ' ') return std::string(rest);
  return " " + std::string(rest);
}

// The page's value with its export file name (second field) replaced.
std::string WithExportName(std::string_view pageValue, std::string_view exportName) {
  // "Cart,cart.htm,x" with "red.htm" becomes "Cart,red.htm,x"; a value without a comma, "Cart",
  // becomes "Cart,red.htm". Fields after the second are kept.
  const size_t first = pageValue.find(',');
  if (first == std::string_view::npos)
    return std::string(pageValue) + "," + std::string(exportName);
  const size_t second = pageValue.find(',', first + 1);
  std::string value(pageValue.substr(0, first + 1));
  value += exportName;
  if (second != std::string_view::npos) value += pageValue.substr(second);
  return value;
}

}  // namespace

// The working state of one macro call. The result starts as true, so a macro that tests nothing
// has its text written.
struct TznWebApp::TMacroCall {
  std::string p1;
  std::string text;      // Then, or the macro's output text
  std::string elseText;  // written when the result is false
  bool result = true;
};

TznWebApp::TznWebApp(TComponent* owner) : TWebApp(owner) {}

TznWebApp::~TznWebApp() = default;

const ClassInfo& TznWebApp::StaticClass() {
  using C = TznWebApp;
  static const ClassInfo info =
      ClassBuilder<C>("TznWebApp", &TWebApp::StaticClass())
          .Creator()
          .Property("BypassReconcileSession",
                    static_cast<bool (C::*)() const>(&C::BypassReconcileSession),
                    static_cast<void (C::*)(bool)>(&C::SetBypassReconcileSession),
                    {.defaultValue = false})
          .Property("SessionInactive", static_cast<int (C::*)() const>(&C::SessionInactive),
                    static_cast<void (C::*)(int)>(&C::SetSessionInactive),
                    {.defaultValue = int64_t{0}})
          .Build();
  return info;
}

char TznWebApp::KeywordCodeOf(std::string_view name) {
  return KeywordTable().KeywordCode(name);
}

bool TznWebApp::HandleMacroKeyword(std::string_view name, std::string_view params) {
  // The parent goes first, so a name present in both tables keeps the parent's meaning.
  if (TWebApp::HandleMacroKeyword(name, params)) return true;
  const char code = KeywordCodeOf(name);
  if (code == '\0') return false;
  RunKeyword(code, name, params);
  return true;
}

// Works in three steps: cut the parameters by the code's own scheme, run the case, then write what
// is left in call. A case controls its output by changing call.result and call.text.
void TznWebApp::RunKeyword(char code, std::string_view name, std::string_view params) {
  if (Tracing() && OnTraceMacro)
    OnTraceMacro(this, std::string(name) + "|" + std::string(params), true);

  const TMacroParamSplit split = SplitMacroParam(params, '|');
  TMacroCall call;
  call.p1 = std::string(split.first);
  const std::string_view rest = split.rest;
  // Returns before the condition is evaluated, so neither its side effects nor an else text can
  // appear.
  if (rest.empty() && NeedsText(code)) return;

  if (SplitsThenElse(code)) {
    // For "Box|yes||no" p1 is "Box", the text "yes" and the else text "no".
    const TMacroParamSplit branches = SplitMacroParamAt(rest, "||");
    call.text = std::string(branches.first);
    call.elseText = std::string(branches.rest);
  } else if (code == '1' || code == '2') {
    // These macros have no condition parameter. "yes||no" splits into p1 "yes" and rest "|no";
    // cutting the rest at its leading bar gives the else text "no".
    call.text = call.p1;
    call.elseText = std::string(SplitMacroParam(rest, '|').rest);
  } else if (code == '6') {
    // As for the two codes above, but a further "||" ends the else text: "yes||no||more" still
    // gives "no".
    const TMacroParamSplit branches = SplitMacroParamAt(rest, "||");
    call.elseText = std::string(SplitMacroParam(branches.first, '|').rest);
    call.text = call.p1;
  } else {
    call.text = std::string(rest);
  }

  const std::string& p1 = call.p1;
  switch (code) {
    case 'a':
      call.result = IsBoxChecked(p1);
      break;
    case 'b':
      call.result = !IsBoxChecked(p1);
      break;
    case 'c':
      call.result = TestCondition(p1, TBareName::bnChecked);
      break;
    case 'd':
      call.result = !TestCondition(p1, TBareName::bnChecked);
      break;
    case 'i':
      call.result = IsAssigned(p1);
      break;
    case 'j':
      call.result = !IsAssigned(p1);
      break;
    case '3':
      call.result = CommandHas(p1);
      break;
    case '1':
      call.result = !DynamicPage();
      break;
    case '2':
      call.result = DynamicPage();
      break;
    case '6':
      call.result = IsRobotSession();
      break;
    case '5':
      call.result = InactiveFor(p1);
      break;
    case 'p':
      Requires(p1, call.text);
      call.text.clear();
      break;
    case 'n':
      // The text is kept here and in toggle, inc and dec, so "Box|done" changes the box and then
      // writes "done".
      SetBox(p1, true);
      break;
    case 'o':
      SetBox(p1, !IsBoxChecked(p1));
      break;
    case 'h':
      SetItems(p1);
      call.text.clear();
      break;
    case 'g':
      ClearItems(p1);
      call.text.clear();
      break;
    case 'x':
      // Without a current page or its defaults nothing is set, and the text is still cleared.
      if (TWebBasicPage* page = CurrentBasicPage(); page != nullptr && page->Defaults() != nullptr)
        SetDefaults(*page->Defaults(), p1);
      call.text.clear();
      break;
    case 'y':
      if (Defaults() != nullptr) SetDefaults(*Defaults(), p1);
      call.text.clear();
      break;
    case 'T':
      Count(p1, 1);
      break;
    case 'U':
      Count(p1, -1);
      break;
    case 'V':
      // The keys come from what LookupValue returns for the first parameter, not from the
      // parameter itself.
      if (TWebValueList* literals = Literals()) literals->DeleteKeys(LookupValue(p1));
      break;
    case 'W':
      if (TWebValueList* literals = Literals()) literals->CrunchKeys(LookupValue(p1));
      break;
    case 'Y':
      if (TWebValueList* literals = Literals()) {
        const std::string base = LookupValue(p1);
        // Only the part before a "*" is passed on: "Hits.*" becomes "Hits.". The local string must
        // outlive the call because the argument is a view into it.
        literals->SummarizeKeys(std::string_view(base).substr(0, base.find('*')));
      }
      break;
    case 'X': {
      // The literal may hold a surfer's value: it picks a name, never
      // adds parameters or a macro call of its own.
      const std::string value = LiteralValue(call.text);
      call.text.clear();
      // With the literal Pick holding "Red", "Color|Pick" sends the macro ColorRed. A value that
      // is not a bare name sends nothing, and the text has already been cleared, so nothing is
      // written either.
      if (IsBareMacroName(value)) SendMacro(p1 + value);
      break;
    }
    case 'S':
      ForLoop(p1, call.text);
      call.text.clear();
      break;
    case 'q': {
      // The link text is Rest; a single parameter is the text itself.
      const std::string linkText = call.text.empty() ? p1 : call.text;
      const TKwSession* session = GetWebSession();
      // Produces a JUMP macro call, not finished link markup. Without a session the target is
      // empty, which the parent's jump replaces with the HomePage default.
      call.text = "%=JUMP|" + (session != nullptr ? session->PriorAppPage() : std::string()) + "|" +
                  linkText + "=%";
      break;
    }
    case 'r':
      PushPrior(p1);
      break;
    case 's':
      PushThis(p1);
      break;
    case 't':
      call.result = PopPage(p1);
      break;
    case 'u':
      Include(p1);
      call.text.clear();
      break;
    case 'v':
      SendFileMacro(p1);
      call.text.clear();
      break;
    case 'm':
      SourceOrCommand(p1, "AsSource", false);
      call.text.clear();
      break;
    case 'l':
      // Shares its helper with source: there the parameter comes first with a fixed "AsSource",
      // here the request's command comes first and the parameter second.
      SourceOrCommand(RequestCommand(), p1, true);
      call.text.clear();
      break;
    case 'w':
      DynChunk(p1, call.text);
      call.text.clear();
      break;
    case 'k':
      // The text goes to the call and is then cleared, so the final step can only write the else
      // text, and only after a failed call.
      call.result = RemoteCall(p1, call.text);
      call.text.clear();
      break;
    case '4':
      SessionVerb(p1, call.text);
      call.text.clear();
      break;
    case 'C':
      CgiHttp(p1);
      call.text.clear();
      break;
    case 'e':
      call.text.clear();
      break;
    case 'f':
      // The attributes are what follows the next bar in the text: "x|bgcolor=red" adds bgcolor=red
      // with one blank in front. With no attributes Joined gives nothing, so no stray blank
      // appears.
      call.text =
          "<body" + Joined(SplitMacroParam(call.text, '|').rest) + " OnLoad=\"DoOnLoad();\">";
      break;
    default:
      if (IsFormControlCode(code)) call.result = RunFormControlMacro(*this, code, p1, call.text);
      break;
  }

  // The only place where the text or the else text is written. A false result of a code outside
  // IsConditional ends without output.
  if (call.result)
    Write(call.text);
  else if (IsConditional(code))
    Write(call.elseText);
}

void TznWebApp::Write(std::string_view text) {
  if (text.empty()) return;
  TWebAppOutput* output = WebOutput();
  // A macro may have replaced and closed the response (poppage's redirect).
  if (output == nullptr || output->Buffer() == nullptr) return;
  output->Send(text);
}

std::string TznWebApp::CurrentPageIdText() const {
  // The page component's own id is preferred; the request's page id stands in when no page
  // component is current.
  if (const TWebPageInterface* page = CurrentPage()) return page->PageID();
  return ThePageID();
}

// Null without a session, so each caller has to test the result.
TWebValueList* TznWebApp::Literals() {
  TKwSession* session = GetWebSession();
  return session != nullptr ? session->Literals() : nullptr;
}

// A missing session and an unset literal look the same to the caller: both give an empty text.
std::string TznWebApp::LiteralValue(std::string_view name) {
  const TWebValueList* literals = Literals();
  return literals != nullptr ? literals->ValueOf(name) : std::string();
}

void TznWebApp::SetLiteral(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  if (TWebValueList* literals = Literals()) literals->SetValue(name, value);
}

// ---- Links of exported pages ------------------------------------------------

std::string TznWebApp::GetJumpURL(std::string_view target, std::string_view command) {
  // While exporting, a link with a command needs a file of its own, so the command's words become
  // the file name. For page CART with the value "Cart,cart.htm" and the command "red;class=x", the
  // value reads "Cart,red.htm" while the parent builds the link. Whatever does not fit goes to the
  // parent with the original target and command.
  if (!PageInExportMode() || command.empty()) return TWebApp::GetJumpURL(target, command);
  std::string page(target);
  if (page.find("%=") != std::string::npos) page = ExpandString(page);
  if (page.empty()) page = AppDefault("HomePage");
  // The frame and anything from "(" on are removed so that only the page id is looked up in the
  // page list.
  page = page.substr(0, page.find('-'));
  page = page.substr(0, page.find('('));
  if (const size_t colon = page.find(':'); colon != std::string::npos) {
    if (!SameText(page.substr(0, colon), TheAppID())) return TWebApp::GetJumpURL(target, command);
    page.erase(0, colon + 1);
  }
  page = UpperCase(page);
  TWebAppPagesList* pages = Pages();
  if (pages == nullptr || page.empty()) return TWebApp::GetJumpURL(target, command);
  const std::string exportName = pages->PageExportFileName(page);
  // A page without an export name, or with one that begins with "-", gets no file per command.
  if (exportName.empty() || exportName.front() == '-') return TWebApp::GetJumpURL(target, command);

  std::string words(command);
  std::string attributes;
  // Everything from the first semicolon on is link attributes, not part of the file name; the
  // semicolon stays with them.
  if (const size_t semicolon = words.find(';'); semicolon != std::string::npos) {
    attributes = words.substr(semicolon);
    words.erase(semicolon);
  }
  if (words.empty()) return TWebApp::GetJumpURL(target, command);
  // A copy of the value is needed because the entry is overwritten next. It is put back on both
  // ways out, or later links to this page would carry this command's file name.
  const std::string before = pages->ValueOf(page);
  pages->SetValue(page, WithExportName(before, ChangeFileExt(words, ".htm")));
  std::string link;
  try {
    // Only the attributes are passed, since the words are already in the file name.
    link = TWebApp::GetJumpURL(target, attributes);
  } catch (...) {
    pages->SetValue(page, before);
    throw;
  }
  pages->SetValue(page, before);
  return link;
}

// ---- The page "do" ----------------------------------------------------------

bool TznWebApp::AnswerBuiltInPage(std::string_view pageId, int64_t session,
                                  std::string_view command) {
  if (TWebApp::AnswerBuiltInPage(pageId, session, command)) return true;
  if (BuiltInPageLetter(pageId) == 'a') return AnswerDoPage(command);
  return false;
}

// Runs a comma list of Action.Command items in order: "Save.all,Log" runs Save with "all", then
// Log with an empty command. Only the first dot separates, so "Save.a.b" passes "a.b". True means
// at least one item named an action component, even if that action may not be called directly.
bool TznWebApp::AnswerDoPage(std::string_view command) {
  const size_t firstComma = command.find(',');
  std::string_view item = command.substr(0, firstComma);
  std::string_view remaining =
      firstComma == std::string_view::npos ? std::string_view() : command.substr(firstComma + 1);

  bool continueRequest = true;
  // The handler can stop the request here; then no action runs and OnExecDone is not fired.
  OnAppExecute(this, continueRequest);
  if (!continueRequest) return false;

  auto* info = dynamic_cast<TWebInfo*>(HubInfo());
  TWebAppOutput* output = WebOutput();
  // Called only once an action has been found, so the fallback below can still choose another page
  // before this code opens a response. The Active test keeps a second action from opening it
  // again.
  auto openOutput = [output] {
    if (output != nullptr && !output->Active()) output->Open();
  };
  bool namedAction = false;
  // An empty item ends the loop, so in "Save,,Log" the action Log is not reached.
  while (!item.empty()) {
    const size_t dot = item.find('.');
    const std::string actionName(item.substr(0, dot));
    const std::string actionCommand(dot == std::string_view::npos ? std::string_view()
                                                                  : item.substr(dot + 1));
    TComponent* component = info != nullptr ? info->FindActionComponent(actionName) : nullptr;
    // Names that are unknown, or belong to another kind of component, are skipped without a
    // message.
    if (auto* action = dynamic_cast<TWebActionNoSaveState*>(component)) {
      namedAction = true;
      openOutput();
      if (action->DirectCallOk()) {
        // Execute may destroy the action, so the reference is checked before the action is touched
        // again. Its command is cleared after success and failure alike, so it does not linger
        // until a later run.
        const ComponentRef<TWebActionNoSaveState> alive(action);
        action->SetCommand(actionCommand);
        try {
          action->Execute();
        } catch (...) {
          if (alive) action->SetCommand({});
          throw;
        }
        if (alive) action->SetCommand({});
      } else if (TWebBasicOutput* actionOutput = action->WebOutput()) {
        // Not callable from a URL: the page shows what was asked instead.
        actionOutput->SendComment(command);
      }
    }
    const size_t comma = remaining.find(',');
    item = remaining.substr(0, comma);
    remaining = comma == std::string_view::npos ? std::string_view() : remaining.substr(comma + 1);
  }

  // With no action named, the request moves to the NoDoPage default, or to cPageIdHomePage if that
  // is empty or "DO". "DO" is refused both times because it would lead straight back to this page.
  // False is returned, with the page id already changed when a page was found.
  if (!namedAction) {
    std::string page = AppDefault("NoDoPage");
    if (page.empty() || SameText(page, "DO")) page = AppDefault("cPageIdHomePage");
    if (!page.empty() && !SameText(page, "DO"))
      SetPageID(page);
    else if (output != nullptr)
      output->SendNoSuchPage("DO:" + std::string(command));
  }
  // Fires after the actions and after the fallback alike, but not when an action throws.
  OnExecDone(this);
  return namedAction;
}

}  // namespace tralvo
