/*
 * Writes one page of dataset rows as HTML, in steps that share the row count and the start and end
 * flags. DoExecute drives them: InitScan sizes the page, Position moves the dataset and sets the
 * flags, WriteRows walks the rows and goes back to the page's first one, and SendButtons reads the
 * flags to decide which buttons stay links. Position must therefore run after InitScan and before
 * any button line. The button and caption texts come from two lists that LoadSettings fills,
 * captions first because the default links are built from them.
 */
#include "components/wdbscan.h"

#include <algorithm>
#include <cctype>

#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "components/SettingsCheck.h"
#include "components/Table.h"
#include "core/WebBase.h"
#include "server/htmlbase.h"
#include "sessions/webvars.h"

namespace tralvo {

// The names stand in the order of the enumerators, which the numeric property defaults in
// StaticClass also count by: 2 is dsbBelow here, and 1 is bmCaption for the button mode.
template <>
const EnumInfo& EnumInfoOf<TDataScanButtonOptions>() {
  static const EnumInfo info{"dsbNone", "dsbAbove", "dsbBelow", "dsbBoth"};
  return info;
}
template <>
const EnumInfo& EnumInfoOf<TDataScanModes>() {
  static const EnumInfo info{"dsByKey", "dsByChecked"};
  return info;
}
template <>
const EnumInfo& EnumInfoOf<TDataScanFeatures>() {
  static const EnumInfo info{"dsFirst",  "dsPrior", "dsNext",       "dsLast",
                             "dsRedraw", "dsPost",  "dsCheckBoxes", "dsInputFields"};
  return info;
}
template <>
const EnumInfo& EnumInfoOf<TGridButtonMode>() {
  static const EnumInfo info{"bmJump", "bmCaption", "bmHide"};
  return info;
}

namespace {

// dsbBoth satisfies both Above and Below, so such a block is written twice in one run.
bool Above(TDataScanButtonOptions where) {
  return where == TDataScanButtonOptions::dsbAbove || where == TDataScanButtonOptions::dsbBoth;
}
bool Below(TDataScanButtonOptions where) {
  return where == TDataScanButtonOptions::dsbBelow || where == TDataScanButtonOptions::dsbBoth;
}

// Tests for the name, not the value: a configured entry with an empty value counts as present and
// keeps its place over the default.
void AddWhenMissing(TWebValueList& list, std::string_view name, std::string_view value) {
  if (list.IndexOfName(name) < 0) list.Add(std::string(name) + "=" + std::string(value));
}

}  // namespace

TWebDataScan::TWebDataScan(TComponent* owner)
    : TWebDataLink(owner),
      buttonSpecs_(std::make_unique<TWebIniList>()),
      captions_(std::make_unique<TWebIniList>()) {
  LoadSettings();
}

const ClassInfo& TWebDataScan::StaticClass() {
  using C = TWebDataScan;
  // Controls is not stored because its getter sends the form to the output as a side effect. The
  // defaults repeat the field initialisers in the header (PageHeight 5, ButtonMode 1 for
  // bmCaption), so a change to one needs the same change to the other.
  static const ClassInfo info =
      ClassBuilder<C>("TWebDataScan", &TWebDataLink::StaticClass())
          .Creator()
          .ReadOnly("Controls", &C::Controls, {.stored = false})
          .Property("DataScanOptions", &C::DataScanOptions, &C::SetDataScanOptions)
          .Property("PageHeight", &C::PageHeight, &C::SetPageHeight, {.defaultValue = int64_t{5}})
          .Property("ScanMode", &C::ScanMode, &C::SetScanMode, {.defaultValue = int64_t{0}})
          .Property("ControlsWhere", &C::ControlsWhere, &C::SetControlsWhere,
                    {.defaultValue = int64_t{2}})
          .Property("ButtonsWhere", &C::ButtonsWhere, &C::SetButtonsWhere,
                    {.defaultValue = int64_t{2}})
          .ReadOnly("ButtonSpecs", &C::ButtonSpecs, {.stored = false})
          .Property("ButtonMode", &C::ButtonMode, &C::SetButtonMode, {.defaultValue = int64_t{1}})
          .Property("ButtonAutoHide", &C::ButtonAutoHide, &C::SetButtonAutoHide,
                    {.defaultValue = false})
          .Property("OverlapScroll", &C::OverlapScroll, &C::SetOverlapScroll,
                    {.defaultValue = false})
          .ReadOnly("Captions", &C::Captions, {.stored = false})
          .EventProperty("OnRowStart", &C::OnRowStart)
          .EventProperty("OnRowEnd", &C::OnRowEnd)
          .EventProperty("OnSendButtons", &C::OnSendButtons)
          .EventProperty("OnInit", &C::OnInit)
          .EventProperty("OnFinish", &C::OnFinish)
          .EventProperty("OnEmptyDataSet", &C::OnEmptyDataSet)
          .Build();
  return info;
}

// ---- settings ------------------------------------------------------------------------------

void TWebDataScan::LoadSettings() {
  TWebBasicApp* app = WebApp();
  std::string problem = AppSettingsProblem(app);
  // The section names are built from the component name, so an unnamed component reads nothing and
  // gets the defaults alone.
  if (problem.empty() && !Name().empty()) {
    try {
      buttonSpecs_->LoadSection(app->WebIni(), Name() + ".ButtonSpecs");
      captions_->LoadSection(app->WebIni(), Name() + ".Captions");
    } catch (const std::exception& error) {
      problem = std::string("WebIni: \r\nException: ") + error.what();
    }
  }
  // Without an application the problem goes unlogged. In either case the code goes on to the
  // defaults, so a failed read still leaves usable lists.
  if (!problem.empty() && app != nullptr)
    WriteInfoLog(Name() + ":\r\n" + problem + ".\r\nINI file not updated.");

  TWebValueList& captions = *captions_;
  AddWhenMissing(captions, "First", "First Page");
  AddWhenMissing(captions, "Prior", "Prior Page");
  AddWhenMissing(captions, "This", "Undo");
  AddWhenMissing(captions, "Next", "Next Page");
  AddWhenMissing(captions, "Last", "Last Page");
  AddWhenMissing(captions, "Post", "<input type=submit value=\"Post\">");
  AddWhenMissing(captions, "Rows", "<B>Rows</B>:");
  AddWhenMissing(captions, "Redraw", "<input type=submit value=\"Redraw\">");
  TWebValueList& specs = *buttonSpecs_;
  // Three parts parted by commas: opening, separator and closing. SendButtons drops the quotes and
  // splits it.
  AddWhenMissing(specs, "Delimiters", "\"\"|| \",\" || \",\" ||\"\"");
  auto link = [&](const char* command) {
    return "<A HREF=\"%=where=%" + Name() + "." + command + "\">" + captions.ValueOf(command) +
           "</A>";
  };
  // An option adds its default entry when it is on; nothing here removes an entry when it is off.
  // SendButtons writes the entries in list order.
  if (options_.Has(TDataScanFeatures::dsFirst)) AddWhenMissing(specs, "First", link("First"));
  if (options_.Has(TDataScanFeatures::dsPrior)) AddWhenMissing(specs, "Prior", link("Prior"));
  if (options_.Has(TDataScanFeatures::dsNext)) AddWhenMissing(specs, "Next", link("Next"));
  if (options_.Has(TDataScanFeatures::dsLast)) AddWhenMissing(specs, "Last", link("Last"));
  if (options_.Has(TDataScanFeatures::dsPost))
    AddWhenMissing(specs, "Post", "<input type=hidden name=null>" + captions.ValueOf("Post"));
  // The redraw option is stored under the name This, the keyword that Position understands, with
  // the caption of the same name.
  if (options_.Has(TDataScanFeatures::dsRedraw)) AddWhenMissing(specs, "This", link("This"));
}

bool TWebDataScan::DoUpdate() {
  const bool linked = TWebDataLink::DoUpdate();
  TWebDataSource* source = WebDataSource();
  // The source is updated only when it is not yet up to date. The settings are read even when the
  // result is false, so the button texts do not depend on the data being there.
  const bool ready = linked && source != nullptr && source->DataSet() != nullptr &&
                     (source->IsUpdated() || source->Update());
  LoadSettings();
  return ready;
}

void TWebDataScan::SetWebApp(TWebBasicApp* app) {
  TWebDataLink::SetWebApp(app);
  // LoadSettings reads through the application, so lists read under a former one no longer count
  // as up to date.
  SetqkUpdated(false);
}

int TWebDataScan::VerbCount() const {
  // The three verbs of this class come first and those of the base follow, so base verb 0 has
  // index 3 here. VerbText and RunVerb subtract the same 3; adding a verb means changing all three
  // methods.
  return 3 + TWebDataLink::VerbCount();
}

std::string TWebDataScan::VerbText(int index) const {
  static const char* kVerbs[] = {"Edit Button Specs", "Edit Captions", "Reset Button&Captions"};
  if (index >= 0 && index < 3) return kVerbs[index];
  return TWebDataLink::VerbText(index - 3);
}

void TWebDataScan::RunVerb(int index) {
  if (index == 2) {
    // The emptied lists are saved as well as cleared, or the next LoadSettings would read the old
    // sections back. If saving fails, the error is logged and the refresh still runs.
    buttonSpecs_->Clear();
    captions_->Clear();
    try {
      buttonSpecs_->SaveSection();
      captions_->SaveSection();
    } catch (const std::exception& error) {
      WriteInfoLog(Name() + ": " + error.what());
    }
    Refresh();
    return;
  }
  if (index == 0 || index == 1) {
    WriteInfoLog(Name() + ": " + VerbText(index));
    return;
  }
  TWebDataLink::RunVerb(index - 3);
}

// ---- state ----------------------------------------------------------------------------------

std::string TWebDataScan::GetState() const {
  return std::to_string(pageHeight_) + "|" + TWebDataLink::GetState();
}

void TWebDataScan::SetState(const std::string& state) {
  // Splits at the first bar only, so the base state may hold bars of its own. Without a bar the
  // whole text is taken as the height and the base gets an empty state.
  const size_t bar = state.find('|');
  std::string height = state.substr(0, bar);
  const std::string rest = bar == std::string::npos ? std::string() : state.substr(bar + 1);
  TWebDataSource* source = WebDataSource();
  if (auto* session = source != nullptr ? source->Session() : nullptr) {
    const std::string literal = Name() + ".PageHeight";
    if (session->Literals()->IndexOfName(literal) >= 0) {
      height = session->Literals()->ValueOf(literal);
      session->Literals()->SetValue(literal, "");
    }
  }
  const std::string trimmed = Trim(height);
  char* end = nullptr;
  const long value = std::strtol(trimmed.c_str(), &end, 10);
  // The whole text must be a number: an empty text or "12x" leaves the page height as it was. "-3"
  // passes and SetPageHeight turns it into 0, which means all rows on one page.
  if (!trimmed.empty() && end != nullptr && *end == '\0') SetPageHeight(static_cast<int>(value));
  TWebDataLink::SetState(rest);
}

// ---- output helpers --------------------------------------------------------------------------

void TWebDataScan::Send(std::string_view text) const {
  if (TWebBasicOutput* output = WebOutput()) output->Send(text);
}

void TWebDataScan::SendLineEnd() const {
  if (TWebBasicOutput* output = WebOutput()) output->SendLineEnd();
}

TDataSet* TWebDataScan::ScanDataSet() const {
  return WebDataSource() != nullptr ? WebDataSource()->DataSet() : nullptr;
}

bool TWebDataScan::IsDBaseTable() const {
  return WebDataSource() != nullptr && WebDataSource()->IsDBaseTable(ScanDataSet());
}

std::string TWebDataScan::CommandLink(std::string_view command) const {
  return "%=where=%" + Name() + "." + std::string(command);
}

std::string TWebDataScan::Controls() const {
  SendControls();
  return {};
}

// ---- execution --------------------------------------------------------------------------------

void TWebDataScan::DoExecute() {
  if (TWebDataSource* source = WebDataSource()) source->Execute();
  TWebDataLink::DoExecute();
  // When InitScan returns false nothing more is written, neither buttons nor controls, and
  // FinishScan with its OnFinish event does not run.
  if (!IsUpdated() || !InitScan()) return;
  Position();
  // The controls are a form of their own and HTML forms cannot nest, so they go before the row
  // form opens or after it closes. The button lines go inside it, because the Post button must
  // submit the row fields.
  if (Above(controlsWhere_)) SendControls();
  if (options_.Has(TDataScanFeatures::dsPost)) {
    if (options_.Has(TDataScanFeatures::dsCheckBoxes)) {
      Send("<FORM METHOD=POST ACTION=\"%=where=%CKB\">");
      SendLineEnd();
    } else if (options_.Has(TDataScanFeatures::dsInputFields)) {
      Send("<FORM METHOD=POST ACTION=\"%=where=%\">");
      SendLineEnd();
    }
  }
  if (Above(buttonsWhere_)) SendButtons();
  WriteHeader();
  WriteRows();
  FinishScan();
  if (Below(buttonsWhere_)) SendButtons();
  // Must match the conditions that opened the form above; otherwise a closing tag is missing or
  // left over.
  if (options_.Has(TDataScanFeatures::dsPost) && (options_.Has(TDataScanFeatures::dsCheckBoxes) ||
                                                  options_.Has(TDataScanFeatures::dsInputFields))) {
    Send("</form>");
    SendLineEnd();
  }
  if (Below(controlsWhere_)) {
    if (Below(buttonsWhere_)) {
      Send("<br><br>");
      SendLineEnd();
    }
    SendControls();
  }
}

bool TWebDataScan::InitScan() {
  // Fires before the dataset is looked at, so a handler can still prepare it.
  OnInit(this);
  TDataSet* dataSet = ScanDataSet();
  if (dataSet == nullptr || !dataSet->Active() || WebApp() == nullptr) return false;
  if (pageHeight_ <= 0) dataSet->First();
  atStart_ = atEnd_ = shortPage_ = false;
  const int count = WebDataSource()->RecordCount();
  rowCount_ = count;
  // With 12 records and height 5 the page has 5 rows and the flags stay false until Position sets
  // them. With 3 records, or height 0, the page takes all the records and is both start and end.
  if (count > 0) {
    if (pageHeight_ > 0 && pageHeight_ < count)
      rowCount_ = pageHeight_;
    else
      atStart_ = atEnd_ = true;
  }
  // Only an open dataset without records gets the marker and OnEmptyDataSet; a missing or closed
  // one returned silently above.
  if (rowCount_ <= 0) {
    Send("<!-- Empty -->");
    OnEmptyDataSet(this);
    return false;
  }
  return true;
}

std::string TWebDataScan::CommandText() const {
  return Command().empty() ? HtmlParam() : Command();
}

bool TWebDataScan::StartRule(int countAtStart) const {
  TDataSet* dataSet = ScanDataSet();
  // The tests run from sure to less sure. Record numbers 0 and 1 mean the start and 2 or more does
  // not. A negative number gives no position, so the last line compares record counts instead. For
  // dBase tables the record number is not consulted.
  if (dataSet->Bof()) return true;
  if (IsDBaseTable()) return false;
  const int recNo = dataSet->RecNo();
  const int count = WebDataSource()->RecordCount();
  if ((recNo >= 0 && recNo < 2) || count < 2) return true;
  if (recNo >= 0) return false;
  return count != countAtStart && countAtStart == rowCount_;
}

bool TWebDataScan::EndRule() const {
  TDataSet* dataSet = ScanDataSet();
  if (dataSet->Eof()) return true;
  if (IsDBaseTable()) return false;
  // True when the page reaches the last record: with 5 rows and 12 records, record 8 gives 8 + 5 -
  // 1 = 12 and is the end, record 7 gives 11 and is not. A record number below 1 counts as 1.
  return std::max(1, dataSet->RecNo()) + rowCount_ - 1 >= WebDataSource()->RecordCount();
}

void TWebDataScan::Position() {
  TDataSet* dataSet = ScanDataSet();
  const std::string text = CommandText();
  const int count = WebDataSource()->RecordCount();
  const int n = rowCount_;
  // The controls form posts to the bare component name, so changing the page height or a selection
  // keeps the current row. Only height 0 goes back to the first record.
  if (text.empty() || SameText(text, Name())) {
    if (pageHeight_ > 0) {
      atStart_ = StartRule(count);
      atEnd_ = EndRule();
    } else {
      dataSet->First();
      atStart_ = atEnd_ = true;
    }
    return;
  }
  atStart_ = atEnd_ = false;
  Update();
  static const char* kKeywords[] = {"First", "Prior", "This", "Next", "Last", "Find"};
  // The loop does not stop at a match: keywords found in the text run in the order of this list.
  // What follows the keyword is its argument, digits for This and keys for Find.
  for (const char* keyword : kKeywords) {
    const size_t at = FindText(text, keyword);
    if (at == std::string::npos) continue;
    const std::string after = text.substr(at + std::string_view(keyword).size());
    if (SameText(keyword, "First")) {
      dataSet->First();
      atEnd_ = n >= count;
    } else if (SameText(keyword, "Prior")) {
      // Goes one row further than a page so that Bof shows whether the start was passed. With 5
      // rows, from row 11 it lands on row 5 and steps forward to 6; from row 6 it hits the start
      // and stays on row 1.
      dataSet->MoveBy(-(n + 1));
      if (dataSet->Bof())
        atEnd_ = n >= count;
      else
        dataSet->MoveBy(1);
    } else if (SameText(keyword, "This")) {
      int target = 0;
      size_t digits = 0;
      while (digits < after.size() && std::isdigit(static_cast<unsigned char>(after[digits])))
        ++digits;
      // This without digits counts as This1. Only a target beyond the current row moves the
      // dataset, so a plain This stays where it is.
      target = digits > 0 ? std::atoi(after.substr(0, digits).c_str()) : 1;
      int current = scanMode_ == TDataScanModes::dsByChecked ? 1 : dataSet->RecNo();
      if (current < 0) current = 1;
      if (target - current > 0) dataSet->MoveBy(target - current);
      // Looks a page ahead to learn whether the end is near, then undoes the move. At the end
      // fewer rows are passed than asked for, so the way back is the count MoveBy returned: from
      // row 8 of 12 with 5 rows it moves 4 and goes back 4.
      const int moved = dataSet->MoveBy(n);
      if (dataSet->Eof()) {
        atEnd_ = true;
        dataSet->MoveBy(-moved);
      } else {
        dataSet->MoveBy(-n);
      }
      // Probes for the start in the same way: one row back, and forward again unless that ran into
      // Bof.
      dataSet->MoveBy(-1);
      if (dataSet->Bof())
        atEnd_ = n >= count;
      else
        dataSet->MoveBy(1);
    } else if (SameText(keyword, "Next")) {
      atStart_ = false;
      // Moves two pages and back one, so that Eof tells whether the next page is the last. With 5
      // rows and 20 records, row 1 goes to 11 and back to 6.
      const int moved = dataSet->MoveBy(2 * n);
      if (dataSet->Eof()) {
        atEnd_ = true;
        // From row 6 of 12 with 5 rows, the move ends on row 12 after 6 rows. Without overlap it
        // goes back 2 to row 10 and the step below gives 11, a page of two rows. With overlap it
        // goes back 5 to row 7, then to 8, a full page that repeats rows 8 to 10.
        dataSet->MoveBy(overlapScroll_ ? -n : -(moved + 1 - n));
        atStart_ = dataSet->Bof();
        if (!dataSet->Bof()) dataSet->MoveBy(1);
      } else {
        dataSet->MoveBy(-n);
      }
    } else if (SameText(keyword, "Last")) {
      atEnd_ = true;
      dataSet->Last();
      // From row 12 with 5 rows this reaches row 7, and the step forward starts the page at 8, so
      // the last page is full. Reaching Bof means the page starts at the first record.
      dataSet->MoveBy(-n);
      atStart_ = dataSet->Bof();
      if (!dataSet->Bof()) dataSet->MoveBy(1);
    } else {
      WebDataSource()->FindKeys(after);
    }
    const int recNo = dataSet->RecNo();
    // The page is short when fewer rows remain than it holds: from record 11 of 12 with 5 rows, 15
    // is beyond 12. For dBase tables only the total is compared with the page size.
    shortPage_ = IsDBaseTable() ? count < n : count < std::max(1, recNo) + n - 1;
    atEnd_ = atEnd_ || dataSet->Eof() || shortPage_;
    atStart_ = StartRule(count);
  }
}

// ---- rows ---------------------------------------------------------------------------------------

void TWebDataScan::WriteOneRow() {
  bool ok = true;
  // A handler that clears ok skips the row and its OnRowEnd. The skipped row still takes up a
  // place on the page, since WriteRows counts on regardless.
  OnRowStart(this, WebDataSource(), ok);
  if (ok) ok = WriteRow();
  if (ok) OnRowEnd(this, WebDataSource());
}

void TWebDataScan::WriteRows() {
  TDataSet* dataSet = ScanDataSet();
  // The bookmark holds the page's first row. Prior and Next count from the current row, so leaving
  // the dataset at the end of the page would shift the next move.
  TBookmark mark = dataSet->GetBookmark();
  if (scanMode_ == TDataScanModes::dsByKey) {
    for (rowIndex_ = 1; rowIndex_ <= rowCount_; ++rowIndex_) {
      WriteOneRow();
      dataSet->Next();
      if (dataSet->Eof()) {
        // The data ended early, so the row count is cut to the rows walked, and FinishScan sees
        // the true number.
        rowCount_ = rowIndex_;
        break;
      }
    }
  } else if (auto* session = WebDataSource()->Session()) {
    // Checked rows are not limited by the page height. An entry needs an "@" in its name, with the
    // row's keys after it, and a value starting with Y in either case. The row index is the place
    // in the list, so passed-over entries leave gaps: if the second is unchecked, the rows are
    // numbered 1 and 3.
    TWebValueList& checked = *session->Checked();
    for (int i = 0; i < checked.Count(); ++i) {
      rowIndex_ = i + 1;
      const std::string name(checked.NameAt(i));
      const size_t at = name.find('@');
      const std::string_view value = checked.ValueAt(i);
      if (at == std::string::npos || value.empty() || UpCase(value[0]) != 'Y') continue;
      try {
        // Keys that are no longer found skip the entry without a message. The catch also covers
        // exceptions from the row events and WriteRow.
        if (WebDataSource()->FindKeys(name.substr(at + 1))) WriteOneRow();
      } catch (const std::exception&) {
        // A database error skips that entry.
      }
    }
  }
  try {
    dataSet->GotoBookmark(mark);
  } catch (const std::exception&) {
    // The page start may be gone; the next request finds its way again.
  }
}

// ---- buttons and controls
// -------------------------------------------------------------------------

void TWebDataScan::SendButtons() {
  // Handlers get the component's own list, not a copy, before it is checked and written, so they
  // can add or change buttons for this line.
  OnSendButtons(this, buttonSpecs_.get());
  // A single entry is taken to be the delimiters alone, with no button to write.
  if ((atStart_ && atEnd_ && buttonAutoHide_) || buttonSpecs_->Count() <= 1) return;
  std::string delimiters = buttonSpecs_->ValueOf("Delimiters");
  // The default delimiters become an opening of two bars, a separator of two bars between spaces
  // and a closing of two bars. With no comma the whole text is the opening; with one, the rest is
  // the separator.
  std::erase(delimiters, '"');
  const size_t first = delimiters.find(',');
  const size_t second =
      first == std::string::npos ? std::string::npos : delimiters.find(',', first + 1);
  const std::string opening = delimiters.substr(0, first);
  const std::string separator =
      first == std::string::npos ? std::string() : delimiters.substr(first + 1, second - first - 1);
  const std::string closing =
      second == std::string::npos ? std::string() : delimiters.substr(second + 1);
  Send(opening);
  // Finds the last real button, as the delimiters entry can stand at the end of the list, so that
  // no separator follows that button.
  int last = buttonSpecs_->Count() - 1;
  while (last >= 0 && SameText(buttonSpecs_->NameAt(last), "Delimiters")) --last;
  for (int i = 0; i < buttonSpecs_->Count(); ++i) {
    const std::string name(buttonSpecs_->NameAt(i));
    if (SameText(name, "Delimiters")) continue;
    std::string text(buttonSpecs_->ValueAt(i));
    // A button that leads nowhere from this page. bmCaption shows its plain caption, bmHide drops
    // it and bmJump leaves the link as it is. Post and This are not affected.
    const bool blocked = (atStart_ && (SameText(name, "First") || SameText(name, "Prior"))) ||
                         (atEnd_ && (SameText(name, "Last") || SameText(name, "Next")));
    if (blocked) {
      if (buttonMode_ == TGridButtonMode::bmCaption)
        text = captions_->ValueOf(name);
      else if (buttonMode_ == TGridButtonMode::bmHide)
        text.clear();
    }
    if (text.empty()) continue;
    Send(text);
    if (i != last) Send(separator);
  }
  Send(closing);
  SendLineEnd();
}

void TWebDataScan::SendControls() const {
  Send("<FORM METHOD=POST ACTION=\"%=where=%" + Name() + "\" >");
  SendLineEnd();
  // The field name is the literal that SetState looks for, and the value is a macro that the
  // output replaces with the current height.
  Send(captions_->ValueOf("Rows") + "<INPUT TYPE=TEXT NAME=" + Name() +
       ".PageHeight SIZE=3 MAXSIZE=3 VALUE= %=" + Name() + ".PageHeight=% >");
  SendLineEnd();
  if (TWebDataSource* source = WebDataSource()) {
    auto sendList = [&](TWebList* list) {
      for (int i = 0; i < list->Count(); ++i) {
        Send((*list)[i]);
        SendLineEnd();
      }
    };
    // The checked list offers display sets only. Otherwise arrangements, when there are any, take
    // the place of both the display sets and the index orders.
    if (scanMode_ == TDataScanModes::dsByChecked) {
      if (!source->DisplaySets()->Empty()) sendList(source->DisplaySetsDropDown());
    } else if (!source->Arrangements()->Empty()) {
      sendList(source->ArrangementsDropDown());
    } else {
      if (!source->DisplaySets()->Empty()) sendList(source->DisplaySetsDropDown());
      if (!source->IndexOrders()->Empty()) sendList(source->IndexOrdersDropDown());
    }
  }
  Send(captions_->ValueOf("Redraw") + "</FORM>");
  SendLineEnd();
}

void RegisterDataScanClasses() {
  ComponentClasses().Register(TWebDataLink::StaticClass());
  ComponentClasses().Register(TWebDataScan::StaticClass());
}

}  // namespace tralvo
