/*
 * Wraps a SQLite connection, its prepared statements and copied values, and turns failures to
 * open, prepare, step or execute into EDatabaseError. Catalogue queries go through Cached, which
 * keeps one statement per SQL text and lends it out in a Use. A caller binds parameters from left
 * to right, steps, and reads the columns of the current row. Since the statement is shared, one
 * holder must be gone before the same SQL text is asked for again, or both would drive one cursor.
 */
#include "components/SqliteDb.h"

#include "base/TextUtil.h"
#include "components/DatabaseError.h"

namespace tralvo::sqlite {

// A column's value lasts until its statement steps or resets, while the duplicate stands alone. A
// null argument also gives a null duplicate and ends in the exception.
OwnedValue CopyValue(sqlite3_value* value) {
  OwnedValue copy(sqlite3_value_dup(value));
  if (!copy) throw EDatabaseError("Out of memory copying a field value");
  return copy;
}

// An empty pointer counts as NULL too, which is how a value that was not filled in reads.
bool IsNull(const OwnedValue& value) {
  return !value || sqlite3_value_type(value.get()) == SQLITE_NULL;
}

std::string ValueText(const OwnedValue& value) {
  if (IsNull(value)) return {};
  // Text comes before the byte count, because asking for text may convert the value, and the count
  // must be that of the converted form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value.get()));
  const int size = sqlite3_value_bytes(value.get());
  return text == nullptr ? std::string() : std::string(text, static_cast<size_t>(size));
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // The name a"b comes out as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// ---- Statement ----------------------------------------------------------------

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  // On failure SQLite leaves stmt_ null, so there is nothing to finalize although the destructor
  // does not run after a throwing constructor.
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
      SQLITE_OK)
    throw EDatabaseError(std::string(sqlite3_errmsg(db)));
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the old bindings, and a parameter the next user leaves unbound would then
  // still hold a value.
  sqlite3_clear_bindings(stmt_);
  next_ = 1;
}

void Statement::Bind(sqlite3_value* value) {
  if (value == nullptr)
    sqlite3_bind_null(stmt_, next_++);
  else
    sqlite3_bind_value(stmt_, next_++, value);
}

void Statement::BindText(std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
  sqlite3_bind_text(stmt_, next_++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void Statement::BindInt(int64_t value) {
  sqlite3_bind_int64(stmt_, next_++, value);
}

void Statement::BindNull() {
  sqlite3_bind_null(stmt_, next_++);
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The message is copied before the reset, because SQLite may overwrite its error text on the
  // next call.
  const std::string message = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw EDatabaseError(message);
}

std::string Statement::ColumnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return text == nullptr
             ? std::string()
             : std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
}

// ---- Database -----------------------------------------------------------------

Database::Database(const std::string& fileName) : Database(fileName, SQLITE_OPEN_READWRITE) {}

std::unique_ptr<Database> Database::InMemory() {
  return std::unique_ptr<Database>(
      new Database(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY));
}

void Database::Execute(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw EDatabaseError(message);
  }
}

std::vector<std::string> Database::SchemaTexts(const std::string& tableName) {
  std::vector<std::string> texts;
  // The sort term is 0 for a table and 1 for an index, so the CREATE TABLE text precedes the
  // indexes that need it. Automatic indexes have no text and are left out.
  auto query = Cached(
      "SELECT sql FROM sqlite_schema WHERE tbl_name = ? AND sql IS NOT NULL "
      "ORDER BY type = 'index', rowid");
  query->BindText(tableName);
  while (query->Step()) texts.push_back(query->ColumnText(0));
  return texts;
}

Database::Database(const std::string& fileName, int flags) : fileName_(fileName) {
  const int rc = sqlite3_open_v2(fileName.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still hand back a handle, which has to be closed here since the destructor
    // will not run.
    sqlite3_close(db_);
    db_ = nullptr;
    throw EDatabaseError("Cannot open database file " + fileName + ": " + message);
  }
  // Another process may be writing; wait a little instead of failing at once.
  sqlite3_busy_timeout(db_, 2000);
}

Database::~Database() {
  // Statements are finalized first, because sqlite3_close refuses to close a connection that still
  // has some.
  cache_.clear();
  sqlite3_close(db_);
}

// Entries stay until the connection closes, so changing values belong in parameters, not in the
// text. Holding the statements by pointer keeps a Use valid when the vector grows.
Database::Use Database::Cached(const std::string& sql) {
  for (auto& [text, statement] : cache_)
    if (text == sql) {
      statement->Reset();
      return Use(*statement);
    }
  cache_.emplace_back(sql, std::make_unique<Statement>(db_, sql));
  return Use(*cache_.back().second);
}

std::vector<std::string> Database::TableNames() {
  std::vector<std::string> names;
  auto query = Cached(
      "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
      "ORDER BY name");
  while (query->Step()) names.push_back(query->ColumnText(0));
  return names;
}

int64_t Database::DataVersion() {
  auto query = Cached("PRAGMA data_version");
  return query->Step() ? query->ColumnInt(0) : 0;
}

std::optional<TableInfo> Database::FindTable(std::string_view name) {
  TableInfo table;
  {
    auto query = Cached(
        "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name = ? COLLATE NOCASE");
    query->BindText(name);
    if (!query->Step()) return std::nullopt;
    table.name = query->ColumnText(0);
    table.hasRowid = FindText(query->ColumnText(1), "WITHOUT ROWID") == std::string::npos;
  }
  {
    auto query = Cached("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
    query->BindText(table.name);
    while (query->Step())
      table.columns.push_back({query->ColumnText(0), query->ColumnText(1), query->ColumnInt(2) != 0,
                               static_cast<int>(query->ColumnInt(3))});
  }
  std::vector<IndexInfo> indexes;
  {
    auto query = Cached("SELECT name, \"unique\", origin FROM pragma_index_list(?)");
    query->BindText(table.name);
    while (query->Step()) {
      IndexInfo index;
      index.name = query->ColumnText(0);
      index.unique = query->ColumnInt(1) != 0;
      index.primaryKey = query->ColumnText(2) == "pk";
      indexes.push_back(std::move(index));
    }
  }
  for (IndexInfo& index : indexes) {
    auto query =
        Cached("SELECT cid, name, coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
    query->BindText(index.name);
    while (query->Step()) {
      if (query->ColumnInt(0) == -2) index.expression = true;
      index.columns.push_back({query->ColumnText(1), query->ColumnText(2)});
    }
  }
  // Newest first in the pragma; the catalogue's order reads better.
  table.indexes.assign(indexes.rbegin(), indexes.rend());
  return table;
}

}  // namespace tralvo::sqlite
