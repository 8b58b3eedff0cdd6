// The data grid panel ("&Data Grid"): two identical chains of a table, a
// data-source link, a data source and a grid over the table "customer.db"
// of the database alias DBDEMOS, so that pages can page through the
// customers by the grids' names (WebDataGrid1, WebDataGrid2). Two more
// grids over the second data source serve the demo's pick list:
// WebDataPicker writes check boxes in a form that posts them, and
// WebDataChecked lists the rows the surfer checked. The panel
// keeps named references to its tables, which the data sources may bend
// to the copy in use. Starting the panel sets both grids to pages of 3 rows
// and both data sources to the key field CustNo. Main thread only.
#pragma once

#include "components/WdbGrid.h"
#include "components/qkTable.h"
#include "components/wdbsorce.h"
#include "shell/TutParentForm.h"

namespace tralvo {

class TfmKwDBGrid : public TKwToolPanel, public TNamedReferences {
 public:
  using TKwToolPanel::TKwToolPanel;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  TWebDataGrid* WebDataGrid1() const { return webDataGrid1_; }
  TWebDataGrid* WebDataGrid2() const { return webDataGrid2_; }
  TWebDataGrid* WebDataPicker() const { return webDataPicker_; }
  TWebDataGrid* WebDataChecked() const { return webDataChecked_; }
  TWebDataSource* WebDataSource1() const { return webDataSource1_; }
  TWebDataSource* WebDataSource2() const { return webDataSource2_; }
  TDataSource* DataSource1() const { return dataSource1_; }
  TDataSource* DataSource2() const { return dataSource2_; }
  // The named references (bent by the data sources).
  TqkTable* qkTable1() const { return qkTable1Ref_.get(); }
  TqkTable* qkTable2() const { return qkTable2Ref_.get(); }

  bool PointReference(std::string_view name, TComponent* target) override {
    return references_.PointReference(name, target);
  }

 protected:
  void CreateComponents() override;
  void PanelStart() override;

 private:
  void MakeChain(int number, bool statusBar);
  TWebDataGrid& MakeGrid(const std::string& name, TWebDataSource& source);

  TWebDataGrid* webDataGrid1_ = nullptr;
  TWebDataGrid* webDataGrid2_ = nullptr;
  TWebDataGrid* webDataPicker_ = nullptr;
  TWebDataGrid* webDataChecked_ = nullptr;
  TWebDataSource* webDataSource1_ = nullptr;
  TWebDataSource* webDataSource2_ = nullptr;
  TDataSource* dataSource1_ = nullptr;
  TDataSource* dataSource2_ = nullptr;
  ComponentRef<TqkTable> qkTable1Ref_;
  ComponentRef<TqkTable> qkTable2Ref_;
  TReferenceTable references_;
};

void RegisterDataGridPanelClasses();

}  // namespace tralvo
