/*
 * Checks the table component against a real SQLite file: moving, index orders, key searches,
 * fields, bookmarks, copies, master links, error texts and engine properties. Most tests call Open
 * to create and open a customer table whose CustNo values run from 1001 upwards, so row n has
 * CustNo 1000 + n. Cust and WalkForward then read the position back. Expected orders and counts
 * are often fetched with a separate SQL query on the same file, so the table is compared with the
 * database and not with itself.
 */
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "components/CustomerTable.h"
#include "components/DatabaseError.h"
#include "components/qkTable.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

class TableTest : public ::testing::Test {
 protected:
  // Must run before a test reads rows, because the table starts out closed. The database name is
  // the directory and the table name is the file in it.
  void Open(int rows) {
    test::MakeCustomerDatabase(file_, rows);
    table_->SetDatabaseName(tree_.root() + "/");
    table_->SetTableName("customer.db");
    table_->Open();
  }
  // The CustNo of the current row.
  std::string Cust() { return table_->FieldByName("CustNo")->AsString(); }
  // Every CustNo from the current row to the end, by Next.
  std::string WalkForward() {
    // Needs at least one row, since the current record is read before the end is tested. Next on
    // the last row sets Eof without adding anything, so no row is listed twice.
    std::string seen;
    while (true) {
      seen += (seen.empty() ? "" : ",") + Cust();
      table_->Next();
      if (table_->Eof()) break;
    }
    return seen;
  }

  // The order of these members matters: the file path is built from the tree, and the table,
  // declared last, is destroyed first, while the tree still exists.
  test::TempTree tree_;
  std::string file_ = tree_.path("customer.db");
  ComponentPtr<TqkTable> table_ = MakeComponent<TqkTable>();
};

TEST_F(TableTest, MovesReportRowsMovedAndTheEndsOfTheTable) {
  Open(12);
  EXPECT_TRUE(table_->Bof());
  EXPECT_FALSE(table_->Eof());
  EXPECT_EQ(table_->RecNo(), 1);
  EXPECT_EQ(table_->RecordCount(), 12);
  EXPECT_EQ(table_->MoveBy(5), 5);
  EXPECT_EQ(Cust(), "1006");
  EXPECT_FALSE(table_->Bof());
  EXPECT_EQ(table_->RecNo(), 6);
  EXPECT_EQ(table_->MoveBy(10), 6);  // only six rows follow
  // A move that runs short stops on the last row and sets Eof. That row stays current and can
  // still be read.
  EXPECT_TRUE(table_->Eof());
  EXPECT_EQ(Cust(), "1012");
  EXPECT_EQ(table_->RecNo(), 12);
  // A successful move back clears Eof again: 12 - 3 = 9.
  EXPECT_EQ(table_->MoveBy(-3), -3);
  EXPECT_FALSE(table_->Eof());
  EXPECT_EQ(table_->RecNo(), 9);
  // Only eight rows lie before row 9, so the result is -8, the rows really moved, and Bof is set
  // on row 1.
  EXPECT_EQ(table_->MoveBy(-20), -8);
  EXPECT_TRUE(table_->Bof());
  EXPECT_EQ(Cust(), "1001");
  // Prior on the first row changes nothing: the row stays current and Bof stays set.
  table_->Prior();
  EXPECT_TRUE(table_->Bof());
  EXPECT_EQ(Cust(), "1001");
  table_->Last();
  EXPECT_TRUE(table_->Eof());
  EXPECT_EQ(Cust(), "1012");
  EXPECT_EQ(table_->RecNo(), 12);
}

TEST_F(TableTest, EveryIndexOrderWalksLikeSqliteSortsWithNullsAndDuplicates) {
  Open(40);
  struct Case {
    const char* index;
    const char* fields;
    const char* orderBy;
  };
  // The rowid at the end of the sort settles ties, since SQLite keeps equal index entries in rowid
  // order. The third case names fields and leaves the table to find the matching index; the fourth
  // needs NOCASE to sort as its index does.
  const Case cases[] = {
      {"", "", "CustNo"},
      {"ByCity", "", "City, rowid"},
      {"", "City;Company", "City, Company, rowid"},
      {"ByCompany", "", "Company COLLATE NOCASE, rowid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.index) + c.fields);
    // An empty field list means that the case is chosen by index name, where an empty name stands
    // for the primary key order.
    if (*c.fields != 0)
      table_->SetIndexFieldNames(c.fields);
    else
      table_->SetIndexName(c.index);
    const std::string expected =
        test::QueryColumn(file_, std::string("SELECT CustNo FROM customer ORDER BY ") + c.orderBy);
    table_->First();
    EXPECT_EQ(WalkForward(), expected);
    // Backwards from the end, with the record number right at every row.
    table_->Last();
    // Each row is inserted at the front, so the backward walk ends up in forward order and can be
    // compared with the same expected text.
    std::vector<std::string> back;
    int expectedRecNo = 40;
    while (true) {
      back.insert(back.begin(), Cust());
      const int recNo = table_->RecNo();
      EXPECT_EQ(recNo, expectedRecNo);
      // A fresh count (no cached position) agrees.
      TBookmark mark = table_->GetBookmark();
      // Neither call leaves the row: the bookmark was just taken here, and SetKey only begins a
      // new search key. The record number must therefore come out the same.
      table_->GotoBookmark(mark);
      table_->SetKey();
      EXPECT_EQ(table_->RecNo(), expectedRecNo);
      --expectedRecNo;
      table_->Prior();
      // Prior on the first row sets Bof and stays there. Testing it after the move lets the first
      // row be collected exactly once before the loop ends.
      if (table_->Bof()) break;
    }
    std::string joined;
    for (const std::string& cust : back) joined += (joined.empty() ? "" : ",") + cust;
    EXPECT_EQ(joined, expected);
  }
}

TEST_F(TableTest, KeySearchExactNearestAndMissing) {
  Open(12);
  // A search is built in steps: SetKey starts an empty key, SetKeyValue fills it by the position
  // of the index field, and GotoKey or GotoNearest runs it.
  table_->SetKey();
  table_->SetKeyValue(0, "1007");
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_EQ(Cust(), "1007");
  EXPECT_EQ(table_->RecNo(), 7);
  table_->SetKey();
  table_->SetKeyValue(0, "1500");
  EXPECT_FALSE(table_->GotoKey());
  EXPECT_EQ(Cust(), "1007") << "a failed search leaves the position alone";
  table_->SetKey();
  // GotoNearest takes the first row at or after the key, so 999 leads to 1001. When no row
  // follows, as with 1500, it settles on the last one.
  table_->SetKeyValue(0, "999");
  table_->GotoNearest();
  EXPECT_EQ(Cust(), "1001");
  table_->SetKey();
  table_->SetKeyValue(0, "1500");
  table_->GotoNearest();
  EXPECT_EQ(Cust(), "1012");
  // Over a two-field index: the first field alone finds the first of its rows.
  table_->SetIndexName("ByCityCompany");
  ASSERT_EQ(table_->IndexFieldCount(), 2);
  EXPECT_EQ(table_->IndexFields(0)->FieldName(), "City");
  table_->SetKey();
  // Only the first of the two key fields is filled. Several rows may share the city, and the one
  // with the lowest Company must be found, since that is next in the index.
  table_->SetKeyValue(0, "City2");
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_EQ(table_->FieldByName("City")->AsString(), "City2");
  EXPECT_EQ(Cust(), test::QueryColumn(file_,
                                      "SELECT CustNo FROM customer WHERE City = 'City2' "
                                      "ORDER BY Company LIMIT 1"));
  table_->SetKey();
  table_->SetKeyValue(0, "");  // NULL: the rows without a city come first
  EXPECT_TRUE(table_->GotoKey());
  EXPECT_TRUE(table_->FieldByName("City")->IsNull());
  // The index has two fields, numbered 0 and 1, so position 2 is out of range and raises.
  EXPECT_THROW(table_->SetKeyValue(2, "x"), EDatabaseError);
}

TEST_F(TableTest, SurferTextInKeysNeverChangesTheStatement) {
  Open(12);
  // Each text has to be treated as one key value. Even those beginning with 1001, a key that
  // exists, must find nothing.
  for (const char* value : {"1001 OR 1=1", "1001; DROP TABLE customer", "' OR ''='", "1001)--"}) {
    table_->SetKey();
    table_->SetKeyValue(0, value);
    EXPECT_FALSE(table_->GotoKey()) << value;
  }
  EXPECT_EQ(test::QueryColumn(file_, "SELECT count(*) FROM customer"), "12");
  table_->Close();
  // The whole text, quote included, is taken as a table name. No such table exists, so opening
  // raises and the real table stays.
  table_->SetTableName("customer\"; DROP TABLE customer; --");
  EXPECT_THROW(table_->Open(), EDatabaseError);
  table_->SetTableName("customer");
  table_->Open();
  // An index name is handled in the same way: the full text must name an existing index, and
  // beginning with ByCity is not enough.
  EXPECT_THROW(table_->SetIndexName("ByCity\" OR 1"), EDatabaseError);
  EXPECT_EQ(table_->IndexName(), "") << "a failed index change keeps the order";
  EXPECT_EQ(test::QueryColumn(file_, "SELECT count(*) FROM customer"), "12");
}

TEST_F(TableTest, FieldsCarryTypesAndDisplayProperties) {
  Open(6);
  EXPECT_EQ(table_->FieldCount(), 8);
  // Field names are found whatever their case; the column is called Company.
  TField* company = table_->FieldByName("company");
  EXPECT_EQ(company->DataType(), TFieldType::ftString);
  EXPECT_EQ(company->DisplayWidth(), 30);
  EXPECT_EQ(company->Alignment(), TAlignment::taLeftJustify);
  TField* custNo = table_->FieldByName("CustNo");
  EXPECT_EQ(custNo->DataType(), TFieldType::ftInteger);
  EXPECT_EQ(custNo->Alignment(), TAlignment::taRightJustify);
  EXPECT_EQ(table_->FieldByName("Balance")->DataType(), TFieldType::ftCurrency);
  EXPECT_EQ(table_->FieldByName("Balance")->DisplayText(), "10.25");
  EXPECT_EQ(table_->FieldByName("Notes")->DataType(), TFieldType::ftMemo);
  EXPECT_EQ(table_->FieldByName("Active")->DisplayText(), "True");
  table_->Next();
  EXPECT_EQ(table_->FieldByName("Active")->DisplayText(), "False");
  EXPECT_EQ(table_->FieldByName("TaxRate")->DisplayText(), "5.0");
  // Moving a field to the front shifts the others back by one, so CustNo, which was first, gets
  // index 1.
  company->SetIndex(0);
  EXPECT_EQ(table_->Fields(0), company);
  EXPECT_EQ(custNo->Index(), 1);
  EXPECT_THROW(table_->FieldByName("Nope"), EDatabaseError);
  // Fields and their settings survive closing and opening.
  company->SetTag(9);
  // Field objects outlive the open table. While it is closed they read as empty, and after opening
  // the same pointer comes back with its tag, so callers may hold on to a field.
  table_->Close();
  EXPECT_EQ(company->AsString(), "");
  table_->Open();
  EXPECT_EQ(table_->FieldByName("Company"), company);
  EXPECT_EQ(company->Tag(), 9);
}

TEST_F(TableTest, CatalogueGivesIndexesAndMissingPiecesRaiseClearErrors) {
  Open(6);
  // The names come sorted, and the order by primary key is not among them. ByUpperCity is listed
  // although it cannot be selected, as a later check shows.
  EXPECT_EQ(table_->IndexNames(),
            (std::vector<std::string>{"ByCity", "ByCityCompany", "ByCompany", "ByUpperCity"}));
  ASSERT_EQ(table_->IndexFieldCount(), 1);
  EXPECT_EQ(table_->IndexFields(0)->FieldName(), "CustNo");
  // Runs an action and returns the text of its EDatabaseError, or a fixed text if nothing was
  // raised. Any other exception passes through and fails the test.
  auto message = [](auto&& action) {
    try {
      action();
    } catch (const EDatabaseError& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { table_->SetIndexName("ByNothing"); }),
            "Index ByNothing does not exist on table customer");
  EXPECT_EQ(message([&] { table_->SetIndexFieldNames("Contact"); }),
            "No index for fields 'Contact' on table customer");
  EXPECT_EQ(message([&] { table_->SetIndexName("ByUpperCity"); }),
            "Index ByUpperCity of table customer orders by an expression and cannot be used");
  table_->SetTableName("orders");
  EXPECT_EQ(message([&] { table_->Open(); }),
            "Table orders does not exist in database " + tree_.root() + "/");
  // A database name that is a path is looked for as a file; the plain word used below is looked up
  // as an alias in the hub file, hence the two different messages.
  table_->SetDatabaseName(tree_.path("none.db"));
  EXPECT_EQ(message([&] { table_->Open(); }),
            "Database " + tree_.path("none.db") + " not found: no file " + tree_.path("none.db"));
  table_->SetDatabaseName("NOALIAS");
  EXPECT_EQ(message([&] { table_->Open(); }),
            "Unknown database alias NOALIAS: the hub file has no Database.NOALIAS entry");
}

TEST_F(TableTest, BookmarksAndClonesKeepTheirOwnPlace) {
  Open(12);
  // Row 1 plus 4 is row 5, CustNo 1005, the place that the bookmark and the copy are compared with
  // below.
  table_->MoveBy(4);
  TBookmark mark = table_->GetBookmark();
  table_->Last();
  table_->GotoBookmark(mark);
  EXPECT_EQ(Cust(), "1005");
  EXPECT_EQ(table_->RecNo(), 5);
  // Hidden before the copy is made, to show that the copy takes over the field settings as well as
  // the table.
  table_->FieldByName("City")->SetVisible(false);
  ComponentPtr<TComponent> owner = MakeComponent<TComponent>();
  auto* clone = dynamic_cast<TqkTable*>(table_->CloneDataSet(owner.get(), "DataSet7"));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->Name(), "DataSet7");
  EXPECT_TRUE(clone->Active());
  EXPECT_FALSE(clone->FieldByName("City")->Visible());
  clone->Last();
  EXPECT_EQ(Cust(), "1005") << "the copy moves on its own";
  test::ExecuteSql(file_, "DELETE FROM customer WHERE CustNo = 1005");
  // The bookmark's row has been deleted through another connection. Jumping to it raises instead
  // of landing on a neighbouring row.
  EXPECT_THROW(table_->GotoBookmark(mark), EDatabaseError);
  EXPECT_EQ(table_->RecordCount(), 11) << "another connection's change is seen";
}

TEST_F(TableTest, MasterLinkNarrowsTheRowsUntilDetached) {
  Open(20);
  ComponentPtr<TqkTable> master = MakeComponent<TqkTable>();
  master->SetDatabaseName(table_->DatabaseName());
  master->SetTableName("customer");
  master->Open();
  master->MoveBy(2);  // CustNo 1003, City3
  ComponentPtr<TDataSource> link = MakeComponent<TDataSource>();
  link->SetDataSet(master.get());
  table_->Close();
  table_->SetIndexName("ByCity");
  // The master's City is matched with the field of the detail table's current index, so an index
  // on City has to be chosen as well.
  table_->SetMasterFields("City");
  table_->SetMasterSource(link.get());
  table_->SetHideLinkingKeys(true);
  table_->Open();
  // Four of the 20 rows share City3 with the master's current record. Within that one city they
  // follow in CustNo order.
  EXPECT_EQ(table_->RecordCount(), 4);
  EXPECT_EQ(WalkForward(), "1003,1007,1011,1019");
  // The linking field would hold the same value in each row shown, and with HideLinkingKeys on it
  // is hidden.
  EXPECT_FALSE(table_->FieldByName("City")->Visible());
  // Without a master the restriction is gone and the count covers the whole table again.
  table_->SetMasterSource(nullptr);
  table_->First();
  EXPECT_EQ(table_->RecordCount(), 20);
}

TEST(TableFullName, SplitsAndJoinsDatabaseAndTable) {
  struct Case {
    const char* written;
    const char* database;
    const char* table;
    const char* read;
  };
  // An alias stands between colons, and text before the first colon is dropped. A path is split at
  // its last backslash. A bare name leaves the database empty and reads back with two colons in
  // front.
  const Case cases[] = {
      {":DBDEMOS:customer.db", "DBDEMOS", "customer.db", ":DBDEMOS:customer.db"},
      {"C:\\data\\demo\\customer.db", "C:\\data\\demo", "customer.db",
       "C:\\data\\demo\\customer.db"},
      {"x:DBDEMOS:orders", "DBDEMOS", "orders", ":DBDEMOS:orders"},
      {"orders", "", "orders", "::orders"},
  };
  for (const Case& c : cases) {
    ComponentPtr<TqkTable> table = MakeComponent<TqkTable>();
    table->SetTableFullName(c.written);
    EXPECT_EQ(table->DatabaseName(), c.database) << c.written;
    EXPECT_EQ(table->TableName(), c.table) << c.written;
    EXPECT_EQ(table->TableFullName(), c.read) << c.written;
  }
}

TEST_F(TableTest, EnginePropertiesInMemoryModeAndReadOnlyFiles) {
  Open(12);
  EXPECT_TRUE(table_->TableRights().Has(TqkTableRight::trFull));
  EXPECT_FALSE(table_->TableRights().Has(TqkTableRight::trNone));
  EXPECT_GT(table_->BytesBlock(), 0);
  EXPECT_EQ(table_->TableLevel(), 4);
  EXPECT_GT(table_->RestructVersion(), 0);
  EXPECT_TRUE(table_->BookMarksOk());
  EXPECT_FALSE(table_->SoftDelOk());
  // Soft deletes are not supported. Switching them on is ignored while the table is open, but
  // raises once it is closed.
  table_->SetSoftDelOn(true);
  EXPECT_FALSE(table_->SoftDelOn());
  // The mode can only be changed on a closed table, so the switch is repeated after Close further
  // down.
  EXPECT_THROW(table_->SetTableMode(TqkTableMode::tmInMemory), EDatabaseError);
  table_->Close();
  EXPECT_EQ(table_->BytesBlock(), 0);
  EXPECT_THROW(table_->SetSoftDelOn(true), EDatabaseError);

  // In-memory mode takes over the structure, eight fields and four indexes, but none of the 12
  // rows in the file.
  table_->SetTableMode(TqkTableMode::tmInMemory);
  table_->Open();
  EXPECT_EQ(table_->RecordCount(), 0);
  EXPECT_TRUE(table_->IsEmpty());
  EXPECT_EQ(table_->FieldCount(), 8);
  EXPECT_EQ(table_->IndexNames().size(), 4u);
  table_->Close();

  table_->SetTableMode(TqkTableMode::tmData);
  ::chmod(file_.c_str(), 0444);
  // The file has just been made read-only. The table still opens and reads all 12 rows, but the
  // rights it reports shrink to the value 1.
  table_->Open();
  EXPECT_EQ(table_->TableRights(), TqkTableExtended::RightsFromValue(1));
  EXPECT_EQ(table_->RecordCount(), 12);
}

}  // namespace
}  // namespace tralvo
