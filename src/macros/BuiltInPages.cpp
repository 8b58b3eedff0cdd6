/*
 * Produces the application's own service pages: speed test, page index, error log, status and an
 * echo of the request. Answer matches the page id against the enabled built-ins, StartPage puts
 * session and command into the application, and one page method then writes through Output and
 * finishes with EndPage. All but the echo have a list and a table form that link to each other.
 * Fixed text goes through Send and SendLine and may hold %=name=% macros, while logged or
 * requested text is encoded and goes through WriteToBuffer.
 */
#include "macros/BuiltInPages.h"

#include <set>

#include "base/TWebException.h"
#include "base/TextUtil.h"
#include "core/WebList.h"
#include "macros/SlideSettings.h"
#include "macros/webapp.h"
#include "server/HtmlText.h"
#include "server/cgiserv.h"
#include "server/htmlsend.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

constexpr std::string_view kQ = "\"";
constexpr size_t kSpeedLabelWidth = 16;

// Lines up the values in the preformatted block: "Delay:" gets ten spaces. A label of sixteen
// characters or more is left as it is and would touch its value; the longest in use has fifteen.
std::string PaddedLabel(std::string_view label) {
  std::string text(label);
  if (text.size() < kSpeedLabelWidth) text.append(kSpeedLabelWidth - text.size(), ' ');
  return text;
}

// The definition's text after its third "," (after its last one when it
// has fewer; the whole text when it has none).
std::string DescriptionOf(std::string_view definition) {
  // Later commas belong to the description: "a,b,c,Home, sweet" gives "Home, sweet", "a,b" gives
  // "b" and "a," gives "".
  size_t start = 0;
  for (int commas = 0; commas < 3; ++commas) {
    const size_t comma = definition.find(',', start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return std::string(definition.substr(start));
}

// Without a comma find returns npos, and substr then takes the whole text.
std::string FirstField(std::string_view definition) {
  return std::string(definition.substr(0, definition.find(',')));
}

// Follows destinations through the Pages list from pageId as links do:
// until a destination names an application or a server, repeats, or is
// empty. The last destination followed.
std::string ResolvedDestination(const TWebAppPagesList& pages, std::string_view pageId) {
  // Ids are held in upper case, so that the set and the comparisons below treat "Home" and "HOME"
  // as one page.
  std::string current = UpperCase(pageId);
  std::set<std::string> seen;
  std::string destination = current;
  // insert reports false for an id already visited, which ends a circle such as A to B to A; the
  // result is then A. A page with no destination of its own resolves to itself.
  while (seen.insert(current).second) {
    const std::string next = UpperCase(Trim(FirstField(pages.ValueOf(current))));
    if (next.empty() || next == current) break;
    destination = next;
    // A destination with a colon or a parenthesis is more than a plain page id, so it is kept as
    // the result and not looked up in the list.
    if (next.find(':') != std::string::npos || next.find('(') != std::string::npos) break;
    current = next;
  }
  return destination;
}

// True when the destination has the form application:page and names
// another application or another page than pageId.
bool PointsElsewhere(std::string_view destination, std::string_view appId,
                     std::string_view pageId) {
  // A plain page id has no colon and stays within this application. "Shop:Cart(1)" is split into
  // "Shop" and "Cart", and "Shop:" stands for the same page id in Shop.
  const size_t colon = destination.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view app = TrimView(destination.substr(0, colon));
  std::string_view page = destination.substr(colon + 1);
  page = TrimView(page.substr(0, page.find('(')));
  if (page.empty()) page = pageId;
  return !SameText(app, appId) || !SameText(page, pageId);
}

}  // namespace

// ---- Free helpers -----------------------------------------------------------------

std::vector<TIndexEntry> IndexedPages(const TWebApp& app) {
  // Both forms of the index page use this list, so they show the same pages under the same
  // numbers. An application without a Pages list gives an empty result.
  std::vector<TIndexEntry> entries;
  const TWebAppPagesList* pages = app.Pages();
  if (pages == nullptr) return entries;
  for (int i = 0; i < pages->Count(); ++i) {
    const std::string_view line = (*pages)[i];
    const std::string pageId(NameOfLine(line));
    const std::string_view definition = ValueOfLine(line);
    std::string description = DescriptionOf(definition);
    // A description starting with one of these characters keeps its page out of the index. A page
    // with no description is still listed.
    if (!description.empty() &&
        (description[0] == '-' || description[0] == '/' || description[0] == '('))
      continue;
    // Leaves out pages whose chain of destinations ends at another application or at another page
    // given as application:page. A chain that ends at a plain page id stays in.
    if (PointsElsewhere(ResolvedDestination(*pages, pageId), app.TheAppID(), pageId)) continue;
    entries.push_back({pageId, std::move(description)});
  }
  return entries;
}

// Lines starting with "[" become headings with a list below: "[A]" followed by "x=1" gives
// "<h4>[A]</h4><ul>" and "<li>x=1</ul>". Empty lines stay empty, and the text is encoded before
// any tag is put around it.
std::string EchoText(std::string_view requestText) {
  std::vector<std::string> lines;
  bool blockOpen = false;
  for (;;) {
    const size_t end = requestText.find('\n');
    std::string_view line = requestText.substr(0, end);
    // Accepts both line endings; a carriage return left here would end up inside the tags.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      // The list of the block before ends on the line before this one.
      if (blockOpen) lines.back() += "</ul>";
      lines.push_back("<h4>" + HtmlEncode(line) + "</h4><ul>");
      blockOpen = true;
    } else {
      lines.push_back(line.empty() ? std::string() : "<li>" + HtmlEncode(line));
    }
    // Must come before the next step: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would never end.
    if (end == std::string_view::npos) break;
    requestText.remove_prefix(end + 1);
  }
  // An open block means at least one line was added, so back() is valid. If the text ends with a
  // newline, the closing tag lands on the empty last line.
  if (blockOpen) lines.back() += "</ul>";
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// ---- The pages ------------------------------------------------------------------

TWebAppOutput& TWebBuiltInPages::Output() const {
  // Throws instead of returning null, so the pages can use the reference unchecked. Each page
  // method asks for it first, before it sends anything.
  TWebAppOutput* output = app_.WebOutput();
  if (output == nullptr) throw TWebException(&app_, "No WebOutput");
  return *output;
}

bool TWebBuiltInPages::Answer(std::string_view pageId, int64_t session, std::string_view command) {
  // Called before the set of built-ins is read, so a change made there counts for this very
  // request. It is called for an empty page id too.
  app_.OnBuiltInPage(&app_);
  if (pageId.empty()) return false;
  const TkwBuiltins builtIns = app_.BuiltIns();
  // Keeps the order the pages rely on: session and command are set before the page method runs.
  // The page lambdas capture by reference, which works because they are called at once and not
  // stored.
  auto serve = [&](auto&& page) {
    StartPage(pageId, session, command);
    page();
    return true;
  };
  // Compared as a prefix, because the id may carry the delay as digits, as in "Speed5". With
  // biSpeedT off, "SpeedT" still matches here and gets the preformatted page; with biSpeed off,
  // neither form is served.
  if (builtIns.Has(TkwBuiltin::biSpeed) && StartsText("SPEED", pageId)) {
    const bool table = builtIns.Has(TkwBuiltin::biSpeedT) && StartsText("SPEEDT", pageId);
    return serve([&] { SpeedPage(pageId, table); });
  }
  struct Named {
    TkwBuiltin member;
    std::string_view id;
  };
  // These ids must match as a whole, without regard to case. A disabled member is passed over, so
  // its id ends in the false at the bottom.
  static constexpr Named kNamed[] = {
      {TkwBuiltin::biIndex, "Index"},   {TkwBuiltin::biIndexT, "IndexT"},
      {TkwBuiltin::biErrors, "Errors"}, {TkwBuiltin::biErrorsT, "ErrorsT"},
      {TkwBuiltin::biStatus, "Status"}, {TkwBuiltin::biStatusT, "StatusT"},
      {TkwBuiltin::biEcho, "Echo"},
  };
  for (const Named& named : kNamed) {
    if (!builtIns.Has(named.member) || !SameText(pageId, named.id)) continue;
    switch (named.member) {
      case TkwBuiltin::biIndex:
      case TkwBuiltin::biIndexT:
        return serve([&] { IndexPage(named.member == TkwBuiltin::biIndexT); });
      case TkwBuiltin::biErrors:
      case TkwBuiltin::biErrorsT:
        return serve([&] { ErrorsPage(pageId, command, named.member == TkwBuiltin::biErrorsT); });
      case TkwBuiltin::biStatus:
      case TkwBuiltin::biStatusT:
        return serve([&] { StatusPage(named.member == TkwBuiltin::biStatusT); });
      // Echo is the only member of the table without a case of its own. A new row in the table
      // needs a case above, or it would be answered with the echo page.
      default:
        return serve([&] { EchoPage(); });
    }
  }
  // No page was started here: status, session and command in the application have not been set by
  // StartPage.
  return false;
}

// The page methods get neither session nor, except for the error page, the command; what they need
// of them comes from the application, so this must run first.
void TWebBuiltInPages::StartPage(std::string_view pageId, int64_t session,
                                 std::string_view command) {
  app_.SetStatus("Producing " + std::string(pageId) + " Page");
  app_.SetSession(session);
  app_.SetCommand(std::string(command));
}

// Common footer of all pages. It closes the output, so a page method must have sent everything
// before calling it.
void TWebBuiltInPages::EndPage() {
  TWebAppOutput& output = Output();
  output.Send(" %=Jump||HomePage=% ");
  output.SendLink("ServerRoot", "/");
  output.Send("<hr>");
  output.Close();
}

// Title and body attributes travel in one argument, divided by "|".
void TWebBuiltInPages::SendHtmlOpen(const std::string& title) {
  Output().SendHtmlOpen(title + "|bgcolor=" + std::string(kQ) + "#FFFFFF" + std::string(kQ));
}

// The speed page asks for the random form in all its links; the other pages leave that argument
// out.
void TWebBuiltInPages::SendPageLink(std::string_view pageId, std::string_view text,
                                    std::string_view command, bool random) {
  const std::string url =
      random ? app_.GetJumpURLRandom(pageId, command) : app_.GetJumpURL(pageId, command);
  Output().Send("<A HREF=" + url + ">" + std::string(text) + "</A>");
}

// The result ends with a divider, so the caller only appends the command. With caller "/app", id
// "SHOP", page "Errors", divider ":" and random session "77" it is "/app?SHOP:Errors:77:". In
// filter mode it starts with "/" instead of "/app?", and the id and its divider drop out when
// unused or empty.
std::string TWebBuiltInPages::WhereFor(std::string_view pageId) {
  const std::string& divider = app_.URLDivider();
  const std::string caller = app_.CgiCaller();
  std::string url = app_.FilterMode() ? std::string("/") : caller + "?";
  const std::string appId = app_.GetAppID();
  url += app_.CgiUseAppId() && !appId.empty() ? appId + divider + std::string(pageId)
                                              : std::string(pageId);
  return url + divider + app_.RandomSession() + divider;
}

void TWebBuiltInPages::SpeedPage(std::string_view pageId, bool table) {
  TWebAppOutput& output = Output();
  const std::string title = "Speed Test for " + app_.TheAppID();
  // Only this page opens the output itself, since the refresh below is sent ahead of the HTML
  // opening.
  output.Open();
  const bool animating = app_.AnimationEnabled();
  if (animating) {
    // The delay comes from the page id, so "Speed5" gives 5 and a plain "Speed" gives 0. It is
    // noted in the session when there is one; the refresh is sent either way.
    const int delay = DigitsOf(pageId).value_or(0);
    if (TKwSession* session = app_.CurrentWebSession())
      session->Literals()->SetValue(kAnimationDelay, std::to_string(delay));
    const std::string& divider = app_.URLDivider();
    // The address repeats the page id as it was asked for, so the delay in it carries over to the
    // next trip.
    output.SendRefresh(
        delay, app_.CgiApp() + divider + std::string(pageId) + divider + app_.RandomSession());
    output.SendLineEnd();
  }
  SendHtmlOpen(title);
  // The current state stands as plain text and the other one as a link, so a click always
  // switches.
  if (animating) {
    output.Send("Start Animation   ");
    SendPageLink(pageId, "Stop Animation", "AnimationOff", true);
    output.SendLineEnd();
  } else {
    SendPageLink(pageId, "Start Animation", "AnimationOn", true);
    output.SendLine("   Stop Animation");
  }
  if (table) {
    // The cells name the same seven macros as kRows below, but are written out by hand; a new
    // measure has to be added in both places.
    output.SendLine("%=Expires|=%<P><CENTER><TABLE BORDER><CAPTION>" + title + "</CAPTION>");
    output.SendLine("<TH>Started<TH>Delay<TH>Elapsed (sec)");
    output.SendLine("<TH>Slide Counter<TH>Trip Time (ms)<TH>Trips/hr<TH>Trips/day</TH></TR>");
    output.SendLine("<TD>%=SlideBegin=%<TD>%=AnimationDelay=%<TD>%=SlideElapsed=%");
    output.SendLine("<TD>%=SlideCount=%<TD>%=SlideTrip=%<TD>%=SlidesHr=%<TD>%=SlidesDay=%</TR>");
    output.SendLine("</TABLE></CENTER>");
    SendPageLink("Speed", "View as preformatted text", {}, true);
  } else {
    output.SendHeading(2, title);
    output.SendLine("%=Expires|=%<pre>");
    static constexpr std::string_view kRows[][2] = {
        {"Started:", "SlideBegin"},         {"Delay:", "AnimationDelay"},
        {"Elapsed (sec):", "SlideElapsed"}, {"Slide Counter:", "SlideCount"},
        {"Trip Time (ms):", "SlideTrip"},   {"Trips/hr:", "SlidesHr"},
        {"Trips/day:", "SlidesDay"},
    };
    for (const auto& row : kRows)
      output.SendLine(PaddedLabel(row[0]) + "%=" + std::string(row[1]) + "=%");
    output.SendLine("</pre><hr>");
    // The links between the two forms carry no digits, so changing the form sets the delay back to
    // 0.
    SendPageLink("SpeedT", "View as table", {}, true);
  }
  EndPage();
  // Comes after EndPage, so the footer is still sent with the session in place. No other page here
  // ends the session.
  app_.EndSession();
}

void TWebBuiltInPages::IndexPage(bool table) {
  TWebAppOutput& output = Output();
  const std::string title = "Index of pages in " + app_.TheAppID();
  const std::vector<TIndexEntry> entries = IndexedPages(app_);
  SendHtmlOpen(title);
  if (!table) {
    output.SendHeading(2, title);
    output.SendLine("%=Expires|=%<ul>");
    // The number is part of the text because the list itself is unnumbered. It counts only the
    // entries shown, starting at 1.
    int number = 0;
    for (const TIndexEntry& entry : entries) {
      output.Send("<li>" + std::to_string(++number) + ". ");
      SendPageLink(entry.pageId, entry.pageId);
      output.SendLine(entry.description.empty() ? std::string() : " " + entry.description);
    }
    output.SendLine("</ul><hr>");
    SendPageLink("IndexT", "View as table");
  } else {
    output.SendLine("%=Expires|=%<CENTER><TABLE BORDER><CAPTION>" + title + "</CAPTION>" +
                    "<TH>#<TH>PageID<TH>Description</TH></TR>");
    int number = 0;
    for (const TIndexEntry& entry : entries) {
      output.Send("<TR><TD>" + std::to_string(++number) + "<TD>");
      SendPageLink(entry.pageId, entry.pageId);
      // Two single quotes mark a missing description, so the table cell is not left empty.
      output.SendLine("<TD>" + (entry.description.empty() ? "''" : entry.description) + "</TR>");
    }
    output.Send("<TR><TD COLSPAN=3>");
    SendPageLink("Index", "View as bulleted list");
    output.SendLine("</TR></TABLE></CENTER>");
  }
  EndPage();
}

void TWebBuiltInPages::ErrorsPage(std::string_view pageId, std::string_view command, bool table) {
  TWebAppOutput& output = Output();
  TWebErrorsList& errors = *app_.Errors();
  int cleared = 0;
  // Clearing happens before anything is sent, and the count is kept so that the page can report
  // it. CLEAR on an empty log leaves cleared at 0 and shows "None."
  if (SameText(command, "CLEAR") && errors.Count() > 0) {
    cleared = errors.Count();
    errors.Clear();
  }
  // The form posts back to the page id that was asked for, with CLEAR as its command, so the
  // answer comes in the same form, list or table.
  const std::string form = "<FORM METHOD=POST ACTION=" + std::string(kQ) + WhereFor(pageId) +
                           "CLEAR" + std::string(kQ) + ">";
  const std::string submit =
      "<input type=hidden name=null><input type=submit value=" + std::string(kQ) + "Clear Errors" +
      std::string(kQ) + ">";
  // Logged texts may carry what a surfer sent: encoded, never expanded.
  auto writeEntry = [&](const std::string& before, int index, const std::string& after) {
    // The number is the entry's index in the log and so starts at 0, unlike the index page. Only
    // the entry itself goes through WriteToBuffer; the markup around it is fixed text.
    output.Send(before + std::to_string(index) + (table ? "<TD>" : ". "));
    output.WriteToBuffer(HtmlEncode(errors[index]));
    output.SendLine(after);
  };
  if (!table) {
    const std::string title = "Errors logged for " + app_.TheAppID();
    SendHtmlOpen(title);
    output.SendHeading(2, title);
    output.SendLine("%=Expires|=%" + form + "<ul>");
    if (cleared > 0)
      output.SendLine("<li>Cleared " + std::to_string(cleared) + " Entries.");
    else if (errors.Count() == 0)
      output.SendLine("<li>None.");
    else
      for (int i = 0; i < errors.Count(); ++i) writeEntry("<li>", i, {});
    output.SendLine("</ul><hr>");
    output.SendLine("<br>");
    output.SendLine(submit + "</form>");
    SendPageLink("ErrorsT", "View as table");
  } else {
    SendHtmlOpen("Status of " + app_.TheAppID());
    output.SendLine("%=Expires|=%" + form);
    output.SendLine("<CENTER><TABLE BORDER><CAPTION>Errors logged for " + app_.TheAppID() +
                    "</CAPTION><TH>#<TH>Description</TH></TR>");
    // The same three cases as in the list form: just cleared, nothing logged, or the entries.
    if (cleared > 0)
      output.SendLine("<TR><TD>0<TD>Cleared " + std::to_string(cleared) + " Entries</TR>");
    else if (errors.Count() == 0)
      output.SendLine("<TR><TD>0<TD>None.</TR>");
    else
      for (int i = 0; i < errors.Count(); ++i) writeEntry("<TR><TD>", i, "</TR>");
    output.Send("<TR><TD COLSPAN=2>");
    output.SendLine(submit);
    output.SendNbsp(3);
    SendPageLink("Errors", "View as bulleted list");
    // The form was opened before the table and is closed after it, so the button in the last row
    // lies within it.
    output.SendLine("</TR></TABLE></CENTER></FORM>");
  }
  EndPage();
}

void TWebBuiltInPages::StatusPage(bool table) {
  TWebAppOutput& output = Output();
  const std::string title = "Status of " + app_.TheAppID();
  // The values are turned into text once, before the output starts, and both forms show these same
  // strings.
  const std::string updated = app_.IsUpdated() ? "TRUE" : "FALSE";
  const std::string shared = app_.ShareSessions() ? "TRUE" : "FALSE";
  const std::string served = std::to_string(app_.PageCount());
  SendHtmlOpen(title);
  if (!table) {
    output.SendHeading(2, title);
    output.SendLine("%=Expires|=%<ul>");
    output.SendLine("<li>Updated: " + updated);
    output.SendLine("<li>ShareSessions: " + shared);
    output.SendLine("<li>Pages Served this run: " + served);
    output.SendLine("</ul><hr>");
    SendPageLink("StatusT", "View as table");
  } else {
    output.SendLine("%=Expires|=%<CENTER><TABLE BORDER><CAPTION>" + title + "</CAPTION>" +
                    "<TH>Description<TH>Value</TH></TR>");
    output.SendLine("<TR><TD>Updated<TH>" + updated + "</TH></TR>");
    output.SendLine("<TR><TD>ShareSessions<TH>" + shared + "</TH></TR>");
    output.SendLine("<TR><TD>Pages Served this run<TH>" + served + "</TH></TR>");
    output.SendLine("<TR><TD COLSPAN=2>");
    SendPageLink("Status", "View as bulleted list");
    output.SendLine("</TR></TABLE></CENTER>");
  }
  EndPage();
}

void TWebBuiltInPages::EchoPage() {
  TWebAppOutput& output = Output();
  const std::string title = app_.TheAppID() + " Echo";
  SendHtmlOpen(title);
  output.SendHeading(2, title);
  output.SendLine("%=Expires|=%");
  // Without a current server the echo is empty, but the page is still completed with its heading
  // and footer.
  const TWebServerCustom* server = app_.CurrentServer();
  // The request is the surfer's text: encoded, never expanded.
  output.WriteToBuffer(EchoText(server != nullptr ? server->ComposeInputText() : std::string()) +
                       output.LineEnd());
  EndPage();
}

}  // namespace tralvo
