// A session's request as the application serves it: bind (the load of the
// session file and the merge), then the end (the saved states collected
// and the save), for a page of 110 components with saved state. Either
// this process saved the session last (0), or another writer did before
// every request (1), so that the whole record is read again. The files go
// to a private tree under $TRALVO_BENCH_DIR, else the temporary directory.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "hublink/ResponseSender.h"
#include "platform/TApplication.h"
#include "sessions/SessionFile.h"
#include "sessions/SessionInstall.h"

namespace {

using namespace tralvo;
using namespace tralvo::test;

constexpr int64_t kNumber = 1013119390;

// The environment a test tree gives the platform, in a directory of its own.
// The base is taken once: each tree points TMPDIR into itself and is removed
// after its run, so the next run must not look for the temporary directory
// there.
std::string MakeTree() {
  static const std::filesystem::path base = [] {
    const char* dir = std::getenv("TRALVO_BENCH_DIR");
    return std::filesystem::path(dir != nullptr ? dir : std::filesystem::temp_directory_path());
  }();
  const std::filesystem::path root = base / ("tralvo-request-bench-" + std::to_string(::getpid()));
  for (const char* sub : {"windows", "runtime", "tmp", "logs"})
    std::filesystem::create_directories(root / sub);
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  ::setenv("TRALVO_WINDIR", (root / "windows").c_str(), 1);
  ::setenv("TRALVO_REGISTRY", (root / "windows/registry.ini").c_str(), 1);
  ::setenv("TRALVO_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("TRALVO_LOG_DIR", (root / "logs").c_str(), 1);
  ::setenv("TRALVO_TRACE", (root / "logs/trace.txt").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  return root.string();
}

// The names of the bench page's components with saved state.
std::vector<std::string> ActionNames() {
  std::vector<std::string> names = {"Browser", "waTester", "yellow1", "waShowCounters"};
  for (int i = 1; i <= 50; ++i) {
    names.push_back("waType2x" + std::to_string(i));
    names.push_back("waType3x" + std::to_string(i));
  }
  for (const char* name : {"WebDataSource1", "WebDataGrid1", "WebDataSource2", "WebDataGrid2",
                           "WebDataPicker", "WebDataChecked", "WebAction1"})
    names.emplace_back(name);
  return names;
}

// The session as another writer saved it, its states set by variant.
ComponentPtr<TShopSession> WrittenElsewhere(const std::vector<std::string>& names, int variant) {
  auto session = MakeComponent<TShopSession>();
  session->SetTag(static_cast<int>(kNumber));
  for (size_t i = 0; i < names.size(); ++i)
    session->SavedStates()->Add(names[i] + "=" + std::to_string((i * 7 + variant) % 10));
  session->SetPriorAppPage("Ostrel0417:PAGE");
  session->SetPageCount(600 + variant);
  return session;
}

// A session installation in a tree of its own with the page's actions,
// removed with the tree at the end.
struct BenchSite {
  BenchSite() : root(MakeTree()), names(ActionNames()) {
    TApplication::Instance().BindMainThread();
    WriteSessionInstallation(root);
    install = std::make_unique<SessionInstallation>();
    for (const std::string& name : names) install->Module().Create<TNoteAction>(name);
  }
  ~BenchSite() {
    install.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  const std::string root;
  const std::vector<std::string> names;
  std::unique_ptr<SessionInstallation> install;
};

void BM_SessionRequest(benchmark::State& state) {
  BenchSite site;
  const std::string& root = site.root;
  const std::vector<std::string>& names = site.names;
  SessionInstallation* install = site.install.get();
  install->Request(kNumber);
  install->App().EndSession();
  const bool elsewhere = state.range(0) == 1;
  const SessionFile file(root + "/sessions/" + std::to_string(kNumber) + ".var");
  const ComponentPtr<TShopSession> written[] = {WrittenElsewhere(names, 1),
                                                WrittenElsewhere(names, 2)};
  int round = 0;
  for (auto _ : state) {
    if (elsewhere) {
      state.PauseTiming();
      if (!file.SaveToFile(*written[round++ % 2]).Ok()) state.SkipWithError("save failed");
      state.ResumeTiming();
    }
    install->Request(kNumber);
    install->App().EndSession();
  }
}
BENCHMARK(BM_SessionRequest)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"elsewhere"})
    ->Unit(benchmark::kMicrosecond);

// The serving thread's part of requests of 16 sessions in turn, the saves
// written by this thread (0) or left to the response sender (1).
void BM_SessionRequestsInTurn(benchmark::State& state) {
  BenchSite site;
  SessionInstallation* install = site.install.get();
  constexpr int64_t kSessions = 16;
  for (int64_t i = 0; i < kSessions; ++i) {
    install->Request(kNumber + i);
    install->App().EndSession();
  }
  const bool handedOver = state.range(0) == 1;
  if (handedOver) ResponseSender::Start();
  int64_t round = 0;
  for (auto _ : state) {
    install->Request(kNumber + round++ % kSessions);
    install->App().EndSession();
  }
  if (handedOver) ResponseSender::Stop();
}
BENCHMARK(BM_SessionRequestsInTurn)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"sender"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
