// Thin RAII wrappers over libsqlite3 for the table dataset: a connection, a
// prepared statement with bound parameters, owned copies of values, and the
// catalogue questions the dataset asks (tables, columns, indexes). Every
// name that reaches SQL text comes from the catalogue and is quoted with
// QuoteIdentifier; every other value is a bound parameter. Not thread-safe:
// one connection serves one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace tralvo::sqlite {

// An owned copy of one SQLite value (NULL, integer, real, text or blob).
struct ValueDeleter {
  void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueDeleter>;

OwnedValue CopyValue(sqlite3_value* value);
bool IsNull(const OwnedValue& value);
// The value as text: empty for NULL; integers and reals in SQLite's own
// text form.
std::string ValueText(const OwnedValue& value);

// "name" with every " doubled.
std::string QuoteIdentifier(std::string_view name);

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);  // throws EDatabaseError
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binding starts again at parameter 1 after Reset.
  void Reset();
  void Bind(sqlite3_value* value);
  void BindText(std::string_view text);
  void BindNull();
  void BindInt(int64_t value);
  // True while a row is available.
  bool Step();
  int ColumnCount() const { return sqlite3_column_count(stmt_); }
  sqlite3_value* Column(int index) const { return sqlite3_column_value(stmt_, index); }
  int64_t ColumnInt(int index) const { return sqlite3_column_int64(stmt_, index); }
  std::string ColumnText(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int next_ = 1;
};

struct ColumnInfo {
  std::string name;
  std::string declaredType;
  bool notNull = false;
  int primaryKeyOrder = 0;  // 1-based position in the primary key, 0 when not part of it
};

struct IndexColumn {
  std::string name;  // empty for an expression
  std::string collation;
};

struct IndexInfo {
  std::string name;
  bool unique = false;
  bool primaryKey = false;  // the index SQLite made for a PRIMARY KEY
  bool expression = false;  // some column is an expression
  std::vector<IndexColumn> columns;
};

struct TableInfo {
  std::string name;  // as the catalogue spells it
  bool hasRowid = true;
  std::vector<ColumnInfo> columns;
  std::vector<IndexInfo> indexes;
};

class Database {
 public:
  // Opens read-write without creating; throws EDatabaseError.
  explicit Database(const std::string& fileName);
  // A new, empty in-memory database.
  static std::unique_ptr<Database> InMemory();
  // Runs trusted SQL (the catalogue's own CREATE texts); throws EDatabaseError.
  void Execute(const std::string& sql);
  // The CREATE texts of a table and of its indexes, from the catalogue.
  std::vector<std::string> SchemaTexts(const std::string& tableName);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* Handle() const { return db_; }
  const std::string& FileName() const { return fileName_; }
  // The catalogue's table of that name (ignoring case), nullopt when absent.
  std::optional<TableInfo> FindTable(std::string_view name);
  std::vector<std::string> TableNames();
  // Changes when another connection commits (PRAGMA data_version).
  int64_t DataVersion();
  bool IsReadOnly() const { return sqlite3_db_readonly(db_, "main") == 1; }
  // The statement for this SQL text, prepared once per connection; reset
  // when the holder goes, so no finished query keeps a read lock.
  class Use {
   public:
    explicit Use(Statement& statement) : statement_(&statement) {}
    ~Use() { statement_->Reset(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Statement* operator->() const { return statement_; }

   private:
    Statement* statement_;
  };
  Use Cached(const std::string& sql);

 private:
  Database(const std::string& fileName, int flags);
  sqlite3* db_ = nullptr;
  std::string fileName_;
  std::vector<std::pair<std::string, std::unique_ptr<Statement>>> cache_;
};

}  // namespace tralvo::sqlite
