// The data components on a small application: the engine fixture's site
// with a generated customer table in database alias DBDEMOS (the hub file
// maps it), a table, a data-source link, a data source and a grid owned by
// the core module. The
// URL prefix of the current page (the "where" macro) is written "/w?" in
// the bodies the tests read.
#pragma once

#include <map>
#include <regex>
#include <string>

#include "components/CustomerTable.h"
#include "components/WdbGrid.h"
#include "components/qkTable.h"
#include "production/EngineFixture.h"

namespace tralvo::test {

class DataTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    RegisterTableClasses();
    RegisterDataSetClasses();
    RegisterDataSourceClasses();
    RegisterDataScanClasses();
    RegisterDataGridClasses();
  }

  // The hub file with the alias, the configuration with `sections` (data
  // settings), a table of `rows` customers, and the components.
  void LoadData(int rows, const std::string& sections = {}) {
    MakeCustomerDatabase(tree_.path("data/dbdemos.db"), rows);
    const std::string hub = TempTree::read(tree_.path("hub/hub.ini"));
    tree_.write("hub/hub.ini",
                "[TRALVO]\r\nDatabase.DBDEMOS=../data/dbdemos.db\r\n" + hub.substr(10));
    WriteConfig({}, {}, sections);
    WriteChunks("");
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    server_ = &module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    app_ = &module_->Create<TEngineTestApp>("WebApp");
    app_->SetTheAppID(kEngineAppId);
    ASSERT_TRUE(app_->Update());
    server_->Update();
    output_->SetOutputFile(tree_.path("out/response.htm"));
    table_ = &module_->Create<TqkTable>("qkTable1");
    table_->SetDatabaseName("DBDEMOS");
    table_->SetTableName("customer.db");
    link_ = &module_->Create<TDataSource>("DataSource1");
    link_->SetDataSet(table_);
    source_ = &module_->Create<TWebDataSource>("WebDataSource1");
    source_->SetDataSource(link_);
    grid_ = &module_->Create<TWebDataGrid>("WebDataGrid1");
    grid_->SetWebDataSource(source_);
  }

  // One page for a surfer: the request, the states saved by the last page
  // of that surfer, the macro text, and the states kept for the next page.
  std::string Page(int64_t session, const std::string& text, const std::string& literals = {}) {
    Request(session, literals);
    source_->SetSaveState(sourceStates_[session]);
    grid_->SetSaveState(gridStates_[session]);
    const std::string body = WithPlainLinks(Render(text));
    sourceStates_[session] = source_->SaveState();
    gridStates_[session] = grid_->SaveState();
    return body;
  }

  static std::string WithPlainLinks(const std::string& body) {
    static const std::regex kWhere("\\?Ostrel0417\\.[0-9]+::[0-9]+(\\.[0-9]+)?:");
    return std::regex_replace(body, kWhere, "/w?");
  }

  // The CustNo values of the record-number links: "This1,This2,...".
  static std::string RecordLinks(const std::string& body) {
    std::string links;
    for (size_t at = body.find(".This"); at != std::string::npos; at = body.find(".This", at + 1)) {
      size_t end = at + 5;
      while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) ++end;
      if (end == at + 5) continue;
      links += (links.empty() ? "" : ",") + body.substr(at + 5, end - at - 5);
    }
    return links;
  }

  TqkTable* table_ = nullptr;
  TDataSource* link_ = nullptr;
  TWebDataSource* source_ = nullptr;
  TWebDataGrid* grid_ = nullptr;
  std::map<int64_t, std::string> sourceStates_;
  std::map<int64_t, std::string> gridStates_;
};

}  // namespace tralvo::test
