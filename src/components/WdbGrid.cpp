/*
 * Turns the current page of a dataset into HTML, as a table or as preformatted text, sending each
 * piece as soon as it is ready. InitScan fixes the last column and the text widths, WriteHeader
 * opens the table and sends the labels, WriteRow sends one record, and FinishScan closes what
 * WriteHeader opened. CellFor builds each cell and leaves the opening tag in td_, which WriteRow
 * reads right after the call. Event handlers can change the text of a label or cell before it is
 * sent.
 */
#include "components/WdbGrid.h"

#include <algorithm>

#include "base/TextUtil.h"
#include "components/HtmlEscape.h"
#include "sessions/webvars.h"

namespace tralvo {

namespace {

// A single byte in the Latin-1 character set. It fills cells that would otherwise be empty.
constexpr char kNonBreakingSpace = '\xA0';

// Blanks standing right before a closing "</A>" at the end move behind it,
// so that a hot field's link does not underline trailing blanks.
void MoveBlanksBehindAnchor(std::string& value) {
  static constexpr std::string_view kClose = "</A>";
  if (value.size() < kClose.size() || !EndsText(kClose, value)) return;
  size_t start = value.size() - kClose.size();
  size_t blanks = 0;
  // With "Bob", two blanks and the closing tag, start falls from 5 to 3 and blanks becomes 2. The
  // test for start > 0 ends the loop when nothing but blanks stands before the tag.
  while (start > 0 && value[start - 1] == ' ') {
    --start;
    ++blanks;
  }
  if (blanks == 0) return;
  // The tag is copied from value, not from kClose, so it keeps the spelling the handler gave it.
  value = value.substr(0, start) + value.substr(value.size() - kClose.size()) +
          std::string(blanks, ' ');
}

}  // namespace

const ClassInfo& TWebDataGrid::StaticClass() {
  using C = TWebDataGrid;
  // Built once, on first use. The default values repeat the member initialisers in the class, so
  // change both together.
  static const ClassInfo info =
      ClassBuilder<C>("TWebDataGrid", &TWebDataScan::StaticClass())
          .Creator()
          .Property<const std::string&, const std::string&>("Border", &C::Border, &C::SetBorder,
                                                            {.defaultValue = std::string("BORDER")})
          .Property<const std::string&, const std::string&>("TR", &C::TR, &C::SetTR,
                                                            {.defaultValue = std::string("<TR>")})
          .Property<const std::string&, const std::string&>("TD", &C::TD, &C::SetTD,
                                                            {.defaultValue = std::string("<TD>")})
          .Property<const std::string&, const std::string&>("Caption", &C::Caption, &C::SetCaption)
          .Property("ShowHeadings", &C::ShowHeadings, &C::SetShowHeadings, {.defaultValue = true})
          .Property("ShowRecno", &C::ShowRecno, &C::SetShowRecno, {.defaultValue = true})
          .Property("ShowRecJump", &C::ShowRecJump, &C::SetShowRecJump, {.defaultValue = true})
          .Property("Preformat", &C::Preformat, &C::SetPreformat, {.defaultValue = false})
          .EventProperty("OnBeginTable", &C::OnBeginTable)
          .EventProperty("OnRegField", &C::OnRegField)
          .EventProperty("OnHotField", &C::OnHotField)
          .EventProperty("OnHotLabel", &C::OnHotLabel)
          .EventProperty("OnCheckBox", &C::OnCheckBox)
          .EventProperty("OnInputBox", &C::OnInputBox)
          .EventProperty("OnRadioBtn", &C::OnRadioBtn)
          .Build();
  return info;
}

// The base must succeed first, because the dataset is used here without a null check. A dataset
// without fields gives lastField_ = -1, and the column loops then do nothing.
bool TWebDataGrid::InitScan() {
  if (!TWebDataScan::InitScan()) return false;
  TDataSet* dataSet = ScanDataSet();
  lastField_ = dataSet->FieldCount() - 1;
  if (preformat_) {
    lastField_ = std::min(lastField_, kMaxPreformatFields - 1);
    columnWidths_.clear();
    // Hidden fields get an entry too, so that a field's index is also its position in
    // columnWidths_. A display width of 10 gives 11, which leaves a blank between columns.
    for (int i = 0; i <= lastField_; ++i)
      columnWidths_.push_back(dataSet->Fields(i)->DisplayWidth() + 1);
  }
  return true;
}

// At display width 5, "abcdefg" is cut to "abcde" and padded on the left to 6 characters; "ab"
// gets four blanks in front.
std::string TWebDataGrid::Column(int field, const std::string& text) const {
  TField* column = ScanDataSet()->Fields(field);
  const size_t width = static_cast<size_t>(column->DisplayWidth());
  std::string cut = text.substr(0, width);
  const size_t padded = static_cast<size_t>(field) < columnWidths_.size()
                            ? static_cast<size_t>(columnWidths_[static_cast<size_t>(field)])
                            : width + 1;
  if (cut.size() < padded) cut.insert(0, padded - cut.size(), ' ');
  return cut;
}

void TWebDataGrid::WriteHeader() {
  TDataSet* dataSet = ScanDataSet();
  if (preformat_) {
    Send("<PRE><b>");
    // WriteRow tests the same member, so this also keeps the record-number cell, which is table
    // markup, out of preformatted rows.
    showRecno_ = false;
    if (!showHeadings_) {
      // The rows stay out of the heading's bold.
      Send("</b>");
      SendLineEnd();
      return;
    }
  } else {
    std::string tag = "<TABLE";
    // A blank is put in front of the attributes unless border_ brings its own, so they never run
    // into the tag name.
    if (!border_.empty()) tag += (border_.front() == ' ' ? "" : " ") + border_;
    tag += ">";
    // The handler gets the finished tag before it is sent and may replace it.
    OnBeginTable(this, tag);
    Send(tag);
    SendLineEnd();
    if (!caption_.empty()) {
      Send("<CAPTION>" + caption_ + "</CAPTION>");
      SendLineEnd();
    }
    if (!showHeadings_) return;
    Send(tr_);
    if (showRecno_) {
      if (!showRecJump_)
        Send("<TH>#</TH>");
      else
        Send("<TH><A HREF=\"" + CommandLink(ShortPage() ? "Last" : "Prior") + "\">#</A></TH>");
    }
  }
  for (int i = 0; i <= lastField_ && i < dataSet->FieldCount(); ++i) {
    TField* field = dataSet->Fields(i);
    if (!field->Visible()) continue;
    std::string label = EscapeDataText(field->DisplayLabel());
    // Padding comes before the hot label event, so markup added by the handler is neither counted
    // in the width nor cut off.
    if (preformat_) label = Column(i, label);
    if ((field->Tag() & dfHotLabel) != 0 && OnHotLabel) OnHotLabel(this, field, label);
    Send(preformat_ ? label : "<TH>" + label + "</TH>");
  }
  Send(preformat_ ? "</b>" : "</TR>");
  SendLineEnd();
}

// The first kind that matches wins: hot field, then radio button or check box, then input box,
// then plain value. The control kinds also need their scan option; without it a marked field falls
// through to the later cases.
std::string TWebDataGrid::CellFor(TField& field) {
  TWebDataSource* source = WebDataSource();
  const int flags = field.Tag();
  const std::string plainTd = preformat_ ? "" : "<TD>";
  const std::string display = EscapeDataText(field.DisplayText());
  const std::string fieldName = EscapeDataText(field.FieldName());
  std::string value;

  if ((flags & dfHotField) != 0) {
    td_ = plainTd;
    value = display;
    if (OnHotField) {
      OnHotField(this, &field, value);
      MoveBlanksBehindAnchor(value);
    }
    return value;
  }
  const bool checkBoxes = DataScanOptions().Has(TDataScanFeatures::dsCheckBoxes);
  if (checkBoxes && (flags & (dfCheckBox | dfRadioButton)) != 0) {
    td_ = plainTd;
    const std::string keys = EscapeDataText(source->Keys());
    // A field flagged as both becomes a radio button. Without keys the control could not tell
    // which row it belongs to, so a message takes its place and no event is raised.
    if ((flags & dfRadioButton) != 0) {
      if (keys.empty()) return display + fieldName + ": No Key for Radiobutton!";
      // The name holds no row key, so the buttons of all rows form one group in the browser and
      // the chosen row is told by VALUE.
      const std::string control = source->Name() + ".RB~" + fieldName;
      TWebBasicSession* session = source->Session();
      const bool checked =
          session != nullptr && session->Literals()->ValueOf(control) == source->Keys();
      // The handler sees only this tail; the input type and the control name are added afterwards
      // and stay out of its reach.
      std::string tail =
          std::string(checked ? " CHECKED" : "") + " VALUE=\"" + keys + "\">" + display;
      OnRadioBtn(this, &field, tail);
      return "%=<INPUT TYPE=RADIO NAME=\"" + control + "\" " + " " + tail;
    }
    if (keys.empty()) return display + fieldName + ": No Key for Checkbox!";
    // Here the keys are part of the name, so each row has its own box. Source "Src", field "Paid"
    // and keys "7" give "Src.CB~Paid@7"; an input box for the same field is named "Src.Paid@7".
    const std::string control = source->Name() + ".CB~" + fieldName + "@" + keys;
    value = "%=<INPUT TYPE=checkbox NAME=\"" + control + "\" VALUE=\"Yes\">" + display;
    OnCheckBox(this, &field, value);
    return value;
  }
  if (DataScanOptions().Has(TDataScanFeatures::dsInputFields) && (flags & dfInputBox) != 0) {
    td_ = plainTd;
    const std::string keys = EscapeDataText(source->Keys());
    if (keys.empty()) return display + fieldName + ": No Key for Inputbox!";
    const std::string control = source->Name() + "." + fieldName + "@" + keys;
    if (field.DataType() == TFieldType::ftBoolean)
      value = "%=<INPUT TYPE=checkbox NAME=\"" + control + "\" VALUE=\"Yes\">";
    else if (field.IsMemo())
      value = "<TEXTAREA WRAP=VIRTUAL NAME=\"" + control + "\" >" +
              EscapeDataText(field.AsString()) + "</TEXTAREA>";
    else
      value = "<INPUT TYPE=TEXT NAME=\"" + control + "\"" + " VALUE=\"" + display +
              "\" SIZE=" + std::to_string(field.DisplayWidth()) + ">";
    OnInputBox(this, &field, value);
    return value;
  }

  if (field.IsCurrencyValue()) {
    td_ = preformat_ ? "" : "<TD ALIGN=RIGHT>";
    try {
      value = display;
    } catch (const std::exception&) {
      td_.clear();
      value = std::string(1, kNonBreakingSpace);
    }
  } else if (field.IsMemo()) {
    value = EscapeDataText(field.AsString());
    if (preformat_) {
      // Three characters are kept back for the dots: width 20 keeps 17. The lower bound of 0
      // matters, since a negative number turned into size_t would become huge and keep the whole
      // memo.
      const size_t keep = static_cast<size_t>(std::max(0, field.DisplayWidth() - 3));
      value = EscapeDataText(field.AsString().substr(0, keep)) + "...";
      td_.clear();
    } else {
      td_ = "<TD>";
    }
  } else {
    value = display;
    if (preformat_)
      td_.clear();
    else if (field.Alignment() == TAlignment::taRightJustify)
      td_ = "<TD ALIGN=RIGHT>";
    else if (field.Alignment() == TAlignment::taCenter)
      td_ = "<TD ALIGN=CENTER>";
    else
      td_ = "<TD>";
  }
  // Padding precedes OnRegField for the same reason as with labels: the handler's markup must not
  // count towards the column width.
  if (preformat_) value = Column(field.Index(), value);
  OnRegField(this, &field, value);
  return value;
}

bool TWebDataGrid::WriteRow() {
  TDataSet* dataSet = ScanDataSet();
  if (!preformat_) Send(tr_);
  if (showRecno_) {
    // Only a scan by key asks the dataset for its record number. If that number is not positive,
    // the row's index in the scan is shown instead.
    int number = ScanMode() == TDataScanModes::dsByKey ? dataSet->RecNo() : RowIndex();
    if (number <= 0) number = RowIndex();
    std::string text = std::to_string(number);
    if (showRecJump_) text = "<A HREF=\"" + CommandLink("This" + text) + "\">" + text + "</A>";
    Send(td_ + text + "</TD>");
  }
  for (int i = 0; i <= lastField_ && i < dataSet->FieldCount(); ++i) {
    TField* field = dataSet->Fields(i);
    if (!field->Visible()) continue;
    // This call must come before td_ is read, since it sets td_ for this very field.
    std::string value = CellFor(*field);
    if (value.empty()) value = std::string(1, kNonBreakingSpace);
    // An empty td_, as in preformatted text, needs no closing tag. CellFor itself never sets a
    // heading tag, so that case arises when a handler changes TD during the cell's event.
    const std::string close =
        td_.empty() ? "" : (td_.find("TH") != std::string::npos ? "</TH>" : "</TD>");
    Send(td_ + value + close);
  }
  if (!preformat_) Send("</TR>");
  SendLineEnd();
  return true;
}

void TWebDataGrid::FinishScan() {
  Send(preformat_ ? "</pre>" : "</TABLE>");
  TWebDataScan::FinishScan();
}

void RegisterDataGridClasses() {
  ComponentClasses().Register(TWebDataGrid::StaticClass());
}

}  // namespace tralvo
