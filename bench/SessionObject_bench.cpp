// The session object of a request, in the small session installation of the
// tests with 100 page components that keep a state: making it (a new
// component of the session class with the template's stored state) and
// freeing it; and the whole of a request's session, bound (made, loaded
// from its file, merged with the request) and ended (saved, freed), for a
// few surfers in turn; and the saved states of the page components as a
// request moves them. Trace lines are held as during a request.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchTree.h"
#include "base/InRequest.h"
#include "base/TraceFile.h"
#include "sessions/CloneComponent.h"
#include "sessions/SessionInstall.h"

namespace {

using namespace tralvo;
using namespace tralvo::test;

constexpr int kActions = 100;
constexpr int kSurfers = 8;

class Installation {
 public:
  Installation() {
    const std::string root = bench::MakeBenchTree("tralvo-session-object-bench");
    ::setenv("TRALVO_TRACE", (root + "/trace.txt").c_str(), 1);
    WriteSessionInstallation(root);
    install_ = std::make_unique<SessionInstallation>();
    for (int i = 0; i < kActions; ++i)
      install_->Module()
          .Create<TNoteAction>("waNote" + std::to_string(i))
          .SetState(std::to_string(i % 10));
    // The template: the session of number 0.
    install_->Request(0);
    install_->App().EndSession();
  }
  SessionInstallation& Get() { return *install_; }

 private:
  std::unique_ptr<SessionInstallation> install_;
};

Installation& Shared() {
  static Installation installation;
  return installation;
}

// Holds trace lines as a request does; written once the run ends.
struct InRequestScope {
  InRequestScope() { SetInRequest(true); }
  ~InRequestScope() {
    SetInRequest(false);
    FlushTraceLines();
  }
};

void BM_NewSessionObject(benchmark::State& state) {
  SessionInstallation& install = Shared().Get();
  TKwSession& templateSession = *install.App().TemplateSession();
  InRequestScope inRequest;
  for (auto _ : state) {
    TComponent& session =
        CloneComponent(&install.App(), templateSession, "x1", TWebBasicSession::kLoadedLists);
    benchmark::DoNotOptimize(&session);
    TComponent::Free(&session);
  }
}
BENCHMARK(BM_NewSessionObject)->Unit(benchmark::kMicrosecond);

void BM_SessionOfARequest(benchmark::State& state) {
  SessionInstallation& install = Shared().Get();
  InRequestScope inRequest;
  int64_t surfer = 0;
  for (auto _ : state) {
    install.Request(1000 + surfer, "name=Ada\r\n");
    install.App().EndSession();
    surfer = (surfer + 1) % kSurfers;
  }
}
BENCHMARK(BM_SessionOfARequest)->Unit(benchmark::kMicrosecond);

// The saved states of the page components alone, as a request moves them:
// the merge hands each component the session's state, the end of the
// request collects them again. With argument 1 the session's states change
// between requests as they do when surfers take turns; with 0 they stay, as
// for a surfer whose pages leave the states alone.
void BM_SavedStatesOfARequest(benchmark::State& state) {
  const bool takeTurns = state.range(0) != 0;
  SessionInstallation& install = Shared().Get();
  InRequestScope inRequest;
  TShopSession& session = install.Request(1000);
  std::vector<std::string> turns[2];
  for (int turn = 0; turn < 2; ++turn)
    for (int i = 0; i < kActions; ++i)
      turns[turn].push_back("waNote" + std::to_string(i) + "=" + std::to_string((i + turn) % 10));
  install.App().SetSessionEndWith(TSessionEndWith::seIgnore);
  int turn = 0;
  for (auto _ : state) {
    TWebStateList& saved = *session.SavedStates();
    if (saved.Count() != kActions) {
      saved.Clear();
      for (const std::string& line : turns[turn]) saved.Add(line);
    }
    for (int i = 0; i < kActions; ++i) saved.SetString(i, turns[turn][static_cast<size_t>(i)]);
    session.Refresh();
    install.App().SaveSessionObject(session);
    if (takeTurns) turn = 1 - turn;
  }
  install.App().SetSessionEndWith(TSessionEndWith::seSave);
  install.App().EndSession();
}
BENCHMARK(BM_SavedStatesOfARequest)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
