// TTable: the table dataset over SQLite. A table is opened by database name
// and table name; the database name is an alias that the hub file maps to a
// database file (key "Database.<alias>" of section TRALVO), or a path: a
// database file, or a directory in which each table is its own database
// file named like the table.
//
// Order and moves. The active order is the primary key (IndexName empty),
// a named index of the table, or the index whose leading columns are
// IndexFieldNames; ties are broken by the row id (or the primary key of a
// table without row ids), so every order is total. Moves never scan: each
// step is a keyset query over the order's index with bound values ("the
// rows after this key, in order, LIMIT n"), split into index ranges so that
// NULLs (which sort first) are handled without OR conditions. Record
// numbers are counts over the same index ranges, kept while moves can tell
// them; the record count is kept until another connection commits.
//
// Every name that reaches SQL text comes from the catalogue (checked with
// sqlite_schema and the table-valued pragmas) and is quoted; key values and
// limits are bound parameters. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/DataSet.h"
#include "components/SqliteDb.h"

namespace tralvo {

enum class TTableType { ttDefault, ttParadox, ttDBase, ttFoxPro, ttASCII };
template <>
const EnumInfo& EnumInfoOf<TTableType>();

class TTable : public TDataSet {
 public:
  using TDataSet::TDataSet;
  ~TTable() override;
  static const ClassInfo& StaticClass();
  const ClassInfo& ClassType() const override { return StaticClass(); }

  const std::string& DatabaseName() const { return databaseName_; }
  // Closes the table first.
  void SetDatabaseName(const std::string& name);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  TTableType TableType() const { return tableType_; }
  void SetTableType(TTableType type) { tableType_ = type; }

  // The index in use; empty for the primary key. Setting one clears
  // IndexFieldNames; on an open table an unknown name raises and the order
  // stays as it was.
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  // Fields (";"-separated) whose index gives the order.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);
  // The names of the table's indexes (open table).
  std::vector<std::string> IndexNames() const;
  // The key fields of the active index, in order (open table).
  int IndexFieldCount() const { return static_cast<int>(keyFields_.size()); }
  TField* IndexFields(int index) const { return keyFields_.at(static_cast<size_t>(index)); }
  // The active index has an expression column.
  bool ExpIndex() const { return expressionIndex_; }

  // Key mode: SetKey clears the key buffer; SetKeyValue gives the value of
  // the i-th key field (an empty text is NULL); GotoKey goes to the first
  // row whose leading key fields equal the values given and answers whether
  // there was one; GotoNearest goes to the first row at or after them (the
  // last row when none).
  void SetKey();
  void SetKeyValue(int position, const std::string& value);
  int KeyValueCount() const { return static_cast<int>(keyBuffer_.size()); }
  bool GotoKey();
  void GotoNearest();

  // The master link: while MasterSource names an open dataset, only rows
  // whose first index fields equal the master's MasterFields (";"-separated)
  // are shown.
  TDataSource* MasterSource() const { return masterSource_.get(); }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterFields_; }
  void SetMasterFields(const std::string& fields) { masterFields_ = fields; }

  // The database engine's view of the open table.
  bool DatabaseReadOnly() const;
  int PageSize() const { return pageSize_; }
  int SchemaVersion() const { return schemaVersion_; }
  int FileFormat() const { return fileFormat_; }
  const std::string& DatabaseFile() const { return databaseFile_; }

  // TDataSet.
  void First() override;
  void Last() override;
  int MoveBy(int distance) override;
  bool HasCurrentRow() const override { return hasRow_; }
  int RecNo() override;
  int RecordCount() override;
  TBookmark GetBookmark() override;
  void GotoBookmark(const TBookmark& bookmark) override;
  std::string CellText(int column) const override;
  bool CellIsNull(int column) const override;
  TDataSet* CloneDataSet(TComponent* owner, const std::string& name) const override;

  // Where an alias leads: the hub value, relative to the hub file's directory.
  static std::string ResolveDatabaseFile(const std::string& databaseName,
                                         const std::string& tableName);

  void Notification(TComponent* component, Operation operation) override;

 protected:
  void DoOpen() override;
  void DoClose() override;
  // Copies the settings this class adds to a clone.
  virtual void AssignTo(TTable& clone) const;
  // The database the table is read from; the in-memory mode makes another.
  virtual std::unique_ptr<sqlite::Database> OpenDatabase();
  sqlite::Database* Db() const { return db_.get(); }
  const sqlite::TableInfo& Info() const { return info_; }

 private:
  struct OrderColumn {
    std::string expression;  // quoted column (or row id) with its collation
    int slot = 0;            // position of its value in a row
  };
  struct Term {
    std::string where;
    std::vector<sqlite3_value*> values;
  };
  class Bookmark;

  void ApplyOrder();
  void ChangeOrder(const std::string& indexName, const std::string& fieldNames);
  std::vector<OrderColumn> OrderForIndex(const sqlite::IndexInfo* index) const;
  const sqlite::IndexInfo* FindIndexForFields(const std::string& names) const;
  const sqlite::IndexInfo* FindIndexByName(const std::string& name) const;
  std::string SelectList() const;
  std::string OrderBy(bool ascending) const;
  // The master range, as conditions ahead of every query.
  Term FilterTerm() const;
  void RefreshMasterValues();
  // Runs "SELECT row FROM t WHERE terms ORDER BY .. LIMIT n"; calls `take`
  // per row; returns the rows read.
  int Fetch(const std::vector<Term>& terms, bool ascending, int limit, bool keep);
  int64_t Count(const std::vector<Term>& terms);
  // Steps away from the current key: the index ranges in order.
  std::vector<std::vector<Term>> RangesAfter(const std::vector<sqlite3_value*>& key,
                                             bool forward) const;
  std::vector<sqlite3_value*> CurrentKey() const;
  void KeepRow();
  void ForgetRow();
  void ReadEngineProperties();
  void CheckVersion();

  std::string databaseName_;
  std::string tableName_;
  TTableType tableType_ = TTableType::ttDefault;
  std::string indexName_;
  std::string indexFieldNames_;
  std::string masterFields_;
  ComponentRef<TDataSource> masterSource_;

  std::unique_ptr<sqlite::Database> db_;
  std::string databaseFile_;
  sqlite::TableInfo info_;
  std::string quotedTable_;
  int identitySlot_ = -1;  // row id slot, -1 without row ids
  std::vector<int> identitySlots_;
  std::vector<OrderColumn> order_;
  std::vector<TField*> keyFields_;
  bool expressionIndex_ = false;
  std::vector<sqlite::OwnedValue> masterValues_;
  int masterColumns_ = 0;

  std::vector<sqlite::OwnedValue> row_;
  bool hasRow_ = false;
  std::vector<sqlite::OwnedValue> keyBuffer_;
  std::optional<int> recNo_;
  std::optional<int> count_;
  int64_t dataVersion_ = 0;
  int pageSize_ = 0;
  int schemaVersion_ = 0;
  int fileFormat_ = 0;
};

}  // namespace tralvo
