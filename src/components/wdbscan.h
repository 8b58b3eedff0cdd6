// TWebDataScan: pages through a data source's rows. It positions the
// dataset from the surfer's command (First, Prior, This<n>, Next, Last,
// Find<keys>), writes the button line and a small controls form (page
// height and the source's selection lists), and writes each row of the page
// through its row events or a derived class's WriteRow. In dsByChecked mode
// it lists the rows the surfer checked instead.
//
// Settings: sections "<name>.ButtonSpecs" and "<name>.Captions" of the
// application configuration, with defaults added when missing. State text:
// PageHeight "|" the base action's state; a posted "<name>.PageHeight"
// literal wins once. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "components/WdbLink.h"

namespace tralvo {

enum class TDataScanButtonOptions { dsbNone, dsbAbove, dsbBelow, dsbBoth };
enum class TDataScanModes { dsByKey, dsByChecked };
enum class TDataScanFeatures {
  dsFirst,
  dsPrior,
  dsNext,
  dsLast,
  dsRedraw,
  dsPost,
  dsCheckBoxes,
  dsInputFields
};
using TDataScanOptions = SetOf<TDataScanFeatures>;
enum class TGridButtonMode { bmJump, bmCaption, bmHide };
template <>
const EnumInfo& EnumInfoOf<TDataScanButtonOptions>();
template <>
const EnumInfo& EnumInfoOf<TDataScanModes>();
template <>
const EnumInfo& EnumInfoOf<TDataScanFeatures>();
template <>
const EnumInfo& EnumInfoOf<TGridButtonMode>();

class TWebDataScan : public TWebDataLink {
 public:
  explicit TWebDataScan(TComponent* owner);
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  // Reading writes the controls form and gives an empty text.
  std::string Controls() const;
  TDataScanOptions DataScanOptions() const { return options_; }
  void SetDataScanOptions(TDataScanOptions options) { options_ = options; }
  int PageHeight() const { return pageHeight_; }
  void SetPageHeight(int height) { pageHeight_ = height < 1 ? 0 : height; }
  TDataScanModes ScanMode() const { return scanMode_; }
  void SetScanMode(TDataScanModes mode) { scanMode_ = mode; }
  TDataScanButtonOptions ControlsWhere() const { return controlsWhere_; }
  void SetControlsWhere(TDataScanButtonOptions where) { controlsWhere_ = where; }
  TDataScanButtonOptions ButtonsWhere() const { return buttonsWhere_; }
  void SetButtonsWhere(TDataScanButtonOptions where) { buttonsWhere_ = where; }
  TWebIniList* ButtonSpecs() const { return buttonSpecs_.get(); }
  TWebIniList* Captions() const { return captions_.get(); }
  TGridButtonMode ButtonMode() const { return buttonMode_; }
  void SetButtonMode(TGridButtonMode mode) { buttonMode_ = mode; }
  bool ButtonAutoHide() const { return buttonAutoHide_; }
  void SetButtonAutoHide(bool on) { buttonAutoHide_ = on; }
  bool OverlapScroll() const { return overlapScroll_; }
  void SetOverlapScroll(bool on) { overlapScroll_ = on; }

  // The page being written.
  int RowCount() const { return rowCount_; }
  int RowIndex() const { return rowIndex_; }
  bool AtStart() const { return atStart_; }
  bool AtEnd() const { return atEnd_; }
  bool ShortPage() const { return shortPage_; }

  // (Sender, aWebDataSource, var ok)
  Event<TComponent*, TWebDataSource*, bool&> OnRowStart;
  Event<TComponent*, TWebDataSource*> OnRowEnd;
  Event<TComponent*, TWebIniList*> OnSendButtons;
  Event<TComponent*> OnInit;
  Event<TComponent*> OnFinish;
  Event<TComponent*> OnEmptyDataSet;

  void SetState(const std::string& state) override;
  std::string GetState() const override;
  void SetWebApp(TWebBasicApp* app) override;

  // The settings sections, read again with their defaults.
  void LoadSettings();

  int VerbCount() const override;
  std::string VerbText(int index) const override;
  void RunVerb(int index) override;

 protected:
  bool DoUpdate() override;
  void DoExecute() override;

  // Whether there is anything to write.
  virtual bool InitScan();
  virtual void WriteHeader() {}
  // Whether the row was written.
  virtual bool WriteRow() { return true; }
  virtual void FinishScan() { OnFinish(this); }

  // Output helpers: through the application's output (macros expand).
  void Send(std::string_view text) const;
  void SendLineEnd() const;
  TDataSet* ScanDataSet() const;
  bool IsDBaseTable() const;
  // "%=where=%" + name + "." + command.
  std::string CommandLink(std::string_view command) const;

 private:
  void Position();
  bool StartRule(int countAtStart) const;
  bool EndRule() const;
  void WriteRows();
  void WriteOneRow();
  void SendButtons();
  void SendControls() const;
  std::string CommandText() const;

  TDataScanOptions options_{TDataScanFeatures::dsFirst, TDataScanFeatures::dsPrior,
                            TDataScanFeatures::dsNext, TDataScanFeatures::dsLast};
  int pageHeight_ = 5;
  TDataScanModes scanMode_ = TDataScanModes::dsByKey;
  TDataScanButtonOptions controlsWhere_ = TDataScanButtonOptions::dsbBelow;
  TDataScanButtonOptions buttonsWhere_ = TDataScanButtonOptions::dsbBelow;
  std::unique_ptr<TWebIniList> buttonSpecs_;
  std::unique_ptr<TWebIniList> captions_;
  TGridButtonMode buttonMode_ = TGridButtonMode::bmCaption;
  bool buttonAutoHide_ = false;
  bool overlapScroll_ = false;

  int rowCount_ = 0;
  int rowIndex_ = 0;
  bool atStart_ = false;
  bool atEnd_ = false;
  bool shortPage_ = false;
};

void RegisterDataScanClasses();

}  // namespace tralvo
