// TWebDataGrid: the data scan that writes its page as an HTML table (or
// preformatted text): a heading row, a record-number column whose numbers
// jump to the page starting there, and cells that are plain values, hot
// fields, check boxes, radio buttons or input boxes as the data source's
// display set marks each field. Every value from the database is
// HTML-escaped (and "%" written as a character reference) before it goes
// into the page. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "components/wdbscan.h"

namespace tralvo {

class TWebDataGrid : public TWebDataScan {
 public:
  using TWebDataScan::TWebDataScan;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  static constexpr int kMaxPreformatFields = 48;

  const std::string& Border() const { return border_; }
  void SetBorder(const std::string& border) { border_ = border; }
  const std::string& TR() const { return tr_; }
  void SetTR(const std::string& tr) { tr_ = tr; }
  // Rewritten per cell; after a page it holds the last cell's opening tag.
  const std::string& TD() const { return td_; }
  void SetTD(const std::string& td) { td_ = td; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption) { caption_ = caption; }
  bool ShowHeadings() const { return showHeadings_; }
  void SetShowHeadings(bool on) { showHeadings_ = on; }
  bool ShowRecno() const { return showRecno_; }
  void SetShowRecno(bool on) { showRecno_ = on; }
  bool ShowRecJump() const { return showRecJump_; }
  void SetShowRecJump(bool on) { showRecJump_ = on; }
  bool Preformat() const { return preformat_; }
  void SetPreformat(bool on) { preformat_ = on; }

  // (Sender, var Value)
  Event<TComponent*, std::string&> OnBeginTable;
  // (Sender: the scan, aField, var CellValue)
  Event<TWebDataScan*, TField*, std::string&> OnRegField;
  Event<TWebDataScan*, TField*, std::string&> OnHotField;
  Event<TWebDataScan*, TField*, std::string&> OnHotLabel;
  Event<TWebDataScan*, TField*, std::string&> OnCheckBox;
  Event<TWebDataScan*, TField*, std::string&> OnInputBox;
  Event<TWebDataScan*, TField*, std::string&> OnRadioBtn;

 protected:
  bool InitScan() override;
  void WriteHeader() override;
  bool WriteRow() override;
  void FinishScan() override;

 private:
  // Cut to the display width and right-aligned in width + 1 characters.
  std::string Column(int field, const std::string& text) const;
  std::string CellFor(TField& field);

  std::string border_ = "BORDER";
  std::string tr_ = "<TR>";
  std::string td_ = "<TD>";
  std::string caption_;
  bool showHeadings_ = true;
  bool showRecno_ = true;
  bool showRecJump_ = true;
  bool preformat_ = false;
  int lastField_ = -1;
  std::vector<int> columnWidths_;
};

void RegisterDataGridClasses();

}  // namespace tralvo
