// The link builders of TWebSessionIDApp: page references, server prefixes,
// dynamic, static and exported links.
#include <set>
#include <string>

#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "core/webilist.h"
#include "hubinfo/WebInfoU.h"
#include "sessions/ExportPaths.h"
#include "sessions/webcore.h"

namespace tralvo {

namespace {

// Stands in links where the session part would go while a page is in export mode: GetJumpURL
// writes it, and BounceToFreshSession cuts it out of its URL again.
constexpr std::string_view kSessionPlaceholder = "%=Session=%";

void ReplaceAll(std::string& text, char from, char to) {
  for (char& c : text)
    if (c == from) c = to;
}

// "(SERVER)" or "(SERVER" (no closing bracket) -> "SERVER".
std::string ServerNameOf(std::string_view selector) {
  // remove_prefix on an empty view is undefined, so an empty selector leaves here. The first
  // character is dropped without a look: a selector must begin at its "(", as CutSelector returns
  // it.
  if (selector.empty()) return {};
  selector.remove_prefix(1);
  return std::string(selector.substr(0, selector.find(')')));
}

// Splits "text(selector" into the text and the selector from "(" on.
std::pair<std::string, std::string> CutSelector(std::string_view text) {
  // "PAGE(SRV)" gives "PAGE" and "(SRV)". The bracket stays in the selector, so an empty selector
  // means that no "(" was there at all.
  const size_t open = text.find('(');
  if (open == std::string_view::npos) return {std::string(text), {}};
  return {std::string(text.substr(0, open)), std::string(text.substr(open))};
}

// A handle written into URLs is a decimal number; anything else in a
// session literal is surfer text and stays out of the link.
bool IsHandleText(std::string_view text) {
  // Without this test an empty text would pass the loop as all digits, and a bare "." would follow
  // the AppID.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// A double quote ends the attribute the link is written into; no URL holds one.
std::string QuotedLink(std::string_view link) {
  std::string quoted = "\"";
  for (char c : link) {
    if (c == '"')
      quoted += "%22";
    else
      quoted += c;
  }
  quoted += '"';
  return quoted;
}

void RemoveTrailing(std::string& text, std::string_view divider) {
  // An empty divider matches at every end and removes nothing, so the loop below would not finish.
  if (divider.empty()) return;
  while (text.size() >= divider.size() &&
         text.compare(text.size() - divider.size(), divider.size(), divider) == 0)
    text.resize(text.size() - divider.size());
}

// Null when the hub's info is of another class; callers have to test for it.
TWebServerList* ServersOfHub() {
  auto* info = dynamic_cast<TWebSorterInfo*>(HubInfo());
  return info != nullptr ? info->WebServers() : nullptr;
}

// Switches a setting for the time of one call, also when it throws.
template <class Restore>
class ScopeExit {
 public:
  // The callables here capture locals by reference, so the guard must be declared after the values
  // it puts back. It runs in a destructor, where an exception would end the process.
  explicit ScopeExit(Restore restore) : restore_(std::move(restore)) {}
  ~ScopeExit() { restore_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  Restore restore_;
};

}  // namespace

// ---- Export names -------------------------------------------------------------

bool TWebSessionIDApp::IsMissingExportName(std::string_view name) {
  // The empty test has to come first: front() of an empty view is undefined.
  return name.empty() || SameText(name, "Not for output") || name.front() == '-';
}

std::string TWebSessionIDApp::ExportFileNameOf(std::string_view pageId) const {
  return Pages()->PageExportFileName(UpperCase(pageId));
}

std::string TWebSessionIDApp::CurrentPageId() const {
  if (const TWebPageInterface* page = CurrentPage()) return page->PageID();
  return ThePageID();
}

// An empty result means "no exported link", and GetPageURL then builds a dynamic one. A target
// with a selector is linked below that server's URL; any other is linked only when the current
// page has an export name too.
std::string TWebSessionIDApp::ExportLinkFor(const std::string& originPage) {
  const std::string target = ExportFileNameOf(originPage);
  if (IsMissingExportName(target)) return {};
  const auto [name, selector] = CutSelector(target);
  if (!selector.empty()) {
    std::string base;
    if (TWebServerList* servers = ServersOfHub())
      base = servers->ServerCgiUrl(ServerNameOf(selector));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + GetExportURL(name);
  }
  const std::string own = ExportFileNameOf(CurrentPageId());
  if (IsMissingExportName(own)) return {};
  std::string link = GetExportURL(name);
  const auto [ownName, ownSelector] = CutSelector(own);
  // A relative path holds only between pages of one server, so a current page whose own export
  // name carries a selector keeps the full form.
  if (exportRelativePaths_ && ownSelector.empty()) link = RelativeUrl(GetExportURL(ownName), link);
  return link;
}

// ---- Page references ----------------------------------------------------------

std::string TWebSessionIDApp::GetPageURL(std::string_view pageReference) {
  // Cleared on each call, as GetJumpURL reads it right after to choose the form of the link.
  exportedLink_ = false;
  std::string reference(pageReference);
  if (reference.empty()) reference = Defaults()->ValueOf("HomePage");
  reference = UpperCase(reference);

  // "APP:PAGE(SRV)" becomes app "APP", page "PAGE" and selector "(SRV)". ":PAGE" also leaves app
  // empty, but explicitlyEmpty tells it from a plain "PAGE", which gets the current application.
  auto [remainder, selector] = CutSelector(reference);
  std::string app;
  std::string page = remainder;
  bool explicitlyEmpty = false;
  if (const size_t colon = remainder.find(':'); colon != std::string::npos) {
    app = remainder.substr(0, colon);
    page = remainder.substr(colon + 1);
    explicitlyEmpty = app.empty();
  }
  // The page whose export name counts. ResolveAlias moves it along the chain, so it can differ
  // from the page written into a dynamic URL.
  std::string origin = page;
  if (selector.empty() && (app.empty() || SameText(app, TheAppID())) && !page.empty())
    ResolveAlias(page, app, selector, explicitlyEmpty, origin);

  // Done after the alias step, since a destination may name this application as well; such a link
  // then counts as a local one and can be exported.
  if (selector.empty() && SameText(app, TheAppID())) app.clear();
  // Another application, an explicitly empty one or another server.
  const bool namesAppId = explicitlyEmpty || !app.empty() || !selector.empty();

  if (!explicitlyEmpty && app.empty() && selector.empty()) {
    app = GetAppID();
    if (PageInExportMode()) {
      const std::string link = ExportLinkFor(origin);
      if (!link.empty()) {
        exportedLink_ = true;
        return link;
      }
    }
  } else if (app.empty() && !explicitlyEmpty) {
    app = TheAppID();
  }

  // Must run before the "?" is decided: it sets addQuestion_ and linkInFilterMode_ for this link,
  // and SessionTail reads the latter afterwards.
  const std::string prefix = GetServerPrefix(selector);
  if (namesAppId) app = NamedAppId(std::move(app), selector);

  std::string url = prefix;
  if (addQuestion_ && !linkInFilterMode_) url += '?';
  if (app.empty()) return url + page;
  const std::string& divider = URLDivider();
  url += app;
  if (!EndsText(divider, app)) url += divider;
  return url + page;
}

// With A leading to B, B to C and nothing after C, page becomes C and origin B. With A leading to
// B and B back to A, page and origin are both A.
void TWebSessionIDApp::ResolveAlias(std::string& page, std::string& app, std::string& selector,
                                    bool& explicitlyEmpty, std::string& origin) const {
  // Follows destinations; a chain that comes back to a page it passed
  // stops there instead of looping.
  std::set<std::string> passed{page};
  std::string previous;
  std::string current = page;
  bool repeated = false;
  while (true) {
    previous = current;
    current = UpperCase(Pages()->PageDestination(previous));
    // A page that is its own destination ends the chain here and does not count as repeated.
    if (current.empty() || current == previous) break;
    if (!passed.insert(current).second) {
      repeated = true;
      break;
    }
    // Set before the test below, so a destination in another application or server leaves origin
    // at the page that names it. Such a destination is not looked up further.
    origin = previous;
    if (current.find(':') != std::string::npos || current.find('(') != std::string::npos) break;
  }
  if (current.empty() || (repeated && current.find_first_of(":(") == std::string::npos)) {
    page = repeated ? current : previous;
    return;
  }
  auto [rest, cut] = CutSelector(current);
  selector = cut;
  if (const size_t colon = rest.find(':'); colon != std::string::npos) {
    app = rest.substr(0, colon);
    rest = rest.substr(colon + 1);
    explicitlyEmpty = app.empty();
  }
  // A destination without a page, such as "OTHER:" or "(SRV)", keeps the name of the page that led
  // there.
  page = rest.empty() ? previous : rest;
}

// App "SHOP" becomes "SHOP.12" when the session literal "SHOP.Handle" is 12; robot sessions get no
// handle.
std::string TWebSessionIDApp::NamedAppId(std::string app, const std::string& selector) {
  TWebValueList* literals = SessionLiterals();
  if (literals != nullptr && !app.empty() && !IsRobotSession()) {
    const std::string handle = literals->ValueOf(app + ".Handle");
    if (IsHandleText(handle)) app += "." + handle;
  }
  if (CgiUseHandle()) {
    // Building a link changes the session here: this application's handle is filed among its
    // literals.
    if (literals != nullptr) literals->SetValue(TheAppID() + ".Handle", ApplicationHandle());
    bool hide = CgiHideHandle() && selector.empty();
    if (!selector.empty()) {
      if (TWebServerList* servers = ServersOfHub())
        hide = hide || servers->ServerUsesFilter(ServerNameOf(selector));
    }
    // Applies to an empty app too, which turns into "-"; GetPageURL then writes it with a divider
    // in front of the page.
    if (hide) app.insert(0, "-");
  }
  return app;
}

// Returns the part before the AppID and sets addQuestion_ and linkInFilterMode_ as it goes. A
// named server is never linked in filter mode, whatever mode the current request uses.
std::string TWebSessionIDApp::GetServerPrefix(std::string_view selector) {
  if (!selector.empty()) {
    linkInFilterMode_ = false;
    TWebServerList* servers = ServersOfHub();
    if (servers == nullptr) {
      addQuestion_ = false;
      return {};
    }
    const std::string prefix = servers->ServerRunnerUrl(ServerNameOf(selector));
    addQuestion_ = servers->RunnerNamed();
    return prefix;
  }
  const std::string caller = CgiCaller();
  linkInFilterMode_ = FilterMode();
  addQuestion_ = !linkInFilterMode_;
  // Outside a live request the caller is a whole URL already.
  const bool absolute = caller.find("://") != std::string::npos;
  // In filter mode the caller is written only when a host has to be put before it; otherwise the
  // link starts at the root.
  if (linkInFilterMode_) return cgiUseHttp_ && !absolute ? CgiHTTP() + caller : std::string("/");
  return cgiUseHttp_ && !absolute ? CgiHTTP() + caller : caller;
}

// ---- Dynamic links ------------------------------------------------------------

std::string TWebSessionIDApp::GetJumpURL(std::string_view target, std::string_view command) {
  // Target "LIST-MAIN" is page LIST with frame MAIN; in the command, what follows the first ";" is
  // attribute text for the tag. Expansion comes first, so that a "-" from an expanded value is cut
  // like a written one.
  std::string fullTarget(target);
  if (fullTarget.find("%=") != std::string::npos) fullTarget = ExpandString(fullTarget);
  std::string words = CommandWithPrefix(command);

  std::string attributes;
  if (const size_t semicolon = words.find(';'); semicolon != std::string::npos) {
    attributes = words.substr(semicolon + 1);
    words.erase(semicolon);
  }
  std::string frame;
  if (const size_t dash = fullTarget.find('-'); dash != std::string::npos) {
    frame = fullTarget.substr(dash + 1);
    fullTarget.erase(dash);
  }

  // Has to precede the branches: it sets exportedLink_, and the linkInFilterMode_ that SessionTail
  // uses.
  const std::string url = GetPageURL(fullTarget);
  const std::string& divider = URLDivider();
  std::string link;
  if (exportedLink_) {
    link = QuotedLink(words.empty() ? url : url + "#" + words);
  } else if (PageInExportMode()) {
    link = QuotedLink(url + divider + std::string(kSessionPlaceholder) + divider + words);
  } else {
    link = QuotedLink(SessionTail(url, words));
  }
  // Runs before attributes and frame are added, because the spaces between those must stay.
  ReplaceAll(link, ' ', '+');
  if (!attributes.empty()) link += " " + attributes;
  if (!frame.empty()) link += " TARGET=\"" + LookupValue(frame) + "\"";
  return link;
}

// With divider "~" and session "5", url "/cgi?APP~PAGE" and words "FIND#TOP" give
// "/cgi#TOP?APP~PAGE~5~FIND".
std::string TWebSessionIDApp::SessionTail(const std::string& url, const std::string& words) {
  const std::string& divider = URLDivider();
  const std::string session = GetSessionPart();
  const size_t hash = words.find('#');
  const size_t question = url.find('?');
  std::string tail;
  if (!linkInFilterMode_ && hash != std::string::npos && question != std::string::npos &&
      !AnchorInQueryString()) {
    // The browser would take the anchor as part of the query: it goes in
    // front of the "?".
    tail = url.substr(0, question) + "#" + words.substr(hash + 1) + "?" + url.substr(question + 1) +
           divider + session + divider + words.substr(0, hash);
  } else {
    tail = url + divider + session + divider + words;
  }
  // An empty command, or an empty session part as well, leaves one or more dividers at the end;
  // all of them go.
  RemoveTrailing(tail, divider);
  return tail;
}

std::string TWebSessionIDApp::GetJumpURLRandom(std::string_view target, std::string_view command) {
  if (PageInExportMode()) return GetJumpURL(target, command);
  const bool before = randomMode_;
  // The earlier value is put back, not false, so a call made while random mode is already on
  // leaves it on.
  randomMode_ = true;
  ScopeExit restore([&] { randomMode_ = before; });
  return GetJumpURL(target, command);
}

std::string TWebSessionIDApp::GetDynJumpURL(std::string_view target, std::string_view command) {
  if (!PageInExportMode()) return GetJumpURL(target, command);
  SetPageInExportMode(false);
  // Reached only when export mode was on, so true is the value to return to.
  ScopeExit restore([&] { SetPageInExportMode(true); });
  return GetJumpURL(target, command);
}

std::string TWebSessionIDApp::GetFileLinkURL(std::string_view target, std::string_view command) {
  // Checked before any setting is touched. The settings changed below make the link itself carry
  // the AppID and keep the session out of cookie mode while it is built.
  if (!CgiUseFilter()) throw TWebException(this, kFileLinkNeedsFilter);
  const bool useAppId = CgiUseAppId();
  const bool inCookie = sessionInCookie_;
  SetCgiUseAppId(true);
  sessionInCookie_ = false;
  ScopeExit restore([&] {
    SetCgiUseAppId(useAppId);
    sessionInCookie_ = inCookie;
  });
  std::string link = GetJumpURLRandom(target, command);
  ReplaceAll(link, ':', '/');
  ReplaceAll(link, ' ', '+');
  return link;
}

// ---- Static links -------------------------------------------------------------

std::string TWebSessionIDApp::GetExportURL(std::string_view fileName) const {
  // Nothing is put between base and name, so ExportURL must bring its own last slash: "/out/" and
  // "a\b.htm" give "/out/a/b.htm".
  std::string base = AppDefault("ExportURL");
  if (base.empty()) base = "/";
  std::string url = base + std::string(fileName);
  ReplaceAll(url, '\\', '/');
  return url;
}

std::string TWebSessionIDApp::GetStaticURL(std::string_view pageId) const {
  // A "(SERVER" part is dropped, so the link lies below this application's ExportURL even for a
  // page exported to a named server.
  return GetExportURL(CutSelector(ExportFileNameOf(pageId)).first);
}

std::string TWebSessionIDApp::GetStaticJumpURL(std::string_view pageId,
                                               std::string_view anchor) const {
  std::string url = GetStaticURL(pageId);
  // "TOP" and "#TOP" give the same link; an empty anchor adds no "#".
  if (!anchor.empty())
    url += anchor.front() == '#' ? std::string(anchor) : "#" + std::string(anchor);
  return QuotedLink(url);
}

// The page's export file name travels as the command of a dynamic link to target: "PAGE#TOP" sends
// the file name of PAGE followed by "#TOP". A "#" with nothing behind it is dropped.
std::string TWebSessionIDApp::GetBrandJumpURL(std::string_view target,
                                              std::string_view pageAndAnchor) {
  const size_t hash = pageAndAnchor.find('#');
  std::string command = ExportFileNameOf(pageAndAnchor.substr(0, hash));
  ReplaceAll(command, '\\', '/');
  if (hash != std::string_view::npos && hash + 1 < pageAndAnchor.size())
    command += "#" + std::string(pageAndAnchor.substr(hash + 1));
  return GetDynJumpURL(target, command);
}

// Export mode is off for the whole call, so GetPageURL cannot answer with an exported file.
std::string TWebSessionIDApp::Where() {
  const bool exported = PageInExportMode();
  if (exported) SetPageInExportMode(false);
  ScopeExit restore([&] {
    if (exported) SetPageInExportMode(true);
  });
  const std::string& divider = URLDivider();
  std::string url;
  if (DynamicPage()) {
    const std::string caller = CgiCaller();
    url = FilterMode() ? std::string("/") : caller + "?";
    const std::string appId = GetAppID();
    url += CgiUseAppId() && !appId.empty() ? appId + divider + GetPageID() : GetPageID();
  } else {
    url = GetPageURL(GetPageID());
    if (url.find('?') == std::string::npos) url += '#';
  }
  // The last divider is kept, unlike in SessionTail, so text can be appended directly.
  return url + divider + RandomSession() + divider;
}

// ---- Bounce -------------------------------------------------------------------

void TWebSessionIDApp::BounceToFreshSession() {
  TWebBasicOutput* output = ResponseOutput();
  // Tested before the session is ended, so a call without an output fails with the session still
  // there.
  if (output == nullptr) throw TWebException(this, "No response output to bounce to");
  EndSessionWithDelete();
  const int64_t session = session_;
  const bool keepCookies = output->KeepCookiesOnBounce();
  // Zero only until the function is left, so that the link is built without the ended session's
  // number; the guard puts back the number and the cookie setting, also after an exception.
  session_ = 0;
  ScopeExit restore([&] {
    session_ = session;
    output->SetKeepCookiesOnBounce(keepCookies);
  });
  if (sessionInCookie_) {
    ClearSessionCookie();
    output->SetKeepCookiesOnBounce(true);
  }
  std::string url = GetJumpURL(TheAppID() + ":" + GetPageID(), RequestCommand());
  // The search goes on at the same position, since the text behind the erased part has moved up to
  // it.
  for (size_t at = url.find(kSessionPlaceholder); at != std::string::npos;
       at = url.find(kSessionPlaceholder, at))
    url.erase(at, kSessionPlaceholder.size());
  output->RedirectLocation(url);
}

void TWebSessionIDApp::ClearSessionCookie() {
  TWebBasicOutput* output = ResponseOutput();
  if (output == nullptr) return;
  std::string line = "Set-Cookie: SESSION=; path=/";
  const std::string domainName = AppDefault("Domain");
  std::string domain = domainName.empty() ? std::string() : LookupValue(domainName);
  // A line break in the value would end the header line early and start another one.
  std::erase_if(domain, [](char c) { return c == '\r' || c == '\n'; });
  if (!domain.empty()) line += "; domain=" + domain;
  output->Headers()->Add(line);
}

}  // namespace tralvo
