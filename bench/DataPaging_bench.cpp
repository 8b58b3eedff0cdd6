// A page turn of the table dataset (First, Next from the middle, Last) on a
// table of 1,000 and one of 1,000,000 rows: the moves are keyset queries
// over the primary key, so their cost should not grow with the table. The
// record number after a key search is a count over an index range and does
// grow with the position; it is measured on its own.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "components/qkTable.h"

namespace tralvo {
namespace {

constexpr int kPage = 5;

// The generated files go when the program ends.
struct GeneratedFiles {
  std::map<int, std::string> byRows;
  ~GeneratedFiles() {
    for (const auto& entry : byRows) std::filesystem::remove(entry.second);
  }
};

std::string DatabaseFor(int rows) {
  static GeneratedFiles generated;
  std::map<int, std::string>& files = generated.byRows;
  if (auto found = files.find(rows); found != files.end()) return found->second;
  const char* tmp = std::getenv("TMPDIR");
  const std::string file = std::string(tmp != nullptr ? tmp : "/tmp") + "/tralvo-paging-" +
                           std::to_string(::getpid()) + "-" + std::to_string(rows) + ".db";
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  const std::string sql =
      "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company TEXT, City TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(rows) +
      ") INSERT INTO customer SELECT i, 'Company ' || i, 'City' || (i % 50) FROM n;"
      "CREATE INDEX ByCity ON customer (City);";
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  files[rows] = file;
  return file;
}

struct OpenTable {
  explicit OpenTable(int rows, const char* index = "") {
    table->SetDatabaseName(DatabaseFor(rows));
    table->SetTableName("customer");
    table->SetIndexName(index);
    table->Open();
    table->RecordCount();
  }
  ComponentPtr<TqkTable> table = MakeComponent<TqkTable>();
};

// Reads a page of rows from where the table stands, as the grid does.
void ReadPage(TqkTable& table, benchmark::State& state) {
  for (int i = 0; i < kPage && !table.Eof(); ++i) {
    benchmark::DoNotOptimize(table.Fields(1)->AsString());
    benchmark::DoNotOptimize(table.RecNo());
    table.Next();
  }
  (void)state;
}

void BM_FirstPage(benchmark::State& state) {
  OpenTable open(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    open.table->First();
    ReadPage(*open.table, state);
  }
}

void BM_NextPageFromTheMiddle(benchmark::State& state) {
  OpenTable open(static_cast<int>(state.range(0)));
  const std::string middle = std::to_string(state.range(0) / 2);
  for (auto _ : state) {
    open.table->SetKey();
    open.table->SetKeyValue(0, middle);
    open.table->GotoKey();
    // The scan's Next: two pages ahead, back one.
    open.table->MoveBy(2 * kPage);
    open.table->MoveBy(-kPage);
    for (int i = 0; i < kPage && !open.table->Eof(); ++i) {
      benchmark::DoNotOptimize(open.table->Fields(1)->AsString());
      open.table->Next();
    }
  }
}

void BM_LastPage(benchmark::State& state) {
  OpenTable open(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    open.table->Last();
    open.table->MoveBy(-kPage);
    ReadPage(*open.table, state);
  }
}

void BM_NextPageOverASecondaryIndex(benchmark::State& state) {
  OpenTable open(static_cast<int>(state.range(0)), "ByCity");
  for (auto _ : state) {
    open.table->SetKey();
    open.table->SetKeyValue(0, "City25");
    open.table->GotoKey();
    open.table->MoveBy(2 * kPage);
    open.table->MoveBy(-kPage);
    for (int i = 0; i < kPage && !open.table->Eof(); ++i) {
      benchmark::DoNotOptimize(open.table->Fields(1)->AsString());
      open.table->Next();
    }
  }
}

// The record number of a row found by key: counted over the index range
// before it, so it grows with the position.
void BM_RecordNumberAfterKeySearch(benchmark::State& state) {
  OpenTable open(static_cast<int>(state.range(0)));
  const std::string middle = std::to_string(state.range(0) / 2);
  for (auto _ : state) {
    open.table->SetKey();
    open.table->SetKeyValue(0, middle);
    open.table->GotoKey();
    benchmark::DoNotOptimize(open.table->RecNo());
  }
}

BENCHMARK(BM_FirstPage)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextPageFromTheMiddle)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LastPage)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextPageOverASecondaryIndex)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordNumberAfterKeySearch)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tralvo
