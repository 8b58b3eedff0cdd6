// The configuration link: file name rules, the lock name, Open and Close,
// the section and key operations, and the lock shared between processes.
#include "base/IniLink.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BaseTestHelpers.h"
#include "base/webinifl.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

// Handed to posix_spawn, so the helper runs with the environment this process has when the helper
// is started.
extern char** environ;

namespace tralvo {
namespace {

// Puts the lock timings and the program path back after a test.
class SettingsGuard {
 public:
  // The timings are captured when the guard is built, before a test can shorten them. The program
  // path is not remembered: the destructor sets it to the empty string.
  SettingsGuard() : saved_(IniLinkLockSettings()) {}
  ~SettingsGuard() {
    SetIniLinkLockSettings(saved_);
    SetIniLinkProgramPath("");
  }

 private:
  IniLockSettings saved_;
};

// Members are destroyed in reverse order of declaration: first owner_, with the links created in
// it, then the settings guard, then the tree. Links therefore never outlive the directory their
// files are in.
class IniLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    // The program need not exist at this path. Its directory and base name feed the naming rules,
    // which is why tralvo-app.INI turns up as an expected name below.
    SetIniLinkProgramPath(tree_.path("bin/tralvo-app"));
  }
  std::string WindowsDir() const { return tree_.path("windows/"); }

  test::TempTree tree_;
  SettingsGuard settings_;
  ComponentPtr<TComponent> owner_ = MakeComponent<TComponent>();
};

TEST_F(IniLinkTest, DefaultFileUsesHubIniBesideTheProgramOnlyWhenItIsThere) {
  // The link looks for the file beside the program when it is created, so the order here matters:
  // this one is made while bin has no HUB.INI, the next one after the file is written.
  auto& windows = owner_->Create<TWebIniFileLink>("Windows");
  EXPECT_EQ(windows.FileType(), TNameType::ftDefault);
  EXPECT_EQ(windows.FileLocation(), TFileLocation::flWindowsDir);
  EXPECT_EQ(windows.IniFileName(), WindowsDir() + "HUB.INI");
  EXPECT_EQ(windows.Section(), "HUB");

  tree_.write("bin/HUB.INI", "[HUB]\r\n");
  auto& beside = owner_->Create<TWebIniFileLink>("Beside");
  EXPECT_EQ(beside.FileLocation(), TFileLocation::flExePath);
  EXPECT_EQ(beside.IniFileName(), tree_.path("bin/HUB.INI"));
  EXPECT_EQ(beside.Section(), "HUB");

  // The other link class has its own default name and section, and it stays with the Windows
  // directory although bin/HUB.INI exists by now.
  auto& plain = owner_->Create<TIniFileLinkFile>("Plain");
  EXPECT_EQ(plain.IniFileName(), WindowsDir() + "QORVA.INI");
  EXPECT_EQ(plain.Section(), "QORVA");
}

TEST_F(IniLinkTest, FileNameRules) {
  struct Case {
    TNameType type;
    TFileLocation location;
    const char* name;
    const char* path;
    std::string expected;
  };
  const std::string bin = tree_.path("bin/");
  // A missing backslash is put between path and name, a missing extension becomes .INI, and .EXE
  // is replaced by it: "app" in "C:\Apps" gives C:\Apps\app.INI. An empty name falls back to the
  // program's base name and an empty path to the program's directory. The last three rows ignore
  // name and path altogether.
  const Case cases[] = {
      {TNameType::ftNamed, TFileLocation::flNamed, "Temp.INI", "C:\\", "C:\\Temp.INI"},
      {TNameType::ftNamed, TFileLocation::flNamed, "app", "C:\\Apps", "C:\\Apps\\app.INI"},
      {TNameType::ftNamed, TFileLocation::flNamed, "Tool.EXE", "C:\\", "C:\\Tool.INI"},
      {TNameType::ftNamed, TFileLocation::flNamed, "", "C:\\", "C:\\tralvo-app.INI"},
      {TNameType::ftNamed, TFileLocation::flNamed, "a.ini", "", bin + "a.ini"},
      {TNameType::ftExeName, TFileLocation::flExePath, "", "", bin + "tralvo-app.INI"},
      {TNameType::ftNamed, TFileLocation::flSystemDir, "s.ini", "", WindowsDir() + "s.ini"},
      {TNameType::ftWindows, TFileLocation::flNamed, "", "", WindowsDir() + "Windows.INI"},
      {TNameType::ftSystem, TFileLocation::flNamed, "", "", WindowsDir() + "System.INI"},
      {TNameType::ftControl, TFileLocation::flNamed, "", "", WindowsDir() + "Control.INI"},
  };
  // Each row gets a fresh link, so a location chosen by one row's file type cannot carry over into
  // the next.
  for (const Case& c : cases) {
    auto link = MakeComponent<TIniFileLinkFile>();
    link->SetIniName(c.name);
    link->SetIniPath(c.path);
    link->SetFileLocation(c.location);
    link->SetFileType(c.type);  // last: ftWindows and kin choose their location
    EXPECT_EQ(link->IniFileName(), c.expected) << "name " << c.name << " path " << c.path;
  }
}

TEST_F(IniLinkTest, FallbacksWithoutAProgramDirectoryOrName) {
  // Without a directory in the program path the link falls back to C:\, while the name still comes
  // from the program.
  SetIniLinkProgramPath("tralvo-app");  // no directory
  auto link = MakeComponent<TIniFileLinkFile>();
  link->SetFileType(TNameType::ftNamed);
  link->SetFileLocation(TFileLocation::flExePath);
  EXPECT_EQ(link->IniFileName(), "C:\\tralvo-app.INI");
  // The same link now answers differently, so the program path is looked up when a name is asked
  // for and not fixed at creation.
  SetIniLinkProgramPath("/somewhere/");  // no file name
  EXPECT_EQ(link->IniName(), "Temp.INI");
}

TEST_F(IniLinkTest, IniFileNameSwitchesToNamedAndStoresOnlyWhatIsNamed) {
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  const PropertyInfo* name = link.ClassType().FindProperty("IniName");
  const PropertyInfo* path = link.ClassType().FindProperty("IniPath");
  // While the link still has its default type, name and path follow from the rules and need no
  // storing.
  EXPECT_FALSE(name->IsStored(link));
  EXPECT_FALSE(path->IsStored(link));
  // The full name is split after the last backslash, so IniPath keeps its trailing backslash and
  // the two parts join up again unchanged.
  link.SetIniFileName("C:\\Apps\\Ostrel.ini");
  EXPECT_EQ(link.FileType(), TNameType::ftNamed);
  EXPECT_EQ(link.FileLocation(), TFileLocation::flNamed);
  EXPECT_EQ(link.IniName(), "Ostrel.ini");
  EXPECT_EQ(link.IniPath(), "C:\\Apps\\");
  EXPECT_TRUE(name->IsStored(link));
  EXPECT_TRUE(path->IsStored(link));
  // IniFileName is put together from the other properties, so it is not stored even when they are.
  EXPECT_FALSE(link.ClassType().FindProperty("IniFileName")->IsStored(link));
  // Enumerations are read as their ordinal, here 1 for ftNamed; ValueText turns such a number into
  // the identifier.
  EXPECT_EQ(ReadProperty(link, "FileType"), Value{int64_t{1}});
  EXPECT_EQ(ValueText(*link.ClassType().FindProperty("FileLocation"),
                      *ReadProperty(link, "FileLocation")),
            "flNamed");
}

TEST_F(IniLinkTest, SectionAndEntryReadBlankWhenEmpty) {
  auto& link = owner_->Create<TIniFileLinkFile>("Link");
  link.SetSection("");
  link.SetEntry("");
  EXPECT_EQ(link.Section(), "(blank)");
  EXPECT_EQ(link.Entry(), "(blank)");
  link.SetSection(link.Section());
  EXPECT_EQ(link.Section(), "(blank)") << "writing back what was read keeps it empty";
}

TEST_F(IniLinkTest, LockName) {
  // Letters are lowered, and colons, backslashes, tildes and dots disappear, as do the file name's
  // extensions, while spaces stay. D:\a.b~c\X.ini.bak thus becomes "dabcx". A name with nothing
  // left gives an empty lock name, which Open refuses in OpenFailures.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Apps\\Hub.INI", "cappshub"},
      {"C:\\Temp.INI", "ctemp"},
      {"D:\\a.b~c\\X.ini.bak", "dabcx"},
      {"C:\\Program Files\\hub", "cprogram fileshub"},
      {"\\~.INI", ""},
  };
  for (const auto& [file, lock] : cases) EXPECT_EQ(IniLockName(file), lock) << file;
}

TEST_F(IniLinkTest, ReadAndWriteKeysOfTheCurrentSection) {
  // The contents cover the awkward forms: blanks around the equals sign, a comment line, a word
  // for a truth value, a hexadecimal number and a number with a letter behind it.
  const std::string path =
      tree_.write("app.ini",
                  "[Main]\r\n; a comment\r\nName = Ostrel\r\nOn=Yes\r\nCount=42\r\n"
                  "Hex=$1F\r\nBad=4x\r\n[Other]\r\nx=1\r\n");
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  link.SetSection("Main");
  // Keys are found regardless of case, and the blanks around the equals sign are not part of key
  // or value.
  EXPECT_EQ(link.ReadString("name"), "Ostrel");
  EXPECT_EQ(link.ReadString("missing", "fallback"), "fallback");
  // The default is the opposite of the stored value, so a true result can only come from the file.
  EXPECT_TRUE(link.ReadBool("On", false));
  EXPECT_TRUE(link.ReadBool("missing", true));
  EXPECT_EQ(link.ReadInteger("Count"), 42);
  // The dollar sign marks hexadecimal: 1 * 16 + 15 = 31.
  EXPECT_EQ(link.ReadInteger("Hex"), 31);
  // A value that is not a number as a whole yields the default, not its leading 4.
  EXPECT_EQ(link.ReadInteger("Bad", -1), -1);
  EXPECT_FALSE(link.IsOpen()) << "each operation closes what it opened";

  link.WriteString("Empty", "");
  link.WriteBool("Off", false);
  link.WriteInteger("Count", -7);
  // A separate reader looks at the file, so the test sees what reached the disk and not what the
  // link may remember.
  IniFile disk(path);
  EXPECT_EQ(disk.ReadString("Main", "Empty"), "") << "an empty value keeps the key";
  EXPECT_EQ(disk.ReadString("Main", "Off"), "0");
  EXPECT_EQ(disk.ReadString("Main", "Count"), "-7");

  // The stale entry shows that ReadSection replaces the contents of the vector and does not add to
  // them.
  std::vector<std::string> lines{"stale"};
  link.ReadSection("Main", lines);
  EXPECT_EQ(lines.front(), "; a comment");
  link.ReadSectionNoComments("Main", lines);
  // Besides dropping comments, the lines come back without the blanks around the equals sign:
  // "Name = Ostrel" in the file is "Name=Ostrel" here.
  EXPECT_EQ(lines.front(), "Name=Ostrel");
  link.EraseSection("Main");
  EXPECT_TRUE(IniFile(path).ReadSection("Main").empty());
  EXPECT_EQ(IniFile(path).ReadString("Other", "x"), "1");
}

TEST_F(IniLinkTest, StringValueReadsAndWritesTheCurrentEntry) {
  const std::string path = tree_.write("hub.ini", "[TRALVO]\r\nInputSample=C:\\in.txt\r\n");
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  link.SetSection("TRALVO");
  link.SetEntry("InputSample");
  // StringValue has no storage of its own to check here: reading and writing it go to the file,
  // under the link's current section and entry.
  EXPECT_EQ(ReadProperty(link, "StringValue"), Value{std::string("C:\\in.txt")});
  ASSERT_TRUE(WriteProperty(link, "StringValue", Value{std::string("D:\\x.txt")}));
  EXPECT_EQ(IniFile(path).ReadString("TRALVO", "InputSample"), "D:\\x.txt");
}

TEST_F(IniLinkTest, LeaveOpenKeepsTheFileAndCloseClearsIt) {
  const std::string path = tree_.write("app.ini", "[HUB]\r\nA=1\r\n");
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  link.SetLeaveOpen(true);
  // No section is set, so the class's default section HUB is searched. ReadString opens the file
  // itself, and LeaveOpen keeps it from closing it again.
  EXPECT_EQ(link.ReadString("A"), "1");
  EXPECT_TRUE(link.IsOpen());
  link.Close();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(link.LeaveOpen());
  NamedMutex other(IniLockName(path));
  bool freed = false;
  // The lock is tried from another thread and without waiting, so ownership by this thread cannot
  // pass for a free lock. The join comes before freed is read, which is why a plain bool is
  // enough.
  std::thread([&] { freed = other.WaitFor(0); }).join();
  EXPECT_TRUE(freed) << "Close gave the lock back";
}

TEST_F(IniLinkTest, ChangingTheFileClosesIt) {
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(tree_.write("a.ini", ""));
  link.Open();
  link.SetIniFileName(tree_.write("b.ini", ""));
  EXPECT_FALSE(link.IsOpen());
  link.Open();
  // A change of type alone is enough to close the file, since it can change the resulting name.
  link.SetFileType(TNameType::ftWindows);
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(IniLinkTest, OpenCreatesAMissingFileAndItsDirectory) {
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  // Drive C is mapped to drive-c in the test tree, and neither New nor Dir exists there yet.
  link.SetIniFileName("C:\\New\\Dir\\fresh.ini");
  link.Open();
  EXPECT_TRUE(FileExists(tree_.path("drive-c/New/Dir/fresh.ini")));
}

TEST_F(IniLinkTest, OpenFailures) {
  tree_.write("plain.txt", "not a directory");
  auto& link = owner_->Create<TWebIniFileLink>("Link");

  // A regular file stands where a directory would be needed, so neither the directory nor the file
  // can be created.
  link.SetIniFileName(tree_.path("plain.txt/sub/x.ini"));
  EXPECT_THROW(link.Open(), EIniFileNoSuch);
  EXPECT_FALSE(link.IsOpen());

  link.SetNewFileOk(false);
  link.SetIniFileName(tree_.path("missing.ini"));
  try {
    link.Open();
    // EIniFileNoSuch has its own handler ahead of the general one, so that throwing it here fails
    // the test instead of being accepted as an Exception.
    FAIL() << "no exception";
  } catch (const EIniFileNoSuch&) {
    FAIL() << "a missing file that may not be created is a plain exception";
  } catch (const Exception& e) {
    // rfind with position 0 is a prefix test: the message must begin with this text, and whatever
    // follows the line break is left open.
    EXPECT_EQ(std::string(e.what()).rfind(tree_.path("missing.ini") + " does not exist!\r\n", 0),
              0u)
        << e.what();
  }

  // This name reduces to an empty lock name, as the LockName cases show.
  link.SetIniFileName("\\~.INI");
  link.SetDesigning(true);  // design mode goes on without the file
  try {
    link.Open();
    FAIL() << "no exception";
  } catch (const EIniFileBlank& e) {
    EXPECT_EQ(std::string(e.what()), "Link: Specified a blank file-name");
  }
  EXPECT_FALSE(link.IsOpen());
}

TEST_F(IniLinkTest, IsReadOnlyReadsAndSetsTheAttribute) {
  const std::string path = tree_.write("ro.ini", "");
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  EXPECT_FALSE(link.IsReadOnly());
  ASSERT_TRUE(WriteProperty(link, "IsReadOnly", Value{true}));
  // The attribute is also checked on the file itself, so a value merely kept in the link would not
  // pass.
  EXPECT_TRUE(IsFileReadOnly(path));
  EXPECT_TRUE(link.IsReadOnly());
  link.SetIsReadOnly(false);
  EXPECT_FALSE(IsFileReadOnly(path));
}

TEST_F(IniLinkTest, BusyFileRaisesAfterTheTriesAndHoldsNoLock) {
  // Three waits of 20 ms with 5 ms pauses fail in well under a second, where the default settings
  // would wait ten times 30 seconds, or five minutes.
  SetIniLinkLockSettings({.tries = 3, .waitMs = 20, .pauseMs = 5});
  const std::string path = tree_.write("busy.ini", "[HUB]\r\n");
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  // The lock is taken on its own thread so that the link, used on the main thread, meets a foreign
  // owner. The mutex object lives until the thread function returns, and its end is what frees the
  // lock.
  std::thread holder([&] {
    NamedMutex mutex(IniLockName(path));
    held = mutex.WaitFor(1000);
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  try {
    link.Open();
    FAIL() << "no exception";
  } catch (const EIniFileBusy& e) {
    EXPECT_EQ(std::string(e.what()), path + " was busy for too long!");
  }
  EXPECT_FALSE(link.IsOpen());
  // This must come before the join, because the holder loops until it sees the flag.
  release = true;
  holder.join();
  EXPECT_NO_THROW(link.Open());
  EXPECT_TRUE(link.IsOpen());
}

TEST_F(IniLinkTest, ProductionTimingsAreTenTriesOfThirtySeconds) {
  // Default-constructed settings are the production ones, so they are set explicitly here and read
  // back through the global accessor.
  SetIniLinkLockSettings(IniLockSettings{});
  const IniLockSettings settings = IniLinkLockSettings();
  EXPECT_EQ(settings.tries, 10);
  EXPECT_EQ(settings.waitMs, 30000u);
  EXPECT_EQ(settings.pauseMs, 100u);
}

// --- two processes

// The helper program, started with a pipe on its standard output.
class Helper {
 public:
  Helper(const std::string& file, const char* mode) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's standard output becomes the write end of the pipe; the read end is closed in
    // the child, as only the parent reads.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string program = TRALVO_INILOCK_HELPER;
    // posix_spawn wants an array of non-const pointers ended by a null pointer. The strings
    // pointed to live until the call has returned.
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                               const_cast<char*>(mode), nullptr};
    const int error = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent gives up its copy of the write end next. With that copy open, ReadLine would not
    // see the end of the output when the helper exits and would wait for its timeout.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    // posix_spawn returns the error number directly instead of setting errno.
    if (error != 0) throw std::runtime_error("cannot start " + program);
  }
  // A helper that was not waited for is killed and reaped, so a failed assertion leaves neither a
  // lock holder nor a zombie behind.
  ~Helper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(out_);
  }
  // The first line the helper writes, or empty after five seconds.
  std::string ReadLine() {
    // Bytes are read one at a time, so later output stays in the pipe. The five seconds apply to
    // each byte, and on a timeout or the end of output the part read so far is returned. A
    // complete line keeps its newline, which the callers compare too.
    std::string line;
    char c = 0;
    while (line.empty() || line.back() != '\n') {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0 || ::read(out_, &c, 1) != 1) return line;
      line += c;
    }
    return line;
  }
  // Returns the raw waitpid status, to be taken apart with the W macros, or 0 if there is no child
  // to wait for. Setting pid_ to -1 keeps the destructor from signalling a process that is already
  // reaped.
  int Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }
  // Call this before Wait, while pid_ still names the child. It only sends the signal; Wait is
  // what makes sure that the process has ended.
  void Kill() { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST_F(IniLinkTest, ASecondProcessWaitsUntilTheHolderCloses) {
  const std::string path = tree_.write("shared.ini", "[Lock]\r\n");
  Helper helper(path, "hold-then-write");
  // Once this line arrives the helper holds the lock, so the Open below is sure to find it taken.
  ASSERT_EQ(helper.ReadLine(), "locked\n");
  // The helper keeps the lock for about 300 ms, well within the first wait of 5000 ms.
  SetIniLinkLockSettings({.tries = 10, .waitMs = 5000, .pauseMs = 100});
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  link.SetSection("Lock");
  link.SetLeaveOpen(true);
  link.Open();
  EXPECT_EQ(link.ReadString("holder"), "done") << "opened only after the holder's write and close";
  link.Close();
  const int status = helper.Wait();
  // The helper returns 1 when its link throws, so status 0 also confirms its own write and close.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(IniLinkTest, AKilledHolderFreesTheLock) {
  const std::string path = tree_.write("crash.ini", "[Lock]\r\n");
  Helper helper(path, "hold-forever");
  ASSERT_EQ(helper.ReadLine(), "locked\n");
  auto& link = owner_->Create<TWebIniFileLink>("Link");
  link.SetIniFileName(path);
  // With the holder alive, Open has to fail, which proves that the lock is really held before the
  // kill.
  SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
  EXPECT_THROW(link.Open(), EIniFileBusy);
  helper.Kill();
  // Waiting here makes sure that the process is gone before the second attempt. A killed process
  // runs no Close, so the lock can only be freed by its end.
  helper.Wait();
  SetIniLinkLockSettings({.tries = 10, .waitMs = 5000, .pauseMs = 100});
  EXPECT_NO_THROW(link.Open());
  EXPECT_TRUE(link.IsOpen());
}

}  // namespace
}  // namespace tralvo
