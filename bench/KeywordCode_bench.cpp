// KeywordCode over a hashed keyword table of 300 keywords, against the same
// names found by a linear search and by a binary search over sorted names.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/WebList.h"

namespace {

// Measures KeywordCode on one set of generated names held in three kinds of table: loaded by
// LoadKeywordTable, copied line by line into a plain list, and copied and then sorted. Each
// benchmark builds its table and queries first and hands them to RunQueries, which holds the timed
// loop. Hits and misses are measured apart, the misses for the hashed and the linear table.
constexpr int kKeywords = 300;

// Deterministic keyword-like names of 4 to 13 letters, mixed case.
std::vector<std::string> KeywordNames() {
  // The fixed seed gives every benchmark the same names. Unsigned arithmetic wraps at 32 bits by
  // definition, and the upper half is used because the low bits of such a generator repeat after
  // short periods. The first draw is 54236, so the first name has 4 + 6 = 10 letters.
  std::vector<std::string> names;
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  while (static_cast<int>(names.size()) < kKeywords) {
    std::string name;
    const int length = 4 + static_cast<int>(next() % 10);
    for (int i = 0; i < length; ++i) {
      const char letter = static_cast<char>('a' + next() % 26);
      name += (i == 0) ? static_cast<char>(letter - 'a' + 'A') : letter;
    }
    // The index follows letters only, so two names with equal letters still differ in their
    // digits, from 0 to 299.
    names.push_back(name + std::to_string(names.size()));  // unique
  }
  return names;
}

// Gives "A-name,B-name,..." with no trailing comma. The code letter starts again at A with entry
// 26, so codes repeat while names do not.
std::string TableSpec(const std::vector<std::string>& names) {
  std::string spec;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) spec += ',';
    spec += static_cast<char>('A' + i % 26);
    spec += '-';
    spec += names[i];
  }
  return spec;
}

// The names as a macro would spell them: upper case, so case is really ignored.
std::vector<std::string> Queries(const std::vector<std::string>& names) {
  std::vector<std::string> queries;
  for (const std::string& name : names) {
    std::string upper = name;
    // Lower-case ASCII letters lie 32 above their capitals; the digits of the suffix pass
    // unchanged.
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    queries.push_back(upper);
  }
  return queries;
}

// Needs at least one query, since queries[0] is read before the wrap is tested. Going round in
// table order gives each position an equal share of the lookups.
void RunQueries(benchmark::State& state, const tralvo::TWebStoreList& table,
                const std::vector<std::string>& queries) {
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table.KeywordCode(queries[i]));
    // Wrapping by comparison keeps a division out of the timed loop.
    if (++i == queries.size()) i = 0;
  }
}

void BM_KeywordCodeHashed(benchmark::State& state) {
  const auto names = KeywordNames();
  tralvo::TWebStoreList table;
  table.LoadKeywordTable(TableSpec(names));
  RunQueries(state, table, Queries(names));
}
BENCHMARK(BM_KeywordCodeHashed);

void BM_KeywordCodeLinear(benchmark::State& state) {
  const auto names = KeywordNames();
  tralvo::TWebStoreList loaded;
  loaded.LoadKeywordTable(TableSpec(names));
  tralvo::TWebStoreList table;  // same lines, plain list: linear name comparison
  for (int i = 0; i < loaded.Count(); ++i) table.Add(loaded[i]);
  RunQueries(state, table, Queries(names));
}
BENCHMARK(BM_KeywordCodeLinear);

void BM_KeywordCodeSortedNames(benchmark::State& state) {
  const auto names = KeywordNames();
  tralvo::TWebStoreList loaded;
  loaded.LoadKeywordTable(TableSpec(names));
  tralvo::TWebStoreList table;
  for (int i = 0; i < loaded.Count(); ++i) table.Add(loaded[i]);
  // Set once all lines are copied, so the sorting falls outside the measurement.
  table.SetSorted(true);
  RunQueries(state, table, Queries(names));
}
BENCHMARK(BM_KeywordCodeSortedNames);

void BM_KeywordCodeHashedMiss(benchmark::State& state) {
  const auto names = KeywordNames();
  tralvo::TWebStoreList table;
  table.LoadKeywordTable(TableSpec(names));
  std::vector<std::string> misses;
  // Every name ends in a digit, so one ending in X matches none of them.
  for (const std::string& name : Queries(names)) misses.push_back(name + "X");
  RunQueries(state, table, misses);
}
BENCHMARK(BM_KeywordCodeHashedMiss);

void BM_KeywordCodeLinearMiss(benchmark::State& state) {
  const auto names = KeywordNames();
  tralvo::TWebStoreList loaded;
  loaded.LoadKeywordTable(TableSpec(names));
  tralvo::TWebStoreList table;
  for (int i = 0; i < loaded.Count(); ++i) table.Add(loaded[i]);
  std::vector<std::string> misses;
  // With no match to stop at, the linear search has to pass all 300 names for each query.
  for (const std::string& name : Queries(names)) misses.push_back(name + "X");
  RunQueries(state, table, misses);
}
BENCHMARK(BM_KeywordCodeLinearMiss);

}  // namespace
