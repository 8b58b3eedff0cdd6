// TWebApp: construction, published properties, the keyword table and its
// dispatch, and the helpers the macro groups share. The macros themselves
// live in WebAppLinks.cpp, WebAppHeaders.cpp, Anchors.cpp and
// WebAppPrograms.cpp.
#include "macros/webapp.h"

#include "base/Exception.h"
#include "base/TextUtil.h"
#include "macros/BuiltInPages.h"
#include "production/MacroParams.h"
#include "server/TWebOutputStream.h"

namespace tralvo {

namespace {

// The letters are internal codes and case-sensitive ("p" page, "P"
// assertprotocol).
constexpr std::string_view kKeywordTable =
    "a-action,b-actionr,c-go,d-gor,e-hide,f-hider,g-jump,h-jumpr,i-frame,j-href,k-js,l-flush,"
    "m-header,n-summary,o-close,p-page,q-bounce,P-assertprotocol,Q-bouncer,R-prologue,S-params,"
    "r-cookie,s-expires,t-embed,u-embedr,w-brandfile,x-dynjump,y-staticjump,z-brandjump,"
    "1-filelink,2-shell,3-start,4-except,5-nogo,6-dynaction,7-mailto,8-prefixcmd,9-prefixadd,"
    "0-prefixsub,A-anchor,B-abortmacro,";

// Built on the first call and kept for the life of the process: the list has no owner and is not
// deleted, so the returned reference stays valid even while static objects are being destroyed.
const TWebList& KeywordTable() {
  static const TWebList* table = [] {
    auto* list = new TWebList(nullptr, "WebAppKeywords");
    list->LoadKeywordTable(kKeywordTable);
    return list;
  }();
  return *table;
}

// The macros whose empty Target means the home page.
bool TargetDefaultsToHome(char code) {
  // The search is case-sensitive like the codes themselves: "q" is in the list, "Q" is not, and a
  // new letter must be added in its exact case.
  return std::string_view("85abcdefghipq").find(code) != std::string_view::npos;
}

}  // namespace

template <>
const EnumInfo& EnumInfoOf<TkwBuiltin>() {
  // The names stand in the order of the enumerators, so a new value of TkwBuiltin needs its name
  // at the same position here.
  static const EnumInfo info{"biSpeed",   "biSpeedT", "biIndex",   "biIndexT", "biErrors",
                             "biErrorsT", "biStatus", "biStatusT", "biEcho"};
  return info;
}

// For "News,all|class=x|Read|more" p1 is "News,all", rest "class=x|Read|more", mid "class=x", last
// "Read|more", target "News" and command "all". The order matters: the bars are cut first, so a
// comma in a later part does not end the Target.
TWebMacroParams SplitWebMacroParams(std::string_view params) {
  TWebMacroParams p;
  const TMacroParamSplit first = SplitMacroParam(params, '|');
  p.p1 = std::string(first.first);
  p.rest = std::string(first.rest);
  const TMacroParamSplit second = SplitMacroParam(first.rest, '|');
  if (second.found) {
    p.mid = std::string(second.first);
    p.last = std::string(second.rest);
  } else {
    // With a single "|" there is no Mid: "News|Read" gives last "Read" and leaves mid empty.
    p.last = p.rest;
  }
  const TMacroParamSplit target = SplitMacroParam(p.p1, ',');
  p.target = std::string(target.first);
  p.command = std::string(target.rest);
  return p;
}

TWebApp::TWebApp(TComponent* owner)
    : TWebAnimatedApp(owner),
      anchors_(std::make_unique<TWebList>(this, "Anchors")),
      hiddenLiterals_(std::make_unique<TWebValueList>(this, "HiddenLiterals")) {
  SetBuiltInsEnabled(true);
  // The result is not used; the call makes sure the shared table exists before this object handles
  // its first macro.
  KeywordTable();
}

TWebApp::~TWebApp() {
  // Must happen in the destructor body, because startedPrograms_ is destroyed once the body ends.
  ReapStartedPrograms();
}

const ClassInfo& TWebApp::StaticClass() {
  using C = TWebApp;
  // The default values given here must agree with what the constructor and the member initializers
  // set. BuiltIns and BuiltInsEnabled are two views of one set, so writing either changes what the
  // other reads.
  static const ClassInfo info =
      ClassBuilder<C>("TWebApp", &TWebAnimatedApp::StaticClass())
          .Property("BuiltIns", &C::BuiltIns, &C::SetBuiltIns)
          .Property("BuiltInsEnabled", &C::BuiltInsEnabled, &C::SetBuiltInsEnabled,
                    {.defaultValue = true})
          .Property("IsBuiltInPage", &C::IsBuiltInPage, &C::SetIsBuiltInPage, {.stored = false})
          .Property("Anchors", &C::Anchors, &C::SetAnchors, {.stored = false})
          .Property("AnchorsExpandOnAdd", &C::AnchorsExpandOnAdd, &C::SetAnchorsExpandOnAdd,
                    {.defaultValue = true})
          .Property("AnchorsExpandOnSend", &C::AnchorsExpandOnSend, &C::SetAnchorsExpandOnSend,
                    {.defaultValue = true})
          .EventProperty("OnBuiltInPage", &C::OnBuiltInPage)
          .EventProperty("OnAnchor", &C::OnAnchor)
          .EventProperty("OnAnchorText", &C::OnAnchorText)
          .EventProperty("OnProcessCheckBoxes", &C::OnProcessCheckBoxes)
          .Build();
  return info;
}

// On fills the set with every value up to biEcho and replaces a narrower selection made through
// BuiltIns; off empties it. The loop bound is the last enumerator, so a value added after biEcho
// needs the bound moved.
void TWebApp::SetBuiltInsEnabled(bool on) {
  builtIns_ = {};
  if (!on) return;
  for (int i = 0; i <= static_cast<int>(TkwBuiltin::biEcho); ++i)
    builtIns_.Include(static_cast<TkwBuiltin>(i));
}

bool TWebApp::AnswerBuiltInPage(std::string_view pageId, int64_t session,
                                std::string_view command) {
  if (TWebAnimatedApp::AnswerBuiltInPage(pageId, session, command)) return true;
  return TWebBuiltInPages(*this).Answer(pageId, session, command);
}

// The contents are copied and the list object itself stays, so a pointer obtained from Anchors()
// remains valid. Null empties the list, and handing back the app's own list changes nothing.
void TWebApp::SetAnchors(TWebList* list) {
  if (list == nullptr)
    anchors_->Clear();
  else if (list != anchors_.get())
    anchors_->Assign(*list);
}

// ---- Dispatch ---------------------------------------------------------------------

char TWebApp::KeywordCodeOf(std::string_view name) {
  return KeywordTable().KeywordCode(name);
}

void TWebApp::FireKeywordTrace(std::string_view name, std::string_view params) {
  if (!Tracing() || !OnTraceMacro) return;
  // The trace handler's own output must not be traced.
  TraceOff();
  // Tracing has to come back on both ways out; otherwise a handler that throws would leave it off
  // for the macros that follow.
  try {
    OnTraceMacro(this, std::string(name) + "|" + std::string(params), true);
  } catch (...) {
    TraceOn();
    throw;
  }
  TraceOn();
}

// Turns the name into its letter, cuts the parameters once and passes them to the handler of that
// letter. False means that neither the parent nor this layer knows the name, which lets a derived
// class try its own table.
bool TWebApp::HandleMacroKeyword(std::string_view name, std::string_view params) {
  if (TWebAnimatedApp::HandleMacroKeyword(name, params)) return true;
  const char code = KeywordCodeOf(name);
  if (code == '\0') return false;
  FireKeywordTrace(name, params);

  TWebMacroParams p = SplitWebMacroParams(params);
  if (TargetDefaultsToHome(code) && p.target.empty()) p.target = AppDefault("HomePage");
  switch (code) {
    // Names that share a handler pass their letter along, so the handler can tell the variants
    // apart.
    case 'a':
    case 'b':
    case '6':
      DoAction(p, code);
      break;
    case 'g':
    case 'h':
    case 'x':
    case 'y':
    case 'z':
    case '1':
      DoJump(p, code);
      break;
    case 'c':
    case 'd':
    case 'e':
    case 'f':
      DoGo(p, code);
      break;
    case '5':
      DoNoGo(p);
      break;
    case 'i':
      DoFrame(p);
      break;
    case 't':
    case 'u':
      DoEmbed(p, code == 'u');
      break;
    case 'j':
      DoHref(p);
      break;
    case 'k':
      DoJs(p);
      break;
    case '7':
      DoMailto(p);
      break;
    case 'p':
      DoPage(p);
      break;
    case 'q':
    case 'Q':
      // Bounce, header, summary, close and except work on the uncut parameter text, not on p.
      DoBounce(params, code == 'Q');
      break;
    case 'P':
      DoAssertProtocol(p);
      break;
    case 'r':
      DoCookie(p);
      break;
    case 's':
      DoExpires(p);
      break;
    case 'm':
      DoHeader(params);
      break;
    case 'R':
      DoPrologue(p);
      break;
    case 'n':
      DoSummary(params);
      break;
    case 'l':
      DoFlush(p);
      break;
    case 'o':
      DoClose(params);
      break;
    case 'S':
      DoParams(p);
      break;
    case 'w':
      DoBrandFile(p);
      break;
    case '2':
      DoProgram(p, "shell", true);
      break;
    case '3':
      DoProgram(p, "start", false);
      break;
    case '4':
      // Except and abortmacro leave by exception, so nothing after the switch runs for them.
      throw Exception(std::string(params));
    case 'B':
      throw EAbortMacro();
    case '8':
    case '9':
    case '0':
      DoPrefix(p, code);
      break;
    case 'A':
      DoAnchor(p);
      break;
    // Each letter of the table has a case above. One added without a case would land here and
    // still be reported as handled.
    default:
      break;
  }
  return true;
}

// ---- Shared helpers ---------------------------------------------------------------

void TWebApp::Write(std::string_view text) {
  // Without an output the text is dropped silently.
  if (TWebAppOutput* output = WebOutput()) output->Send(text);
}

std::string TWebApp::TargetOrHome(std::string_view target) const {
  return target.empty() ? AppDefault("HomePage") : std::string(target);
}

// With an empty Last the link text is the target without its frame: "News-main" shows "News". Mid
// becomes the attributes, with a blank put in front if it lacks one, since it follows the URL
// directly.
std::string TWebApp::LinkElement(std::string_view url, const TWebMacroParams& p) const {
  std::string text = p.last;
  if (text.empty()) text = p.target.substr(0, p.target.find('-'));
  std::string attributes;
  if (!p.mid.empty()) attributes = p.mid.front() == ' ' ? p.mid : " " + p.mid;
  return "<A HREF=" + std::string(url) + attributes + ">" + text + "</A>";
}

bool TWebApp::IsOtherPage(std::string_view target) {
  std::string expanded(target);
  // Expansion comes before the cutting below because a macro may produce the application or frame
  // part. The views taken from here on point into this string, so it must not change afterwards.
  if (expanded.find("%=") != std::string::npos) expanded = ExpandString(expanded);
  std::string_view reference(expanded);
  // The frame goes first, then the application: "Shop:Cart-main" leaves "Shop:Cart", then app
  // "Shop" and page "Cart". An empty application, as in ":Cart", counts as the current one.
  reference = reference.substr(0, reference.find('-'));
  std::string_view page = reference;
  if (const size_t colon = reference.find(':'); colon != std::string_view::npos) {
    const std::string_view app = reference.substr(0, colon);
    page = reference.substr(colon + 1);
    if (!app.empty() && !SameText(app, TheAppID())) return true;
  }
  if (page.empty()) page = AppDefault("HomePage");
  return !SameText(page, GetPageID());
}

// ---- Hooks ------------------------------------------------------------------------

void TWebApp::PageEpilogue() {
  // The anchors go in before the inherited epilogue, while their insertion points still match the
  // output they were recorded against.
  InsertAnchors();
  TWebAnimatedApp::PageEpilogue();
}

void TWebApp::ProcessCheckBoxesHook(bool& process, bool& clearPending) {
  // The handler runs after the inherited step and therefore has the last word on both flags.
  TWebAnimatedApp::ProcessCheckBoxesHook(process, clearPending);
  OnProcessCheckBoxes(this, process, clearPending);
}

TWebValueList* TWebApp::SessionLiterals() const {
  // While the flag is set, lookups and writes reach a private list instead of the session. Text
  // areas have no such substitute and give null, so callers must allow for that.
  if (hideSurferValues_) return hiddenLiterals_.get();
  return TWebAnimatedApp::SessionLiterals();
}

const TWebListCollection* TWebApp::SessionTextAreas() const {
  if (hideSurferValues_) return nullptr;
  return TWebAnimatedApp::SessionTextAreas();
}

}  // namespace tralvo
