// The link macros of TWebApp: form actions, links to pages, frames and
// embedded objects, plain and mail links, page jumps, redirects and the
// command prefixes.
#include "base/Exception.h"
#include "base/TextUtil.h"
#include "macros/WebAppText.h"
#include "macros/webapp.h"
#include "production/MacroParams.h"
#include "server/cgiserv.h"

namespace tralvo {

namespace {

// Mid as attributes: one blank in front unless it already has one.
std::string Attributes(std::string_view mid) {
  // The caller appends the result directly behind a quoted attribute, so the blank is what
  // separates the two.
  if (mid.empty()) return {};
  if (mid.front() == ' ') return std::string(mid);
  return " " + std::string(mid);
}

}  // namespace

// Writes the bare address rather than a whole tag; the code only chooses which kind of address is
// built.
void TWebApp::DoAction(const TWebMacroParams& p, char code) {
  std::string url;
  if (code == 'b')
    url = GetJumpURLRandom(p.target, p.command);
  else if (code == '6')
    url = GetDynJumpURL(p.target, p.command);
  else
    url = GetJumpURL(p.target, p.command);
  Write(QuotedPart(url));
}

// The code selects the address builder and nothing else; LinkElement makes the link in the same
// way for all of them.
void TWebApp::DoJump(const TWebMacroParams& p, char code) {
  std::string url;
  switch (code) {
    case 'h':
      url = GetJumpURLRandom(p.target, p.command);
      break;
    case 'x':
      url = GetDynJumpURL(p.target, p.command);
      break;
    case 'y':
      url = GetStaticJumpURL(p.target, p.command);
      break;
    case 'z':
      url = GetBrandJumpURL(p.target, p.command);
      break;
    case '1':
      url = GetFileLinkURL(p.target, p.command);
      break;
    default:
      url = GetJumpURL(p.target, p.command);
      break;
  }
  Write(LinkElement(url, p));
}

// go and gor write a link, or the plain text on the current page; hide and
// hider write nothing there. Parameters: Target,Command | text, or
// Target,Command | attributes | text [| plain].
void TWebApp::DoGo(const TWebMacroParams& p, char code) {
  const TMacroParamSplit texts = SplitMacroParam(p.last, '|');
  std::string linkText(texts.first);
  std::string plain(texts.rest);
  // With a doubled bar between the two texts the rest still starts with one, which is not part of
  // the plain text.
  if (!plain.empty() && plain.front() == '|') plain.erase(0, 1);
  // Each text stands in for the other when one is empty. If both are empty they stay so, and the
  // current page shows the command instead.
  if (plain.empty()) plain = linkText;
  if (linkText.empty()) linkText = plain;

  // Two independent choices are packed into the code: "d" and "f" take a random address, "e" and
  // "f" write nothing on the current page, so "f" does both.
  const bool random = code == 'd' || code == 'f';
  if (IsOtherPage(p.target)) {
    TWebMacroParams link = p;
    // LinkElement gets the link text alone, without the plain text that p.last may still carry.
    link.last = linkText;
    const std::string url =
        random ? GetJumpURLRandom(p.target, p.command) : GetJumpURL(p.target, p.command);
    Write(LinkElement(url, link));
    return;
  }
  const bool hide = code == 'e' || code == 'f';
  if (!hide) Write(plain.empty() ? p.command : plain);
}

void TWebApp::DoNoGo(const TWebMacroParams& p) {
  // The reverse view of a link: the last parameter appears on the named page itself, the middle
  // one on every other page.
  Write(SameText(p.target, GetPageID()) ? p.last : p.mid);
}

void TWebApp::DoFrame(const TWebMacroParams& p) {
  std::string tag = "<FRAME SRC=" + GetJumpURL(p.target, p.command);
  if (!p.last.empty()) tag += " NAME=" + p.last;
  Write(tag + ">");
}

void TWebApp::DoEmbed(const TWebMacroParams& p, bool random) {
  const std::string url =
      random ? GetJumpURLRandom(p.target, p.command) : GetJumpURL(p.target, p.command);
  std::string tag = "<EMBED src=" + url;
  if (!p.last.empty()) tag += " " + p.last;
  Write(tag + ">");
}

void TWebApp::DoHref(const TWebMacroParams& p) {
  std::string url = ExpandString(p.p1);
  const bool relative =
      !url.empty() && std::string_view("#./").find(url.front()) != std::string::npos;
  if (!relative && url.find("://") == std::string::npos) url = "http://" + url;
  const std::string text = p.last.empty() ? QuotedPart(url) : p.last;
  Write("<A HREF=\"" + url + "\"" + Attributes(p.mid) + ">" + text + "</A>");
}

void TWebApp::DoJs(const TWebMacroParams& p) {
  std::string function = p.p1;
  // A bare name becomes a call, "next" giving "next()", while "go(2)" keeps its arguments.
  if (function.find('(') == std::string::npos) function += "()";
  Write("<A HREF=JavaScript:" + function + ">" + p.last + "</A>");
}

void TWebApp::DoMailto(const TWebMacroParams& p) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  bool hide = false;
  std::string text = p.last;
  // The last parameter is either the link text or a flag. When it is a flag the text comes from
  // the middle one, and an empty text falls back to the address parameter.
  if (IsMailtoFlag(p.last)) {
    hide = IsTrueText(p.last);
    text = p.mid;
  }
  if (text.empty()) text = p.p1;
  output->SendMailto(p.p1, text, hide);
}

// A page jump inside this application aborts the production silently; the
// request cycle then produces the new page.
void TWebApp::DoPage(const TWebMacroParams& p) {
  const std::string target = LookupValue(p.target);
  std::string_view app;
  std::string_view page = target;
  if (const size_t colon = target.find(':'); colon != std::string::npos) {
    app = std::string_view(target).substr(0, colon);
    page = std::string_view(target).substr(colon + 1);
    // Naming this application explicitly is the same as naming no application, so the jump stays
    // internal.
    if (SameText(app, TheAppID())) app = {};
  }
  if (!app.empty()) {
    // Another application's page: a link to it carries the AppID, the
    // server prefix and the session, which the bare reference lacks.
    anchors_->Clear();
    if (TWebAppOutput* output = WebOutput())
      output->RedirectLocation(GetJumpURL(target, p.command));
    return;
  }
  // A jump to the page being produced does nothing; otherwise a page that names itself would be
  // aborted and started again each time.
  if (SameText(page, GetPageID())) return;
  std::string command = p.command;
  // Only a command that is wholly of the form "%=name=%" is looked up; other commands are taken
  // literally.
  if (StartsText("%=", command) && EndsText("=%", command)) command = LookupValue(command);
  // Page and command must be set before the throw, because the next production reads them and
  // nothing after the throw runs. The anchors belong to the abandoned output and are cleared as
  // well.
  SetPageID(std::string(page));
  SetCommand(command);
  anchors_->Clear();
  throw EAbort();
}

std::string TWebApp::RequestProtocolName() {
  const TWebServerCustom* server = CurrentServer();
  if (server == nullptr) return {};
  const std::string protocol = server->CGIRequestProtocol();
  // "HTTP/1.1" gives "HTTP"; a text without a slash is returned whole.
  return protocol.substr(0, protocol.find('/'));
}

// The target's form decides: "//" gets the request's protocol in front, a text starting with
// "http" or "%=" is used as written, and anything else is a page name looked up and turned into a
// jump address. An empty target means the application's HomePage default.
void TWebApp::DoBounce(std::string_view params, bool random) {
  const TMacroParamSplit split = SplitMacroParam(params, ',');
  std::string target(split.first);
  const std::string command(split.rest);
  if (target.empty()) target = AppDefault("HomePage");
  anchors_->Clear();

  std::string url;
  if (target.starts_with("//")) {
    url = RequestProtocolName() + URLDivider() + target;
  } else if (StartsText("http", target) || target.starts_with("%=")) {
    url = target;
    // The parameters were split at a comma that may be part of a complete address, so the two
    // pieces are joined again.
    if (!command.empty()) url += "," + command;
  } else {
    const std::string page = LookupValue(target);
    const std::string words = LookupValue(command);
    url = random ? GetJumpURLRandom(page, words) : GetJumpURL(page, words);
  }
  if (TWebAppOutput* output = WebOutput()) output->RedirectLocation(url);
}

// The redirect repeats the current page and command over the asked
// protocol, on the host the request named.
void TWebApp::DoAssertProtocol(const TWebMacroParams& p) {
  const std::string asked = LowerCase(Trim(p.p1));
  const std::string current = LowerCase(RequestProtocolName());
  // Acts only on a change between http and https. After the redirect the current protocol equals
  // the asked one, so the same macro does not redirect again.
  const bool switchesProtocol =
      (current == "http" && asked == "https") || (current == "https" && asked == "http");
  if (!switchesProtocol) return;
  anchors_->Clear();
  std::string link = QuotedPart(GetJumpURL(TheAppID() + ":" + GetPageID(), RequestCommand()));
  if (const size_t scheme = link.find("://");
      scheme != std::string::npos && StartsText("http", link)) {
    link = asked + link.substr(scheme);
  } else {
    const TWebServerCustom* server = CurrentServer();
    const std::string host = server != nullptr ? server->CGIServerName() : std::string();
    // A link without a scheme is completed with the server name, and the slash keeps host and path
    // apart.
    if (!link.starts_with("/")) link = "/" + link;
    link = asked + "://" + host + link;
  }
  if (TWebAppOutput* output = WebOutput()) output->RedirectLocation(link);
}

void TWebApp::DoPrefix(const TWebMacroParams& p, char code) {
  // The name comes from the first parameter or, when that is empty, from the target. What is set,
  // added or removed is the value looked up under that name, not the name itself.
  const std::string name = p.p1.empty() ? p.target : p.p1;
  const std::string value = LookupValue(name);
  if (code == '8')
    SetPrefixCmd(value);
  else if (code == '9')
    AddPrefixCommand(value);
  else
    RemovePrefixCommand(value);
}

}  // namespace tralvo
