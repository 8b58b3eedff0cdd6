/*
 * Builds the panel's tables, data sources and grids in code and wires them together.
 * CreateComponents makes the two chains first, then hangs two more grids on the second chain's
 * data source, and finally enters the tables under their names for PointReference. MakeGrid gives
 * every grid the same starting settings, which the callers then override where a grid differs.
 * PanelStart uses the pointers stored along the way without testing them, so it must run after
 * CreateComponents.
 */
#include "shell/KwDBGrid.h"

#include "base/TStatusBar.h"

namespace tralvo {

const ClassInfo& TfmKwDBGrid::StaticClass() {
  using C = TfmKwDBGrid;
  static const ClassInfo info = ClassBuilder<C>("TfmKwDBGrid", &TKwToolPanel::StaticClass())
                                    .Creator()
                                    .ReadOnly("qkTable1", &C::qkTable1, {.stored = false})
                                    .ReadOnly("qkTable2", &C::qkTable2, {.stored = false})
                                    .Build();
  return info;
}

void TfmKwDBGrid::CreateComponents() {
  SetCaption("&Data Grid");
  TKwToolPanel::CreateComponents();
  RegisterTableClasses();
  RegisterDataSetClasses();
  RegisterDataSourceClasses();
  RegisterDataScanClasses();
  RegisterDataGridClasses();
  MakeChain(1, true);
  MakeChain(2, false);
  // MakeChain(2, false) must have run by now, because it sets the webDataSource2_ dereferenced
  // here.
  webDataPicker_ = &MakeGrid("WebDataPicker", *webDataSource2_);
  // The four navigation features from MakeGrid are listed again beside the two new ones, since the
  // call passes a whole set.
  webDataPicker_->SetDataScanOptions({TDataScanFeatures::dsFirst, TDataScanFeatures::dsPrior,
                                      TDataScanFeatures::dsNext, TDataScanFeatures::dsLast,
                                      TDataScanFeatures::dsPost, TDataScanFeatures::dsCheckBoxes});
  webDataPicker_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  webDataChecked_ = &MakeGrid("WebDataChecked", *webDataSource2_);
  // Replaces the dsByKey mode that MakeGrid has just set.
  webDataChecked_->SetScanMode(TDataScanModes::dsByChecked);
  webDataChecked_->SetButtonsWhere(TDataScanButtonOptions::dsbNone);
  webDataChecked_->SetControlsWhere(TDataScanButtonOptions::dsbNone);
  // These names are the keys PointReference is called with, and they match the property names in
  // StaticClass.
  references_.Add("qkTable1", qkTable1Ref_);
  references_.Add("qkTable2", qkTable2Ref_);
}

// The number is both the name suffix and the choice of members: 2 makes qkTable2, DataSource2,
// WebDataSource2 and WebDataGrid2 and fills the second set of pointers. Any number other than 1
// would also land in that second set.
void TfmKwDBGrid::MakeChain(int number, bool statusBar) {
  const std::string n = std::to_string(number);
  // Created table first, grid last, so each finds what it links to loaded.
  auto& table = MakeDesigned<TqkTable>("qkTable" + n);
  table.SetDatabaseName("DBDEMOS");
  table.SetTableName("customer.db");
  table.SetTableMode(TqkTableMode::tmData);
  table.SetPostBeforeClose(false);
  table.SetHideLinkingKeys(false);
  table.SetLeaveOpen(false);

  auto& link = MakeDesigned<TDataSource>("DataSource" + n);
  link.SetDataSet(&table);

  auto& source = MakeDesigned<TWebDataSource>("WebDataSource" + n);
  source.SetqkOptions(
      {TqkOption::qkUpdateOnLoad, TqkOption::qkUpdateOnGet, TqkOption::qkStatusPanel});
  if (!statusBar) source.SetStatusBar(nullptr);
  source.SetOpenDataSetRetain(600);
  source.SetMaxOpenDataSets(1);
  source.SetGotoMode(TWebDataSourceGotoMode::wgGotoKey);
  source.SetSaveTableName(false);
  source.SetDataSource(&link);
  // The panel passes itself as the TNamedReferences through which the source can repoint the
  // tables.
  source.SetReferences(this);

  auto& grid = MakeGrid("WebDataGrid" + n, source);

  (number == 1 ? qkTable1Ref_ : qkTable2Ref_) = &table;
  (number == 1 ? dataSource1_ : dataSource2_) = &link;
  (number == 1 ? webDataSource1_ : webDataSource2_) = &source;
  (number == 1 ? webDataGrid1_ : webDataGrid2_) = &grid;
}

TWebDataGrid& TfmKwDBGrid::MakeGrid(const std::string& name, TWebDataSource& source) {
  auto& grid = MakeDesigned<TWebDataGrid>(name);
  grid.SetqkOptions(
      {TqkOption::qkUpdateOnLoad, TqkOption::qkUpdateDenied, TqkOption::qkStatusPanel});
  grid.SetWebDataSource(&source);
  grid.SetDataScanOptions({TDataScanFeatures::dsFirst, TDataScanFeatures::dsPrior,
                           TDataScanFeatures::dsNext, TDataScanFeatures::dsLast});
  grid.SetScanMode(TDataScanModes::dsByKey);
  grid.SetButtonAutoHide(false);
  grid.SetOverlapScroll(false);
  grid.SetBorder("BORDER");
  grid.SetTR("<TR>");
  grid.SetTD("<TD>");
  grid.SetPreformat(false);
  return grid;
}

void TfmKwDBGrid::PanelStart() {
  // WebDataChecked is not in this list, so its page height is not changed here.
  for (TWebDataGrid* grid : {webDataGrid1_, webDataGrid2_, webDataPicker_}) grid->SetPageHeight(3);
  for (TWebDataSource* source : {webDataSource1_, webDataSource2_})
    source->SetKeyFieldNames("CustNo");
}

void RegisterDataGridPanelClasses() {
  ComponentClasses().Register(TfmKwDBGrid::StaticClass());
}

}  // namespace tralvo
