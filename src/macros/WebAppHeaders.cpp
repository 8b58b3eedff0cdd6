// The response macros of TWebApp: cookies, expiry, header lines, the
// prologue, the summary, flush and close. No value reaches a header line
// with a line break in it: such a line is refused with an error note.
#include <ctime>

#include "base/TextUtil.h"
#include "macros/DateExpression.h"
#include "macros/WebAppText.h"
#include "macros/webapp.h"
#include "production/MacroParams.h"
#include "server/cgiserv.h"

namespace tralvo {

namespace {

// Starts with a blank and ends with ";" because DoCookie joins it between the value and the path
// without adding separators.
constexpr std::string_view kCookieDateForm = " Expires=|dddd, dd-mmm-yyyy hh:mm:ss| GMT;";
constexpr std::string_view kExpiresForm = "Expires: |ddd dd mmm yyyy hh:mm:ss| GMT";
constexpr std::string_view kPragmaNoCache = "#pragma: no-cache";

// The lines of the standard header block (status, server, date,
// connection, content type).
bool IsStandardHeaderLine(std::string_view line) {
  // DoPrologue deletes the lines that match here, so a prefix added to this list also removes such
  // lines set by a page.
  for (std::string_view prefix :
       {"HTTP/", "Status:", "Server:", "Date:", "Connection:", "Content-type:"})
    if (StartsText(prefix, line)) return true;
  return false;
}

}  // namespace

// Gives an empty text when there is no current server; DoExpires then adds no line and DoCookie
// leaves the expiry out.
std::string TWebApp::DateExpression(std::string_view when, std::string_view form) {
  const TWebServerCustom* server = CurrentServer();
  if (server == nullptr) return {};
  const std::string value = Trim(when);
  const std::time_t now = std::time(nullptr);
  if (value.empty() || value == "-1") {
    // An empty time or "-1" means expired at once. Browsers that name MSIE get the current time as
    // a date, the others the literal "-1" in the form.
    if (server->CGIUserAgent().find("MSIE") == std::string::npos) return DateFormWith(form, "-1");
    return FormatDateForm(form, now);
  }
  const std::optional<std::time_t> moment = WhenMoment(value, now);
  // A time that WhenMoment cannot read still gives a date, that of DateZeroMoment, so the line is
  // not dropped.
  return FormatDateForm(form, moment ? *moment : DateZeroMoment());
}

// Returns true only when the line is in the header list. The break test comes before the list is
// touched, so a refused line leaves an earlier header of the same kind in place. With a prefix the
// first matching line is replaced; an empty prefix always appends, which lets a page set several
// cookies.
bool TWebApp::AddHeaderLine(std::string_view macro, std::string line,
                            std::string_view replacePrefix) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return false;
  if (HoldsLineBreak(line)) {
    output->SendError(std::string(macro) + ": header line refused, it holds a line break");
    return false;
  }
  TWebList& headers = *output->Headers();
  if (!replacePrefix.empty()) {
    for (int i = 0; i < headers.Count(); ++i) {
      if (StartsText(replacePrefix, headers[i])) {
        headers.SetString(i, std::move(line));
        return true;
      }
    }
  }
  headers.Add(std::move(line));
  return true;
}

// Set-Cookie: N E P D S (see the file comment of webapp.h for the
// parameters Name=Value[,Path] | Expires[,Domain][,secure]).
void TWebApp::DoCookie(const TWebMacroParams& p) {
  const TMacroParamSplit nameValue = SplitMacroParam(p.target, '=');
  const std::string name = UpperCase(Trim(nameValue.first));

  const TMacroParamSplit expirySplit = SplitMacroParam(p.last, ',');
  const TMacroParamSplit domainSplit = SplitMacroParam(expirySplit.rest, ',');
  const std::string expires = Trim(expirySplit.first);
  std::string domain = Trim(domainSplit.first);
  std::string secure = Trim(domainSplit.rest);
  // The domain may be left out: in "30,secure" the word lands in the domain's place and is moved
  // to where it belongs.
  if (SameText(domain, "secure")) {
    secure = domain;
    domain.clear();
  }

  std::string n;
  std::string e;
  // Deleting ignores a given value: the cookie goes out empty, with the moment
  // CookieDeletionMoment gives.
  if (expires == "-1") {
    n = name + "=;";
    e = FormatDateForm(kCookieDateForm, CookieDeletionMoment());
  } else {
    if (nameValue.found)
      n = " " + name + "=" + QuotedPart(ExpandString(nameValue.rest));
    else
      n = name + "=";
    n += ";";
    // Without an Expires attribute the browser keeps the cookie for its session only; an empty
    // time and "0" both ask for that.
    if (!expires.empty() && expires != "0") e = DateExpression(expires, kCookieDateForm);
  }
  std::string path = " path=" + (p.command.empty() ? std::string("/") : ExpandString(p.command));
  if (domain.empty()) domain = AppDefault("Domain");
  std::string d;
  if (!domain.empty()) {
    d = " domain=" + ExpandString(domain);
    // The path gets its ";" only when a domain follows, and "secure" brings its own, so the line
    // reads " path=/; secure" or " path=/; domain=...; secure".
    path += ";";
  }
  const std::string s = SameText(secure, "secure") ? "; " + secure : std::string();
  AddHeaderLine("cookie", "Set-Cookie: " + n + e + path + d + s, {});
}

void TWebApp::DoExpires(const TWebMacroParams& p) {
  const std::string line = DateExpression(p.p1, kExpiresForm);
  if (line.empty() || !AddHeaderLine("expires", line, "Expires:")) return;
  if (!BrowserWantsPragmaNoCache()) return;
  // AddHeaderLine has returned true, so WebOutput() is not null here. The IndexOf test keeps a
  // repeated macro from adding the line twice.
  TWebList& headers = *WebOutput()->Headers();
  if (headers.IndexOf(kPragmaNoCache) < 0) headers.Add(std::string(kPragmaNoCache));
}

void TWebApp::DoHeader(std::string_view params) {
  // Expansion comes first, so that line breaks from inserted values are seen too. Breaks at the
  // ends are dropped; one in the middle makes AddHeaderLine refuse the line.
  const std::string line(WithoutOuterLineBreaks(ExpandString(params)));
  if (!line.empty()) AddHeaderLine("header", line, {});
}

void TWebApp::DoPrologue(const TWebMacroParams& p) {
  TWebAppOutput* output = WebOutput();
  if (output == nullptr) return;
  const std::string kind = Trim(p.p1);
  const std::string lower = LowerCase(kind);
  if (lower == "skip")
    output->SetPrologue(TWebPrologue::proSkip);
  else if (lower == "html")
    output->SetPrologue(TWebPrologue::proHTML);
  else if (lower == "text")
    output->SetPrologue(TWebPrologue::proText);
  else if (lower == "vrml")
    output->SetPrologue(TWebPrologue::proVRML);
  else if (lower == "ssi")
    output->SetPrologue(TWebPrologue::proWebSiteSSI);
  else {
    // A word that is none of the known kinds is itself the content type, passed on in its original
    // case.
    output->SetContentType(kind);
    output->SetPrologue(TWebPrologue::proCustom);
  }
  // Lines added by the page (cookies, own headers) stay; the standard
  // block is that of the new prologue.
  if (!output->Active()) return;
  TWebList& headers = *output->Headers();
  // Runs backwards because a deletion shifts the lines behind it.
  for (int i = headers.Count() - 1; i >= 0; --i)
    if (IsStandardHeaderLine(headers[i])) headers.Delete(i);
  // The remaining lines are saved first, since SetText replaces the whole list; they then follow
  // the standard block.
  const std::string pending = headers.Text();
  headers.SetText(output->StandardHeaderBlock() + pending);
}

void TWebApp::DoSummary(std::string_view params) {
  if (!params.empty()) Summary()->Add(std::string(params));
}

void TWebApp::DoFlush(const TWebMacroParams& p) {
  TWebAppOutput* output = WebOutput();
  const std::string what = LowerCase(Trim(p.p1));
  if (what.empty() || what == "out" || what == "body") {
    // Anchors hold positions in the page output, so they go together with the buffer. The summary
    // and the anchors can be cleared without an output, and an unknown word does nothing.
    if (output != nullptr) output->ResetBuffer();
    anchors_->Clear();
  } else if (what == "header") {
    if (output != nullptr) output->Headers()->Clear();
  } else if (what == "summary") {
    Summary()->Clear();
  } else if (what == "anchors") {
    anchors_->Clear();
  }
}

void TWebApp::DoClose(std::string_view params) {
  // The parameter is the last text of the page and must be written before the output closes.
  if (!params.empty()) Write(params);
  if (TWebAppOutput* output = WebOutput()) output->Close();
}

}  // namespace tralvo
