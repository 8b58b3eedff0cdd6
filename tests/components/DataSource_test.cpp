/*
 * Checks how a data source chooses and flags fields, finds records by key, keeps its place between
 * requests and opens, shares or closes datasets. DisplayPattern tests the plain matching
 * functions; the other tests load a customer table and drive the source through Page, or through
 * Request followed by direct calls. What a surfer posts arrives as session literals, and what must
 * last until the next page travels in the state text. Several checks depend on what earlier calls
 * in the same test left behind.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "components/DataFixture.h"
#include "core/webilist.h"

namespace tralvo::test {
namespace {

// Joins the names of the visible fields in the dataset's current field order, so one comparison
// checks both which fields show and how they are arranged.
std::string VisibleFields(TDataSet& dataSet) {
  std::string names;
  for (int i = 0; i < dataSet.FieldCount(); ++i)
    if (dataSet.Fields(i)->Visible())
      names += (names.empty() ? "" : ",") + dataSet.Fields(i)->FieldName();
  return names;
}

TEST(DisplayPattern, MatchesByTheTextBeforeTheStar) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A pattern is compared from the start of the name, and whatever follows the pattern is ignored,
  // so C?TY also matches CITYCODE. The question mark must take exactly one character, which is why
  // CTY fails, and a lone star has nothing to compare and matches every name.
  const Case cases[] = {
      {"C?TY", "CITY", true},  {"C?TY", "CITYCODE", true}, {"C?TY", "CTY", false},
      {"C*", "COMPANY", true}, {"C*", "ACTIVE", false},    {"*", "ANYTHING", true},
      {"CU*", "CITY", false},  {"?", "X", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DisplayPatternMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  // Flags separated by colons are combined into one number, and plain numbers may stand among
  // them: 8:16 gives 24.
  EXPECT_EQ(DisplayFlagsOf("HF"), 1);
  EXPECT_EQ(DisplayFlagsOf("CB:RB"), 40);
  EXPECT_EQ(DisplayFlagsOf("8:16"), 24);
  EXPECT_EQ(DisplayFlagsOf("hl:TX"), 2);
}

TEST_F(DataTest, DisplaySetsChooseOrderAndFlagFields) {
  LoadData(6,
           "[WebDataSource1.DisplaySet]\r\nTWO=COMPANY,CITY:HF\r\nNONE=NOPE\r\nCS=C*\r\n"
           "FLAGS=CITY:CB:RB,CUSTNO:16\r\n");
  Page(2, "%=WebDataSource1=%");
  EXPECT_EQ(source_->DisplaySet(), "TWO") << "the first entry until one is chosen";
  EXPECT_EQ(VisibleFields(*table_), "Company,City");
  EXPECT_EQ(table_->Fields(0)->FieldName(), "Company");
  // The flags are stored in the field's Tag. Here the field remains visible although it is
  // flagged.
  EXPECT_EQ(table_->FieldByName("City")->Tag(), 1);
  // Set names are found whatever their case: none selects NONE, and flags further down selects
  // FLAGS.
  source_->SetDisplaySet("none");
  EXPECT_EQ(VisibleFields(*table_), "Company,City,CustNo,TaxRate,Balance,Notes,Active,Contact")
      << "a set naming no field shows them all";
  source_->SetDisplaySet("CS");
  // A pattern picks fields without sorting them. Company and City still come before CustNo because
  // the set TWO moved them to the front earlier.
  EXPECT_EQ(VisibleFields(*table_), "Company,City,CustNo,Contact");
  source_->SetDisplaySet("flags");
  EXPECT_EQ(table_->FieldByName("City")->Tag(), 40);
  EXPECT_EQ(table_->FieldByName("CustNo")->Tag(), 16);
  EXPECT_EQ(table_->Fields(0)->FieldName(), "City");
  // The surfer's choice travels in the state text and is posted back by name.
  EXPECT_EQ(source_->GetState(), "|1001||FLAGS||");
  // In the state text above, the key of the current record stands in the second place and the
  // display set in the fourth. A posted name replaces the set taken from the state.
  Page(2, "%=WebDataSource1=%", "WebDataSource1.DisplaySet=TWO\r\n");
  EXPECT_EQ(source_->DisplaySet(), "TWO");
  EXPECT_EQ(VisibleFields(*table_), "Company,City");
}

TEST_F(DataTest, KeysFromSessionLiteralsAndTheStateText) {
  LoadData(12);
  source_->SetKeyFieldNames("CustNo");
  TKwSession& session = Request(4, "CUSTNO=1007\r\n");
  source_->Refresh();
  source_->Activate();
  ASSERT_EQ(session.Literals()->ValueOf("CUSTNO"), "1007");
  // The caret marks CUSTNO as the name of a session literal, so the key searched for is its value,
  // 1007, and not the word itself.
  source_->SetKeys("CUSTNO^");
  EXPECT_EQ(table_->FieldByName("CustNo")->AsString(), "1007");
  EXPECT_EQ(source_->Keys(), "1007");
  EXPECT_EQ(source_->GetState(), "|1007||||");
  source_->SetSaveTableName(true);
  // The first place of the state text stays empty unless saving the table name is switched on.
  EXPECT_EQ(source_->GetState(), "customer.db|1007||||");
  // A command text is kept as the keys literal for the next state.
  source_->SetCommand("1010");
  EXPECT_EQ(session.Literals()->ValueOf("WebDataSource1.keys"), "1010");
  // The state asks for 1003, but the waiting literal 1010 is taken first. It is removed in the
  // process, so it cannot override a later state as well.
  source_->SetState("customer.db|1003||||");
  EXPECT_EQ(table_->FieldByName("CustNo")->AsString(), "1010") << "the literal wins once";
  EXPECT_EQ(session.Literals()->IndexOfName("WebDataSource1.keys"), -1);
}

TEST_F(DataTest, PrivateCopiesPerSurferAndTheOldestMakesRoom) {
  LoadData(12);
  source_->SetMaxOpenDataSets(3);
  source_->SetKeyFieldNames("CustNo");
  // Each surfer gets a copy of the dataset, named DataSet plus the session number. Three surfers
  // fill the limit of three.
  for (int64_t surfer : {11, 12, 13}) Page(surfer, "%=WebDataGrid1=%");
  EXPECT_EQ(source_->OpenDataSets(), 3);
  for (const char* name : {"DataSet11", "DataSet12", "DataSet13"})
    EXPECT_NE(source_->FindComponent(name), nullptr) << name;
  // Surfers keep their own place.
  EXPECT_EQ(RecordLinks(Page(11, "%=WebDataGrid1|Next=%")), "6,7,8,9,10");
  EXPECT_EQ(RecordLinks(Page(12, "%=WebDataGrid1=%")), "1,2,3,4,5");
  EXPECT_EQ(RecordLinks(Page(11, "%=WebDataGrid1=%")), "6,7,8,9,10");
  // Age goes by last use, not by arrival. Surfer 11 came first but was active last, followed by
  // 12, so the copy of surfer 13 is the one that makes room.
  Page(14, "%=WebDataGrid1=%");
  EXPECT_EQ(source_->OpenDataSets(), 3);
  EXPECT_EQ(source_->FindComponent("DataSet13"), nullptr) << "the oldest activation went first";
  EXPECT_NE(source_->FindComponent("DataSet12"), nullptr);
  EXPECT_NE(source_->FindComponent("DataSet14"), nullptr);
  EXPECT_EQ(link_->DataSet(), source_->FindComponent("DataSet14")) << "the link shows the copy";
  // Closing frees the surfer's copy only.
  Request(14);
  // The close command acts on the surfer of the current request, which is why the request for 14
  // has to come first.
  source_->SetCommand("close");
  EXPECT_EQ(source_->FindComponent("DataSet14"), nullptr);
  EXPECT_EQ(source_->OpenDataSets(), 2);
}

TEST_F(DataTest, SharedDatasetClosesAndBeforeActivateMaySupplyIt) {
  LoadData(4);
  Page(2, "%=WebDataGrid1=%");
  EXPECT_TRUE(table_->Active());
  // The command is read as a comma-separated list, and CLOSE is recognised in capitals and behind
  // another word. There is no private copy here, so the shared table itself closes.
  source_->SetCommand("Other,CLOSE");
  EXPECT_FALSE(table_->Active());
  TDataSet* supplied = nullptr;
  // The handler captures the variable by reference, so changing it later changes what the next
  // activation receives.
  source_->BeforeActivate.Bind([&](TComponent*, TDataSet*& dataSet) { dataSet = supplied; });
  source_->Activate();
  EXPECT_FALSE(table_->Active()) << "no dataset supplied, nothing opens";
  supplied = table_;
  source_->Activate();
  EXPECT_TRUE(table_->Active());
  EXPECT_EQ(source_->RecordCount(), 4);
}

TEST_F(DataTest, SurferInputNeverReachesSqlAsText) {
  LoadData(12, "[WebDataSource1.IndexOrder]\r\nKEY=\r\nCITY=ByCity\r\n");
  source_->SetKeyFieldNames("CustNo");
  const std::string dbFile = tree_.path("data/dbdemos.db");
  Page(3, "%=WebDataGrid1=%");
  // Both posted values try to break out of a quoted SQL text. The first is looked up as a key and
  // finds nothing; the second is looked up as an index selection and is not in the list.
  const std::string body = Page(3, "%=WebDataGrid1=%",
                                "WebDataSource1.Keys=1005' OR '1'='1\r\n"
                                "WebDataSource1.IndexOrder=ByCity\"; DROP TABLE customer; --\r\n");
  // The selection is kept as posted, only in capitals. It has no effect on the order because no
  // entry has that name.
  EXPECT_EQ(source_->IndexOrder(), "BYCITY\"; DROP TABLE CUSTOMER; --");
  EXPECT_EQ(table_->IndexName(), "") << "an unknown selection keeps the key order";
  EXPECT_EQ(RecordLinks(body), "1,2,3,4,5") << "no such key: the first page";
  // All 12 rows are still there, so the posted DROP TABLE was never run.
  EXPECT_EQ(QueryColumn(dbFile, "SELECT count(*) FROM customer"), "12");
  // A selection from the list does change the order.
  Page(3, "%=WebDataGrid1=%", "WebDataSource1.IndexOrder=CITY\r\n");
  // The posted name CITY is looked up in the IndexOrder list, and its value, ByCity, is the index
  // that gets set.
  EXPECT_EQ(table_->IndexName(), "ByCity");
}

TEST_F(DataTest, MissingTableIndexOrKeyIndexReportAndThePageGoesOn) {
  struct Case {
    const char* table;
    const char* indexOrder;
    const char* text;
  };
  const Case cases[] = {
      {"nothing", "", "EDatabaseError: Table nothing does not exist in database DBDEMOS"},
      {"customer", "[WebDataSource1.IndexOrder]\r\nBAD=ByNowhere\r\n",
       "EDatabaseError: Index ByNowhere does not exist on table customer"},
      {"loose", "", "EDatabaseError: TqkTable qkTable1 uses no index"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    LoadData(4, c.indexOrder);
    // The table has no primary key, which the third case needs. It is created again in each round,
    // after LoadData.
    ExecuteSql(tree_.path("data/dbdemos.db"),
               "CREATE TABLE loose (a TEXT); INSERT INTO loose VALUES ('x');");
    table_->SetTableName(c.table);
    // Find1 makes the source search by key, which needs an index. The words around the macro show
    // whether the rest of the page is still written after the error.
    const std::string body = Page(2, "before %=WebDataGrid1|Find1=% after");
    EXPECT_NE(body.find(c.text), std::string::npos) << body;
    EXPECT_NE(body.find(" after"), std::string::npos);
    // The same message is also put in the application's error list, with the name of the data
    // source in front.
    EXPECT_NE(app_->Errors()->Text().find(std::string("WebDataSource1. ") + c.text),
              std::string::npos)
        << app_->Errors()->Text();
  }
  // Without a dataset the link says so.
  LoadData(4);
  // Without a dataset the grid's own update fails, so this error is listed under the grid's name
  // and not the data source's.
  link_->SetDataSet(nullptr);
  grid_->Refresh();
  EXPECT_FALSE(grid_->IsUpdated());
  EXPECT_NE(app_->Errors()->Text().find("WebDataGrid1. WebDataSource.dataset is nil"),
            std::string::npos);
}

}  // namespace
}  // namespace tralvo::test
