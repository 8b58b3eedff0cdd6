/*
 * Builds and inspects SQLite files for the data tests. Each call opens its own connection through
 * OpenFile and closes it before returning, so no handle stays open between calls. ExecuteSql
 * throws SQLite's message on failure, while QueryColumn gives an empty string when the SQL does
 * not compile.
 */
#include "components/CustomerTable.h"

#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>

namespace tralvo::test {

namespace {

sqlite3* OpenFile(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed too.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + file);
  }
  return db;
}

}  // namespace

void ExecuteSql(const std::string& file, const std::string& sql) {
  sqlite3* db = OpenFile(file);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied before sqlite3_free releases the buffer; it is null on success.
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(message);
}

std::string QueryColumn(const std::string& file, const std::string& sql) {
  sqlite3* db = OpenFile(file);
  sqlite3_stmt* stmt = nullptr;
  std::string result;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!result.empty()) result += ",";
      const auto* text = sqlite3_column_text(stmt, 0);
      result += text == nullptr ? "NULL" : reinterpret_cast<const char*>(text);
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

void MakeCustomerDatabase(const std::string& file, int rows) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // An old file would make CREATE TABLE fail.
  std::filesystem::remove(file);
  // Multiplying by 7 shuffles the company names against CustNo: with 10 rows, row 5 gets 35 % 11 =
  // 2, "Company 0002". They are distinct unless rows + 1 is a multiple of 7.
  ExecuteSql(file,
             "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company VARCHAR(30) NOT NULL,"
             " City VARCHAR(15), TaxRate REAL, Balance CURRENCY, Notes MEMO, Active BOOLEAN,"
             " Contact TEXT);"
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(rows) +
                 ")"
                 " INSERT INTO customer SELECT 1000 + i, 'Company ' || printf('%04d', (i * 7) % " +
                 std::to_string(rows + 1) +
                 "),"
                 " CASE WHEN i % 5 = 0 THEN NULL ELSE 'City' || (i % 4) END,"
                 " (i % 3) * 2.5, i * 10.25, 'Note for customer ' || i, i % 2,"
                 " CASE WHEN i % 6 = 0 THEN '' ELSE 'Contact ' || i END FROM n;"
                 "CREATE INDEX ByCity ON customer (City);"
                 "CREATE INDEX ByCityCompany ON customer (City, Company);"
                 "CREATE INDEX ByCompany ON customer (Company COLLATE NOCASE);"
                 "CREATE INDEX ByUpperCity ON customer (upper(City));");
}

}  // namespace tralvo::test
