// What the page benchmarks share: a private tree for a benchmark that runs
// a small site (every location the programs use points into it, so a run
// touches no real directory), and how a page benchmark reports.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

namespace tralvo::bench {

// Makes the tree (temp directory + "/" + prefix + random letters) with its
// runtime and sessions directories and points the environment into it;
// returns its path. Aborts when the tree cannot be made.
inline std::string MakeBenchTree(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::string root = pattern;
  std::filesystem::create_directories(root + "/runtime");
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(root + "/sessions");
  ::setenv("TRALVO_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
  ::setenv("TRALVO_WINDIR", root.c_str(), 1);
  ::setenv("TRALVO_REGISTRY", (root + "/registry.ini").c_str(), 1);
  ::setenv("TRALVO_LOG_DIR", root.c_str(), 1);
  ::setenv("TMPDIR", root.c_str(), 1);
  return root;
}

// Pages per second, the size of the last page and the bytes made in all.
inline void ReportPages(benchmark::State& state, size_t pageBytes) {
  state.counters["pages_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["page_bytes"] = static_cast<double>(pageBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageBytes));
}

}  // namespace tralvo::bench
