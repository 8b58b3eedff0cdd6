// Session files: save and load, placeholders, bad files, sharing between
// processes (the retry), and saves killed part-way.
#include "sessions/SessionFile.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/ResourceRecord.h"
#include "sessions/StreamTestClasses.h"
#include "support/TempTree.h"

extern char** environ;

namespace tralvo::test {
namespace {

// The helper program, started with its standard output on a pipe.
class Helper {
 public:
  explicit Helper(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), TRALVO_SESSIONFILE_HELPER);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = ::fdopen(fds[0], "r");
  }
  ~Helper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ != nullptr) std::fclose(out_);
  }
  // The next line the helper prints, without its line feed.
  std::string ReadLine() {
    char line[256];
    if (out_ == nullptr || std::fgets(line, sizeof line, out_) == nullptr) return {};
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit code; -1 when it died of a signal.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

class SessionFileTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterStreamTestClasses(); }
  std::string SessionPath(const std::string& name = "42.var") const {
    return tree_.path("sessions/" + name);
  }
  // A variant session of `count` entries, saved through `file`.
  static void SaveVariant(const SessionFile& file, int count) {
    auto session = MakeComponent<TTestSession>();
    FillVariantSession(*session, count);
    ASSERT_TRUE(file.SaveToFile(*session).Ok());
  }
  // True when a new open of path gets the exclusive lock at once.
  static bool NobodyLocks(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
  }
  // A session of two entries saved, then loaded with its file kept open.
  static void SaveAndLoadKeeping(const SessionFile& file, LockedFile& kept) {
    SaveVariant(file, 2);
    auto session = MakeComponent<TTestSession>();
    ASSERT_TRUE(file.LoadFromFile(*session, {}, &kept).Ok());
    ASSERT_TRUE(kept.IsOpen());
  }
  TempTree tree_;
};

TEST_F(SessionFileTest, SavedSessionLoadsBackAndTheFileIsTheRecord) {
  auto session = MakeComponent<TTestSession>();
  FillVariantSession(*session, 4);
  const SessionFile file(SessionPath());  // the directory does not exist yet
  ASSERT_TRUE(file.SaveToFile(*session).Ok());

  const std::string bytes = TempTree::read(SessionPath());
  EXPECT_EQ(bytes.substr(0, 17), std::string("\xFF\x0A\x00TTESTSESSION\x00\x30\x10", 17));
  EXPECT_EQ(bytes, BuildSessionRecord(*session));

  auto back = MakeComponent<TTestSession>();
  const SessionFileResult loaded = file.LoadFromFile(*back);
  ASSERT_TRUE(loaded.Ok()) << loaded.message;
  EXPECT_EQ(VariantSessionError(*back), "");
  EXPECT_EQ(back->Count(), 4);
}

// Loads leave the access time as it was, also of a file written since it
// was last read (which a relatime mount would otherwise update), kept open
// or opened anew.
TEST_F(SessionFileTest, LoadsLeaveTheAccessTime) {
  const SessionFile file(SessionPath());
  SaveVariant(file, 3);
  const timespec hourAgo{std::time(nullptr) - 3600, 0};
  const timespec times[2] = {hourAgo, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, SessionPath().c_str(), times, 0), 0);
  LockedFile kept;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "opened anew" : "kept open");
    auto session = MakeComponent<TTestSession>();
    ASSERT_TRUE(file.LoadFromFile(*session, {}, &kept).Ok());
    struct stat info {};
    ASSERT_EQ(::stat(SessionPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_atim.tv_sec, hourAgo.tv_sec);
  }
}

TEST_F(SessionFileTest, SavesOfEverySizeReplaceTheWholeContent) {
  // Small over large, large over small, large over large: the file always
  // ends as the last record, and no temporary file stays behind.
  const SessionFile file(SessionPath());
  for (int variant : {1, 2, 3, 5, 0}) {
    auto session = MakeComponent<TTestSession>();
    FillVariantSession(*session, variant);
    ASSERT_TRUE(file.SaveToFile(*session).Ok());
    EXPECT_EQ(TempTree::read(SessionPath()), BuildSessionRecord(*session)) << variant;
  }
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tree_.path("sessions"))) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SessionFileTest, PlaceholderEmptyAndMissingFilesAreFailedLoadsThatChangeNothing) {
  const SessionFile file(SessionPath());
  auto session = MakeComponent<TTestSession>();
  session->SetTitle("kept");
  session->Literals()->Add("a=1");

  EXPECT_EQ(file.LoadFromFile(*session).code, SessionFileCode::NotFound);
  ASSERT_TRUE(file.WritePlaceholder().Ok());
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(TempTree::read(SessionPath()), "");
  EXPECT_EQ(file.LoadFromFile(*session).code, SessionFileCode::Empty);

  auto saved = MakeComponent<TTestSession>();
  FillVariantSession(*saved, 1);
  ASSERT_TRUE(file.SaveToFile(*saved).Ok());
  ASSERT_TRUE(file.WritePlaceholder().Ok()) << "a placeholder truncates a saved session";
  EXPECT_EQ(file.LoadFromFile(*session).code, SessionFileCode::Empty);
  EXPECT_EQ(session->Title(), "kept");
  EXPECT_EQ(session->Literals()->Text(), "a=1\r\n");
}

TEST_F(SessionFileTest, BadFilesAreCorruptLoadsNamingFileAndPlace) {
  auto source = MakeComponent<TTestSession>();
  FillSessionLike(*source, 2);
  const std::string record = BuildSessionRecord(*source);
  struct Case {
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"TPF0", "offset 0: Invalid stream format"},
      {std::string("\xFF\x0B\x00X\x00\x30\x10\x00\x00\x00\x00", 11), "Invalid stream format"},
      {"\xFF\x0A" + std::string(1, '\0') + std::string(80, 'A'), "offset 3: Invalid stream format"},
      {record.substr(0, record.size() - 1), "bytes left"},
      {record.substr(0, 20), "offset 16: record header cut short"},
      {record.substr(0, 22) + "XPF0" + record.substr(26), "offset 22: Invalid stream format"},
  };
  const SessionFile file(SessionPath());
  for (const Case& c : cases) {
    tree_.write("sessions/42.var", c.bytes);
    auto target = MakeComponent<TTestSession>();
    const SessionFileResult result = file.LoadFromFile(*target);
    EXPECT_EQ(result.code, SessionFileCode::Corrupt) << c.error;
    EXPECT_NE(result.message.find(SessionPath() + ": "), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(c.error), std::string::npos) << result.message;
    EXPECT_EQ(target->Literals()->Count(), 0);
  }
  // Old bytes after a complete record (a save killed before its final cut).
  tree_.write("sessions/42.var", record + "stale tail of a longer session");
  auto target = MakeComponent<TTestSession>();
  EXPECT_TRUE(file.LoadFromFile(*target).Ok());
  EXPECT_EQ(target->Literals()->Text(), source->Literals()->Text());
}

TEST_F(SessionFileTest, FileDateAndCloseHookFollowTheOptions) {
  const SessionFile file(SessionPath());
  auto session = MakeComponent<TTestSession>();
  std::vector<bool> hooks;
  SessionFileOptions options;
  options.fileDate = DateTime{36526.5};  // 1 January 2000, noon, local time
  options.beforeClose = [&](int handle, bool reading) {
    EXPECT_GE(handle, 0);
    hooks.push_back(reading);
  };
  ASSERT_TRUE(file.SaveToFile(*session, options).Ok());
  ASSERT_TRUE(file.LoadFromFile(*session, options).Ok());
  EXPECT_EQ(hooks, (std::vector<bool>{false, true}));

  std::tm noon{};
  noon.tm_year = 100;
  noon.tm_mday = 1;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  struct stat info {};
  ASSERT_EQ(::stat(SessionPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, std::mktime(&noon));

  ASSERT_TRUE(file.TouchFile(DateTime{36527.5}).Ok());
  ASSERT_EQ(::stat(SessionPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, std::mktime(&noon) + 86400);
}

TEST_F(SessionFileTest, FileHeldByAnotherProcessIsRetriedForASecond) {
  const SessionFile file(SessionPath());
  auto saved = MakeComponent<TTestSession>();
  FillVariantSession(*saved, 2);
  ASSERT_TRUE(file.SaveToFile(*saved).Ok());

  {  // A writer holds it for 500 ms: the load waits and succeeds.
    Helper holder({"hold", SessionPath(), "exclusive", "500"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto session = MakeComponent<TTestSession>();
    const auto start = std::chrono::steady_clock::now();
    const SessionFileResult result = file.LoadFromFile(*session);
    EXPECT_TRUE(result.Ok()) << result.message;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  }
  {  // Held for 2 s: the load gives up after the second and counts as new.
    Helper holder({"hold", SessionPath(), "exclusive", "2000"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto session = MakeComponent<TTestSession>();
    EXPECT_EQ(file.LoadFromFile(*session).code, SessionFileCode::Busy);
    EXPECT_EQ(session->Count(), 0);
  }
  {  // A reader lets other readers in and keeps writers out.
    Helper holder({"hold", SessionPath(), "shared", "2000"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    auto session = MakeComponent<TTestSession>();
    EXPECT_TRUE(file.LoadFromFile(*session).Ok());
    SessionFileOptions quick;
    quick.sharingRetryMs = 100;
    EXPECT_EQ(file.SaveToFile(*session, quick).code, SessionFileCode::Busy);
    EXPECT_EQ(file.WritePlaceholder(quick).code, SessionFileCode::Busy);
  }
  auto after = MakeComponent<TTestSession>();
  ASSERT_TRUE(file.LoadFromFile(*after).Ok());
  EXPECT_EQ(VariantSessionError(*after), "") << "refused writes changed nothing";
}

// A load can leave its file open for the save of the same request. The save
// must still land on what the path names when the save comes, whatever
// happened to the file in between, and the open file holds no lock.
TEST_F(SessionFileTest, KeptFileIsWrittenOnlyWhileThePathStillNamesIt) {
  const SessionFile file(SessionPath());
  const SessionFile sameFile(SessionPath());
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
  };
  const std::vector<Case> cases = {
      {"unchanged", [] {}},
      {"written in place", [&] { SaveVariant(sameFile, 4); }},
      {"replaced by a larger record",
       [&] { SaveVariant(sameFile, 5); }},  // beyond a page: renamed over
      {"removed", [&] { ASSERT_EQ(::unlink(SessionPath().c_str()), 0); }},
      {"moved away",
       [&] { ASSERT_EQ(::rename(SessionPath().c_str(), (SessionPath() + ".old").c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockedFile kept;
    SaveAndLoadKeeping(file, kept);
    if (HasFatalFailure()) return;
    c.meanwhile();
    auto mine = MakeComponent<TTestSession>();
    FillVariantSession(*mine, 6);
    const SessionFileResult saved = file.SaveToFile(*mine, {}, &kept);
    EXPECT_TRUE(saved.Ok()) << saved.message;
    EXPECT_TRUE(kept.IsOpen()) << "written in place, the file stays open for the next load";
    EXPECT_TRUE(NobodyLocks(SessionPath())) << "and holds no lock";
    auto after = MakeComponent<TTestSession>();
    ASSERT_TRUE(file.LoadFromFile(*after).Ok());
    EXPECT_EQ(after->Count(), 6);
    EXPECT_EQ(VariantSessionError(*after), "");
  }
}

// Another writer grew the kept file in place: a smaller save through the
// kept file must still cut what the other left beyond its own record.
TEST_F(SessionFileTest, KeptFileSaveCutsWhatAnotherWriterLeftBeyondIt) {
  const SessionFile file(SessionPath());
  const SessionFile other(SessionPath());
  LockedFile kept;
  SaveAndLoadKeeping(file, kept);
  if (HasFatalFailure()) return;
  SaveVariant(other, 10);  // longer numbers: a longer record, still in place
  auto mine = MakeComponent<TTestSession>();
  FillVariantSession(*mine, 4);
  const std::string record = BuildSessionRecord(*mine);
  ASSERT_LT(record.size(), std::filesystem::file_size(SessionPath()));
  ASSERT_TRUE(file.SaveToFile(*mine, {}, &kept).Ok());
  EXPECT_TRUE(kept.IsOpen());
  EXPECT_EQ(std::filesystem::file_size(SessionPath()), record.size());
  auto after = MakeComponent<TTestSession>();
  ASSERT_TRUE(file.LoadFromFile(*after, {}, &kept).Ok());
  EXPECT_EQ(after->Count(), 4);
  EXPECT_EQ(VariantSessionError(*after), "");
}

// A file kept open between two loads is read again under its lock each
// time, whatever another writer did to the path in between.
TEST_F(SessionFileTest, KeptFileIsReadAfreshAfterAnotherWriter) {
  const SessionFile file(SessionPath());
  const SessionFile other(SessionPath());
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    SessionFileCode code;
    int count;
  };
  const std::vector<Case> cases = {
      {"untouched", [] {}, SessionFileCode::Ok, 2},
      {"written in place", [&] { SaveVariant(other, 4); }, SessionFileCode::Ok, 4},
      {"replaced by a larger record", [&] { SaveVariant(other, 5); }, SessionFileCode::Ok, 5},
      {"emptied", [&] { ASSERT_TRUE(other.WritePlaceholder().Ok()); }, SessionFileCode::Empty, 0},
      {"removed", [&] { ASSERT_EQ(::unlink(SessionPath().c_str()), 0); }, SessionFileCode::NotFound,
       0},
      {"moved away",
       [&] { ASSERT_EQ(::rename(SessionPath().c_str(), (SessionPath() + ".old").c_str()), 0); },
       SessionFileCode::NotFound, 0},
      {"removed and written anew",
       [&] {
         ASSERT_EQ(::unlink(SessionPath().c_str()), 0);
         SaveVariant(other, 3);
       },
       SessionFileCode::Ok, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LockedFile kept;
    SaveAndLoadKeeping(file, kept);
    if (HasFatalFailure()) return;
    c.meanwhile();
    auto loaded = MakeComponent<TTestSession>();
    const SessionFileResult result = file.LoadFromFile(*loaded, {}, &kept);
    EXPECT_EQ(result.code, c.code) << result.message;
    if (c.code != SessionFileCode::Ok) continue;
    EXPECT_EQ(loaded->Count(), c.count);
    EXPECT_EQ(VariantSessionError(*loaded), "");
  }
}

TEST_F(SessionFileTest, KeptFileLetsOthersInAndAFailedSaveKeepsTheOldFile) {
  const SessionFile file(SessionPath());
  LockedFile kept;
  SaveAndLoadKeeping(file, kept);
  if (HasFatalFailure()) return;
  {
    Helper holder({"hold", SessionPath(), "exclusive", "1500"});
    EXPECT_EQ(holder.ReadLine(), "locked") << "the load left no lock behind";
    SessionFileOptions quick;
    quick.sharingRetryMs = 100;
    auto mine = MakeComponent<TTestSession>();
    FillVariantSession(*mine, 6);
    EXPECT_EQ(file.SaveToFile(*mine, quick, &kept).code, SessionFileCode::Busy);
  }
  auto after = MakeComponent<TTestSession>();
  ASSERT_TRUE(file.LoadFromFile(*after).Ok());
  EXPECT_EQ(after->Count(), 2) << "the refused save changed nothing";
  EXPECT_EQ(VariantSessionError(*after), "");
}

// A reader that opens a session file the moment it appears waits for its
// first save instead of reading it empty.
TEST_F(SessionFileTest, AFileBeingMadeIsNeverReadBeforeItsFirstSave) {
  constexpr int kFiles = 1000;
  std::atomic<int> making{-1};
  std::atomic<int> readEmpty{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const int number = making.load();
      if (number < 0) continue;
      auto loaded = MakeComponent<TTestSession>();
      const SessionFileResult result =
          SessionFile(SessionPath(std::to_string(number) + ".var")).LoadFromFile(*loaded);
      if (result.code == SessionFileCode::Empty) ++readEmpty;
    }
  });
  auto session = MakeComponent<TTestSession>();
  FillVariantSession(*session, 2);
  // The reader is stopped before anything is asserted: a failed assertion
  // returns, and a thread left running would end the whole test program.
  bool saved = true;
  for (int number = 0; number < kFiles && saved; ++number) {
    making = number;
    saved = SessionFile(SessionPath(std::to_string(number) + ".var")).SaveToFile(*session).Ok();
  }
  done = true;
  reader.join();
  ASSERT_TRUE(saved);
  EXPECT_EQ(readEmpty, 0);
}

TEST_F(SessionFileTest, TwoProcessesAlternatingSavesAndLoadsAlwaysReadACompleteSession) {
  Helper first({"alternate", SessionPath(), "1", "400"});
  Helper second({"alternate", SessionPath(), "2", "400"});
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  auto session = MakeComponent<TTestSession>();
  ASSERT_TRUE(SessionFile(SessionPath()).LoadFromFile(*session).Ok());
  EXPECT_EQ(VariantSessionError(*session), "");
}

TEST_F(SessionFileTest, WriterKilledDuringSavesLeavesOnlyCompleteSessions) {
  const SessionFile file(SessionPath());
  std::mt19937 random(20240617);
  int readsWhileSaving = 0;
  for (int round = 0; round < 25; ++round) {
    Helper writer({"save-loop", SessionPath()});
    ASSERT_EQ(writer.ReadLine(), "saving");
    // Read alongside the writer for a moment, then kill it at a random point.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 4000);
    while (std::chrono::steady_clock::now() < until) {
      auto session = MakeComponent<TTestSession>();
      const SessionFileResult result = file.LoadFromFile(*session);
      ASSERT_TRUE(result.Ok()) << result.message;
      ASSERT_EQ(VariantSessionError(*session), "") << "round " << round;
      ++readsWhileSaving;
    }
    writer.Kill();
    writer.Wait();
    auto session = MakeComponent<TTestSession>();
    const SessionFileResult result = file.LoadFromFile(*session);
    ASSERT_TRUE(result.Ok()) << "round " << round << ": " << result.message;
    ASSERT_EQ(VariantSessionError(*session), "") << "round " << round;
  }
  EXPECT_GT(readsWhileSaving, 0);
}

}  // namespace
}  // namespace tralvo::test
