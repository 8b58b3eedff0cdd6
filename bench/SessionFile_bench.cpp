// Session files on the request path: save plus load of a session-like
// object (30 literals, 10 check boxes, one text area of 20 lines) next to
// the floor, writing and reading the same number of bytes with plain file
// calls. The write methods a crash-safe save could use are measured on the
// same record: one positioned write and a cut (what SaveToFile does for a
// record of one page), truncating to zero and rewriting, renaming a
// temporary file over the old one. StreamOnly leaves the file system out.
// LoadThenSaveKeepingTheFile is the same pair in the request's order with
// the file kept open between them; RequestsKeepingTheFileOpen keeps it from
// one pair to the next as well. Clone compares the per-request copy of a template session,
// directly and through the stream. Files go to $TRALVO_BENCH_DIR, else the temporary directory.
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "sessions/CloneComponent.h"
#include "sessions/SessionFile.h"
#include "sessions/SessionLists.h"
#include "sessions/StreamTestClasses.h"
#include "sessions/TReader.h"
#include "sessions/TWriter.h"
#include "sessions/websess.h"

namespace {

using namespace tralvo;
using namespace tralvo::test;

std::string BenchDirectory() {
  const char* dir = std::getenv("TRALVO_BENCH_DIR");
  std::string base = dir != nullptr ? dir : std::filesystem::temp_directory_path().string();
  base += "/tralvo-session-bench-" + std::to_string(::getpid());
  std::filesystem::create_directories(base);
  return base;
}

const std::string& Directory() {
  static const std::string dir = BenchDirectory();
  return dir;
}

ComponentPtr<TTestSession> SessionLike() {
  RegisterStreamTestClasses();
  auto session = MakeComponent<TTestSession>();
  FillSessionLike(*session, 1);
  return session;
}

void BM_SaveAndLoadSession(benchmark::State& state) {
  auto session = SessionLike();
  const SessionFile file(Directory() + "/1.var");
  const size_t bytes = BuildSessionRecord(*session).size();
  for (auto _ : state) {
    if (!file.SaveToFile(*session).Ok()) state.SkipWithError("save failed");
    auto loaded = MakeComponent<TTestSession>();
    if (!file.LoadFromFile(*loaded).Ok()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded->Literals()->Count());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveAndLoadSession)->Unit(benchmark::kMicrosecond);

// The request's order: load, then save, the save writing the file the load
// left open (one open instead of two).
void BM_LoadThenSaveKeepingTheFile(benchmark::State& state) {
  auto session = SessionLike();
  const SessionFile file(Directory() + "/3.var");
  if (!file.SaveToFile(*session).Ok()) state.SkipWithError("save failed");
  for (auto _ : state) {
    LockedFile kept;
    auto loaded = MakeComponent<TTestSession>();
    if (!file.LoadFromFile(*loaded, {}, &kept).Ok()) state.SkipWithError("load failed");
    if (!file.SaveToFile(*loaded, {}, &kept).Ok()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_LoadThenSaveKeepingTheFile)->Unit(benchmark::kMicrosecond);

// Requests of one session in a row, the file kept open between them as the
// session objects keep it (only locked again, never opened again).
void BM_RequestsKeepingTheFileOpen(benchmark::State& state) {
  auto session = SessionLike();
  const SessionFile file(Directory() + "/4.var");
  if (!file.SaveToFile(*session).Ok()) state.SkipWithError("save failed");
  LockedFile kept;
  for (auto _ : state) {
    auto loaded = MakeComponent<TTestSession>();
    if (!file.LoadFromFile(*loaded, {}, &kept).Ok()) state.SkipWithError("load failed");
    if (!file.SaveToFile(*loaded, {}, &kept).Ok()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_RequestsKeepingTheFileOpen)->Unit(benchmark::kMicrosecond);

// The floor: the same bytes written and read back with plain calls.
void BM_PlainWriteAndReadFloor(benchmark::State& state) {
  const std::string record = BuildSessionRecord(*SessionLike());
  const std::string path = Directory() + "/plain.bin";
  std::string buffer(record.size(), '\0');
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (::pwrite(fd, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size()))
      state.SkipWithError("write failed");
    ::close(fd);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
      state.SkipWithError("read failed");
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes"] = static_cast<double>(record.size());
}
BENCHMARK(BM_PlainWriteAndReadFloor)->Unit(benchmark::kMicrosecond);

void BM_StreamOnly(benchmark::State& state) {
  auto session = SessionLike();
  for (auto _ : state) {
    const std::string record = BuildSessionRecord(*session);
    auto loaded = MakeComponent<TTestSession>();
    if (!ReadSessionRecord(record, *loaded).ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(loaded->Literals()->Count());
  }
}
BENCHMARK(BM_StreamOnly)->Unit(benchmark::kMicrosecond);

// A record of more than one page: SaveToFile renames a temporary file over it.
void BM_SaveAndLoadLargeSession(benchmark::State& state) {
  auto session = SessionLike();
  TWebListCollectionItem& large = session->TextAreas()->Add("Large");
  for (int i = 0; i < 200; ++i)
    large.List().Add("a longer line of posted text " + std::to_string(i));
  const SessionFile file(Directory() + "/2.var");
  for (auto _ : state) {
    if (!file.SaveToFile(*session).Ok()) state.SkipWithError("save failed");
    auto loaded = MakeComponent<TTestSession>();
    if (!file.LoadFromFile(*loaded).Ok()) state.SkipWithError("load failed");
  }
  state.counters["bytes"] = static_cast<double>(BuildSessionRecord(*session).size());
}
BENCHMARK(BM_SaveAndLoadLargeSession)->Unit(benchmark::kMicrosecond);

// A new session per request is a clone of the template: directly (0) or
// through the stream (1). The template carries 100 saved states besides.
void BM_CloneTemplate(benchmark::State& state) {
  auto module = SessionLike();
  auto& owner = module->Create<TComponent>("App");
  auto& templ = module->Create<TTestSession>("kwSession0");
  FillSessionLike(templ, 0);
  for (int i = 0; i < 100; ++i) templ.Checked()->Add("waType" + std::to_string(i) + "=1");
  const bool byStream = state.range(0) == 1;
  for (auto _ : state) {
    TComponent& clone = byStream ? CloneComponentByStream(&owner, templ, "x1")
                                 : CloneComponent(&owner, templ, "x1");
    benchmark::DoNotOptimize(&clone);
    TComponent::Free(&clone);
  }
}
BENCHMARK(BM_CloneTemplate)->Arg(0)->Arg(1)->ArgNames({"stream"})->Unit(benchmark::kMicrosecond);

// The session object of the framework as the bench page leaves it: the
// saved states of 110 page components and the scalars of every request.
ComponentPtr<TKwSession> PageSession(int variant) {
  auto session = MakeComponent<TKwSession>();
  session->SetName("x1013119390");
  session->SetTag(1013119390);
  TWebStateList& states = *session->SavedStates();
  for (const char* name : {"Browser", "waTester", "yellow1", "waShowCounters"})
    states.Add(std::string(name) + "=");
  for (int i = 1; i <= 50; ++i) {
    states.Add("waType2x" + std::to_string(i) + "=");
    states.Add("waType3x" + std::to_string(i) + "=" + std::to_string((i * 7 + variant) % 10));
  }
  for (const char* line : {"WebDataSource1=||||", "WebDataGrid1=3", "WebDataSource2=||||",
                           "WebDataGrid2=3", "WebDataPicker=3", "WebDataChecked=5", "WebAction1="})
    states.Add(line);
  session->SetPriorAppPage("Ostrel0417:PAGE");
  session->SetBrowserID("ADCFE9C9");
  session->SetPageCount(630 + variant);
  session->SetSessionRemoteAddress("127.0.0.1");
  session->SetSessionCreated(DateTime{46000.25});
  session->SetSessionLastActivated(DateTime{46000.5 + variant / 86400.0});
  session->SetSessionAverageInterval(3.5 + variant);
  return session;
}

// The record of a session is made anew for every save.
void BM_BuildPageSessionRecord(benchmark::State& state) {
  auto session = PageSession(1);
  for (auto _ : state) benchmark::DoNotOptimize(BuildSessionRecord(*session));
  state.counters["bytes"] = static_cast<double>(BuildSessionRecord(*session).size());
}
BENCHMARK(BM_BuildPageSessionRecord)->Unit(benchmark::kMicrosecond);

// The load of a record this process did not write (another process saved
// the session last): both passes of the reader, every line read, added to
// the list one by one (0) or handed to the session's list as a whole (1),
// as the session's own load does.
void BM_ReadPageSessionRecordOfAnotherProcess(benchmark::State& state) {
  const std::string record = BuildSessionRecord(*PageSession(2));
  auto session = PageSession(1);
  ReadOptions options;
  if (state.range(0) == 1)
    options.putLines = [&](TStringList& list, std::vector<TStringEntry>& lines) {
      return &list == session->SavedStates() &&
             static_cast<TSessionList<TWebStateList>&>(list).PutLines(lines);
    };
  for (auto _ : state) {
    session->ClearLoadedLists();
    if (!ReadSessionRecord(record, *session, options).ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(session->SavedStates()->Count());
  }
  state.counters["bytes"] = static_cast<double>(record.size());
}
BENCHMARK(BM_ReadPageSessionRecordOfAnotherProcess)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"whole"})
    ->Unit(benchmark::kMicrosecond);

// The load of a record this process saved itself, as most requests have
// it: the checking pass is left out and the saved states' lines, still in
// the session's list, are passed over.
void BM_ReadPageSessionRecordWrittenHere(benchmark::State& state) {
  const std::string record = BuildSessionRecord(*PageSession(2));
  auto session = PageSession(2);
  const bool writtenHere = true;
  ReadOptions options;
  options.writtenHere = &writtenHere;
  options.takeLines = [&](TStringList& list) { return &list == session->SavedStates(); };
  for (auto _ : state) {
    if (!ReadSessionRecord(record, *session, options).ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(session->PageCount());
  }
  state.counters["bytes"] = static_cast<double>(record.size());
}
BENCHMARK(BM_ReadPageSessionRecordWrittenHere)->Unit(benchmark::kMicrosecond);

enum WriteMethod { kPositionedWriteAndCut, kPositionedWrite, kTruncateAndRewrite, kRenameOver };

void BM_WriteMethod(benchmark::State& state) {
  const std::string record = BuildSessionRecord(*SessionLike());
  const std::string path = Directory() + "/method.bin";
  const std::string temporary = path + ".tmp";
  const auto method = static_cast<WriteMethod>(state.range(0));
  for (auto _ : state) {
    bool ok = true;
    if (method == kPositionedWriteAndCut) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ok = ::pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size()) &&
           ::ftruncate(fd, static_cast<off_t>(record.size())) == 0;
      ::close(fd);
    } else if (method == kPositionedWrite) {  // same length: no cut needed
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ok = ::pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
      ::close(fd);
    } else if (method == kTruncateAndRewrite) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
      ::close(fd);
    } else {
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
      ::close(fd);
      ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!ok) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteMethod)
    ->Arg(kPositionedWriteAndCut)
    ->Arg(kPositionedWrite)
    ->Arg(kTruncateAndRewrite)
    ->Arg(kRenameOver)
    ->ArgNames({"method"})
    ->Unit(benchmark::kMicrosecond);

struct RemoveDirectoryAtExit {
  ~RemoveDirectoryAtExit() {
    std::error_code ignored;
    std::filesystem::remove_all(Directory(), ignored);
  }
} removeDirectoryAtExit;

}  // namespace
