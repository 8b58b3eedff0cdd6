/*
 * Checks that a named mutex excludes other threads and other processes, using files in a locks
 * directory. For the other process, LockHolder starts a helper program that takes the mutex,
 * reports "locked" and keeps it until its input ends or it is killed. The tests learn the helper's
 * state only from the lines it prints, so silence for a while stands for waiting. Other tests
 * cover nested holds, release on destruction, lock file names and the state of the directory.
 */
#include "platform/NamedMutex.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TempTree.h"

// Handed to posix_spawn, so the helper starts with this process's environment. Tests that use the
// helper make their TempTree first, and the helper then sees the environment as the tree left it.
extern char** environ;

namespace tralvo {
namespace {

using namespace std::chrono_literals;

// The helper program holding a mutex, driven through its standard input and output.
class LockHolder {
 public:
  explicit LockHolder(const std::string& name) {
    // In each pipe, element 0 is the end for reading and element 1 the end for writing.
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not keep the writing end of its own input. With that copy open it would never
    // see the end of input, and EndInput could not make it release.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::string program = TRALVO_LOCK_HOLDER;
    char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
      throw std::runtime_error("cannot start " + program);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
  }
  ~LockHolder() {
    EndInput();
    // Wait sets pid_ to -1, so a helper that was already waited for is not signalled again under a
    // number the system may have reused.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(output_);
  }

  // The next line the helper writes, or "" when none comes within the time.
  std::string ReadLine(std::chrono::milliseconds timeout) {
    std::string line;
    // One deadline covers the whole line, so bytes that trickle in cannot stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      // The remaining time is tested first because poll takes a negative timeout as waiting
      // forever.
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return "";
      char c;
      // Reading one byte at a time leaves whatever follows the line end in the pipe for the next
      // call. End of output also returns "", and a partly read line is lost.
      if (::read(output_, &c, 1) != 1) return "";
      if (c == '\n') return line;
      line += c;
    }
  }
  // Closing the pipe ends the helper's read loop, so it releases the mutex and prints "released".
  // Setting -1 lets the destructor call this again without closing a foreign descriptor.
  void EndInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Only sends the signal. Wait must follow to collect the process, and pid_ stays valid until
  // then.
  void Kill() { ::kill(pid_, SIGKILL); }
  // The exit status as waitpid gives it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

constexpr auto kLongEnough = 10s;  // generous bound for events that must come
constexpr auto kWhile = 200ms;     // how long we watch for something that must not happen

TEST(NamedMutexTest, AnotherProcessWaitsUntilTheHolderReleases) {
  test::TempTree tree;
  NamedMutex mutex("Global\\cappshub");
  ASSERT_TRUE(mutex.WaitFor(0)) << mutex.LastError();
  LockHolder other("Global\\cappshub");
  // The helper prints "locked" only once it has the mutex, so no line within this time means it is
  // still waiting.
  EXPECT_EQ(other.ReadLine(kWhile), "") << "took a mutex this process holds";
  mutex.Release();
  EXPECT_EQ(other.ReadLine(kLongEnough), "locked");
  EXPECT_FALSE(mutex.WaitFor(20));
  other.EndInput();
  EXPECT_EQ(other.ReadLine(kLongEnough), "released");
  // A status of 0 means a normal exit with code 0; death by a signal would give another value.
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_TRUE(mutex.WaitFor(0));
  mutex.Release();
}

TEST(NamedMutexTest, AKilledHolderFreesTheMutex) {
  test::TempTree tree;
  LockHolder other("crashing");
  ASSERT_EQ(other.ReadLine(kLongEnough), "locked");
  NamedMutex mutex("crashing");
  EXPECT_FALSE(mutex.WaitFor(50));
  other.Kill();
  other.Wait();
  // The helper had no chance to call Release, so the mutex has to become free through the death of
  // its holder alone.
  EXPECT_TRUE(mutex.WaitFor(10'000));
  mutex.Release();
}

TEST(NamedMutexTest, OneThreadHoldsRecursivelyAnotherThreadWaits) {
  test::TempTree tree;
  NamedMutex mutex("recursive");
  ASSERT_TRUE(mutex.WaitFor(0));
  ASSERT_TRUE(mutex.WaitFor(0));
  NamedMutex sameNameInThisThread("recursive");
  EXPECT_TRUE(sameNameInThisThread.WaitFor(0));  // one mutex, however many objects name it
  // Three holds were taken and this gives one back, so two remain for the releases further down.
  sameNameInThisThread.Release();

  std::atomic<bool> acquired{false};
  std::atomic<bool> timedOut{false};
  std::thread other([&] {
    NamedMutex inOtherThread("recursive");
    // The 30 ms attempt ends well within the 200 ms sleep of the main thread, so its result can be
    // checked while the thread is already in its endless wait.
    timedOut = !inOtherThread.WaitFor(30);
    if (inOtherThread.WaitFor(NamedMutex::kInfinite)) acquired = true;
    inOtherThread.Release();
  });
  std::this_thread::sleep_for(kWhile);
  EXPECT_TRUE(timedOut);
  // The first of two releases. The count goes from 2 to 1, and the other thread must stay outside
  // until it reaches 0.
  mutex.Release();
  std::this_thread::sleep_for(kWhile);
  EXPECT_FALSE(acquired) << "one release of two let the other thread in";
  mutex.Release();
  other.join();
  EXPECT_TRUE(acquired);
  mutex.Release();  // holds none: nothing happens
  EXPECT_TRUE(mutex.WaitFor(0));
  mutex.Release();
}

TEST(NamedMutexTest, DestructionReleasesWhatTheObjectHolds) {
  test::TempTree tree;
  {
    NamedMutex mutex("dropped");
    ASSERT_TRUE(mutex.WaitFor(0));
    ASSERT_TRUE(mutex.WaitFor(0));
  }
  // The object went away with two holds. The helper gets the mutex only if both were released.
  LockHolder other("dropped");
  EXPECT_EQ(other.ReadLine(kLongEnough), "locked");
}

TEST(NamedMutexTest, ManyThreadsTakeTurns) {
  test::TempTree tree;
  // These are plain integers on purpose of the check: the mutex alone orders the access to them.
  // Each thread has its own object of the same name, and 4 threads with 25 turns each must give a
  // total of 100.
  int inside = 0;
  int most = 0;
  int total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      NamedMutex mutex("turns");
      for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(mutex.WaitFor(NamedMutex::kInfinite));
        most = std::max(most, ++inside);
        ++total;
        --inside;
        mutex.Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(most, 1);
  EXPECT_EQ(total, 100);
}

TEST(NamedMutexTest, LockFilesLieInThePrivateLocksDirectory) {
  test::TempTree tree;
  NamedMutex mutex(".hidden/with\\slash");
  ASSERT_TRUE(mutex.WaitFor(0)) << mutex.LastError();
  // The whole name becomes one file name: the leading dot is %2E, the slash %2F and the backslash
  // %5C, so no subdirectory arises.
  EXPECT_TRUE(std::filesystem::exists(tree.path("runtime/locks/%2Ehidden%2Fwith%5Cslash")));
  struct stat info {};
  ::stat(tree.path("runtime/locks").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  mutex.Release();
}

// The locks directory is checked once per thread; one removed later is made
// again on the next wait.
TEST(NamedMutexTest, ALocksDirectoryRemovedMeanwhileIsMadeAgain) {
  test::TempTree tree;
  NamedMutex mutex("again");
  ASSERT_TRUE(mutex.WaitFor(0)) << mutex.LastError();
  mutex.Release();
  std::filesystem::remove_all(tree.path("runtime/locks"));
  ASSERT_TRUE(mutex.WaitFor(0)) << mutex.LastError();
  EXPECT_TRUE(std::filesystem::exists(tree.path("runtime/locks/again")));
  struct stat info {};
  ::stat(tree.path("runtime/locks").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  mutex.Release();
}

// Unlike mailslot names, the case is kept. The percent sign is escaped itself, so a name
// containing "%2F" cannot meet the escaped form of "/". Bytes outside ASCII are escaped one by
// one, as in "caf%C3%A9".
TEST(NamedMutexTest, EscapedNamesAreSafeFileNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"cappshub", "cappshub"},
      {"a/b", "a%2Fb"},
      {"..", "%2E."},
      {"100%", "100%25"},
      {std::string("nul\0x", 5), "nul%00x"},
      {"tab\there", "tab%09here"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"Mixed.Case", "Mixed.Case"},
  };
  for (const auto& [name, escaped] : cases) EXPECT_EQ(NamedMutex::EscapedName(name), escaped);
}

TEST(NamedMutexTest, AnUntrustedRuntimeDirectoryFailsTheWaitWithItsReason) {
  test::TempTree tree;
  ::chmod(tree.path("runtime").c_str(), 0777);
  // Constructing the object does not report the problem. The wait returns false, and LastError
  // then names the directory that was refused.
  NamedMutex mutex("anything");
  EXPECT_FALSE(mutex.WaitFor(0));
  EXPECT_NE(mutex.LastError().find(tree.path("runtime")), std::string::npos) << mutex.LastError();
  EXPECT_FALSE(NamedMutex("").WaitFor(0));
}

}  // namespace
}  // namespace tralvo
