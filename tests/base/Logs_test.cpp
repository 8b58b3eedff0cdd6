/*
 * Checks the two text logs and the file holder for kept-open logs against real files in a
 * temporary tree. Info log lines carry a time stamp and process id and go to a file named by date;
 * a line is dropped if another writer has the file locked. Trace lines are written at once outside
 * a request, but are collected inside one and written when it ends, when they grow large or when
 * the file name changes. The file names follow environment variables, so tests set those first and
 * usually reset the trace file before and after writing.
 */
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "base/InRequest.h"
#include "base/InfoLog.h"
#include "base/KeptAppendFile.h"
#include "base/TraceFile.h"
#include "platform/Directories.h"
#include "platform/Paths.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using test::TempTree;

std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  // The tm structure counts years from 1900 and months from 0, so December 2026 is stored as 126
  // and 11.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// Splits text into lines without their CR LF. Text after the last line end is reported as a
// failure, but the lines found are still returned; an empty text gives no lines.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each step skips the two characters of the line end: for "a\r\nb\r\n" start goes 0, 3, 6, and 6
  // is the size of the text.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF: " << text.substr(start);
  return lines;
}

// The text of a line "dd.mm.yyyy hh:mm:ss <pid>\t<text>"; nullopt when the
// line does not start that way.
std::optional<std::string> TextOfLine(const std::string& line) {
  // A 0 in the shape stands for any digit; every other character must match exactly.
  const std::string shape = "00.00.0000 00:00:00 ";
  const std::string pid = std::to_string(::getpid()) + "\t";
  // The length check keeps the indexing below within the line. A line with empty text is just long
  // enough and gives an empty string, not nullopt.
  if (line.size() < shape.size() + pid.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return std::nullopt;
  }
  if (line.compare(shape.size(), pid.size(), pid) != 0) return std::nullopt;
  return line.substr(shape.size() + pid.size());
}

TEST(InfoLogTest, FileNameCarriesTheProgramNameAndTheDateBeforeTheLastDot) {
  TempTree tree;
  // The expected name is built from the running test program, whatever it is called, with its
  // extension removed.
  const std::string program = ChangeFileExt(ExtractFileName(ProgramPath()), "");
  // The date is written as two digits each for year, month and day: 22 December 2026 gives 261222,
  // and 3 February 2031 gives 310203.
  EXPECT_EQ(InfoLogFileName(LocalMoment(2026, 12, 22, 13, 5, 9)),
            tree.path("logs") + "/" + program + ".info.261222.log");
  EXPECT_EQ(InfoLogFileName(LocalMoment(2031, 2, 3, 0, 0, 0)),
            tree.path("logs") + "/" + program + ".info.310203.log");
}

TEST(InfoLogTest, FileGoesToTheProgramDirectoryWithoutLogDirectory) {
  TempTree tree;
  tree.unsetEnv("TRALVO_LOG_DIR");
  const std::string name = InfoLogFileName();
  // Where the file goes depends on whether the program's directory is writable for the user
  // running the tests, so the expectation is chosen by the same question.
  if (::access(ProgramDirectory().c_str(), W_OK) == 0)
    EXPECT_EQ(ExtractFilePath(name), ProgramDirectory() + "/");
  else
    EXPECT_EQ(ExtractFilePath(name), tree.path("tmp") + "/");
  tree.setEnv("TRALVO_LOG_DIR", "");
  EXPECT_EQ(InfoLogFileName(), name) << "an empty setting counts as none";
}

TEST(InfoLogTest, LineHoldsDateTimePidTabTextAndCrLf) {
  const std::time_t moment = LocalMoment(2026, 12, 22, 13, 5, 9);
  // A tab inside the text passes through unchanged; only the first tab after the process id
  // separates the fields.
  EXPECT_EQ(FormatInfoLogLine(moment, "Could not update\tx"),
            "22.12.2026 13:05:09 " + std::to_string(::getpid()) + "\tCould not update\tx\r\n");
  // Single digits are padded with a zero, and an empty text still leaves the tab and the line end.
  EXPECT_EQ(FormatInfoLogLine(LocalMoment(2027, 1, 2, 3, 4, 5), ""),
            "02.01.2027 03:04:05 " + std::to_string(::getpid()) + "\t\r\n");
}

TEST(InfoLogTest, LinesAreAppendedInOrderAndTheDirectoryIsCreated) {
  TempTree tree;
  tree.setEnv("TRALVO_LOG_DIR", tree.path("logs/new/deeper"));
  WriteInfoLog("first");
  WriteInfoLog("second line");
  const std::vector<std::string> lines = CrLfLines(TempTree::read(InfoLogFileName()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(TextOfLine(lines[0]), "first") << lines[0];
  EXPECT_EQ(TextOfLine(lines[1]), "second line") << lines[1];
}

TEST(InfoLogTest, LineIsDroppedWhileAnotherWriterHoldsTheFile) {
  TempTree tree;
  WriteInfoLog("before");
  const std::string path = InfoLogFileName();
  // A flock belongs to the open file description, so this separate open conflicts with the log's
  // own one even within the same process.
  const int holder = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // This call must return without waiting: the lock is released further down on this same thread,
  // so a blocking write would hang the test.
  WriteInfoLog("while locked");
  ::flock(holder, LOCK_UN);
  ::close(holder);
  WriteInfoLog("after");
  const std::string text = TempTree::read(path);
  EXPECT_EQ(text.find("while locked"), std::string::npos) << text;
  ASSERT_EQ(CrLfLines(text).size(), 2u) << text;
  EXPECT_NE(text.find("\tafter\r\n"), std::string::npos) << text;
}

// A lock held elsewhere makes the log drop a line, but threads of one process must not do that to
// each other: all 8 * 200 = 1600 lines have to arrive.
TEST(InfoLogTest, ConcurrentWritersLoseAndTearNoLine) {
  TempTree tree;
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i)
        WriteInfoLog("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (std::thread& writer : writers) writer.join();

  const std::vector<std::string> lines = CrLfLines(TempTree::read(InfoLogFileName()));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  // Holds for each writer the line number expected next. Writers may interleave freely, but a
  // lost, doubled or swapped line breaks its own writer's count.
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    const std::optional<std::string> text = TextOfLine(line);
    ASSERT_TRUE(text) << line;
    int writer = -1, number = -1;
    std::istringstream rest(*text);
    std::string word1, word2;
    rest >> word1 >> writer >> word2 >> number;
    ASSERT_TRUE(writer >= 0 && writer < kThreads) << line;
    EXPECT_EQ(number, next[writer]++) << "each writer's lines stay in order: " << line;
  }
}

// ASSERT macros need a function returning void, and a failure here leaves only this function, so
// the calling test goes on.
void Append(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The logs keep their file open; one deleted or moved away by an operator is
// followed by a new file, the same second's lines going to the old one.
TEST(KeptAppendFileTest, FileGoneOrReplacedGetsANewOneWithinASecond) {
  TempTree tree;
  const std::string path = tree.path("logs/deep/app.log");
  KeptAppendFile file;
  // The second argument is the current time in seconds, passed in so that the test can move the
  // clock without sleeping.
  const int first = file.Descriptor(path, 100);
  ASSERT_GE(first, 0) << "the directory is created";
  Append(first, "one\n");
  EXPECT_EQ(file.Descriptor(path, 100), first);
  Append(first, "two\n");
  EXPECT_EQ(TempTree::read(path), "one\ntwo\n");

  // The open descriptor follows the renamed file, so until the next check lines would still go to
  // the old one.
  ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
  EXPECT_EQ(file.Descriptor(path, 100), first) << "checked once a second only";
  // One second later the missing name is noticed. The test compares file contents and not
  // descriptor numbers, since the number of a closed file can be given out again.
  const int second = file.Descriptor(path, 101);
  ASSERT_GE(second, 0);
  Append(second, "three\n");
  EXPECT_EQ(TempTree::read(path), "three\n");
  EXPECT_EQ(TempTree::read(path + ".old"), "one\ntwo\n");

  ASSERT_EQ(::unlink(path.c_str()), 0);
  // A deleted file is treated like a renamed one: the check in the next second creates it anew.
  const int third = file.Descriptor(path, 102);
  ASSERT_GE(third, 0);
  Append(third, "four\n");
  EXPECT_EQ(TempTree::read(path), "four\n");

  const std::string other = tree.path("logs/other.log");
  // The second is still 102, so this shows that a changed name does not wait for the next check.
  const int fourth = file.Descriptor(other, 102);
  ASSERT_GE(fourth, 0);
  Append(fourth, "five\n");
  EXPECT_EQ(TempTree::read(other), "five\n") << "a new name is followed at once";
  EXPECT_EQ(TempTree::read(path), "four\n");
}

TEST(KeptAppendFileTest, NameThatCannotBeOpenedGivesMinusOne) {
  TempTree tree;
  // A directory with the log's name makes opening it for writing fail even though the path exists.
  ForceDirectories(tree.path("logs/dir.log"));
  KeptAppendFile file;
  EXPECT_EQ(file.Descriptor(tree.path("logs/dir.log"), 100), -1);
}

TEST(TraceFileTest, LinesAreAppendedWithCrLfAndTheDirectoryIsCreated) {
  TempTree tree;
  tree.setEnv("TRALVO_TRACE", tree.path("logs/sub/trace.txt"));
  ResetTraceFile();
  WriteTraceLine("Create\t\tTdmTralvoCore");
  WriteTraceLine("Loaded\tdmTralvoCore\tTWebHubInfo\tHubInfo");
  EXPECT_EQ(TempTree::read(tree.path("logs/sub/trace.txt")),
            "Create\t\tTdmTralvoCore\r\nLoaded\tdmTralvoCore\tTWebHubInfo\tHubInfo\r\n");
  // Resetting deletes the file, and the next line creates it again.
  ResetTraceFile();
  EXPECT_FALSE(FileExists(tree.path("logs/sub/trace.txt")));
  WriteTraceLine("again");
  EXPECT_EQ(TempTree::read(tree.path("logs/sub/trace.txt")), "again\r\n");
}

TEST(TraceFileTest, LinesOfARequestAreWrittenInOrderWhenItEnds) {
  TempTree tree;
  tree.setEnv("TRALVO_TRACE", tree.path("logs/trace.txt"));
  ResetTraceFile();
  WriteTraceLine("before");
  SetInRequest(true);
  WriteTraceLine("Create\tznWebApp\tTKwSession");
  WriteTraceLine("Destroy\tTKwSession\tx1");
  // Both request lines are still held in memory; only the line traced before the request is in the
  // file.
  EXPECT_EQ(TempTree::read(tree.path("logs/trace.txt")), "before\r\n");
  SetInRequest(false);
  WriteTraceLine("after");
  EXPECT_EQ(TempTree::read(tree.path("logs/trace.txt")),
            "before\r\nCreate\tznWebApp\tTKwSession\r\nDestroy\tTKwSession\tx1\r\nafter\r\n");

  // A request that traces a lot does not hold it all back.
  const size_t written = TempTree::read(tree.path("logs/trace.txt")).size();
  SetInRequest(true);
  // Each of these lines takes 1002 bytes with its CR LF, so the 40 come to 40080 bytes.
  const std::string line(1000, 'x');
  for (int i = 0; i < 40; ++i) WriteTraceLine(line);
  // More than 16000 bytes must already be in the file while the request is running, so fewer than
  // 24080 of the 40080 are still held back.
  EXPECT_GT(TempTree::read(tree.path("logs/trace.txt")).size(), written + 16 * 1000);
  SetInRequest(false);
  EXPECT_EQ(TempTree::read(tree.path("logs/trace.txt")).size(), written + 40 * 1002);
  ResetTraceFile();
}

// Lines held in a request when the name changes go to the file they were
// traced for, the new ones to the new file.
TEST(TraceFileTest, LinesHeldWhenTheNameChangesGoToTheirOwnFile) {
  TempTree tree;
  tree.setEnv("TRALVO_TRACE", tree.path("logs/a.txt"));
  ResetTraceFile();
  SetInRequest(true);
  WriteTraceLine("for a 1");
  WriteTraceLine("for a 2");
  tree.setEnv("TRALVO_TRACE", tree.path("logs/b.txt"));
  // Tracing under the new name first writes out the lines held for a.txt. This line is then held
  // itself, which is why b.txt does not exist until the request ends.
  WriteTraceLine("for b");
  EXPECT_EQ(TempTree::read(tree.path("logs/a.txt")), "for a 1\r\nfor a 2\r\n");
  EXPECT_FALSE(FileExists(tree.path("logs/b.txt")));
  SetInRequest(false);
  EXPECT_EQ(TempTree::read(tree.path("logs/b.txt")), "for b\r\n");
  EXPECT_EQ(TempTree::read(tree.path("logs/a.txt")), "for a 1\r\nfor a 2\r\n");
  ResetTraceFile();
}

// The held lines are written by other threads while the request's thread
// adds more: every line lands once, in the order traced.
TEST(TraceFileTest, LinesTracedWhileOtherThreadsWriteKeepTheirOrder) {
  TempTree tree;
  tree.setEnv("TRALVO_TRACE", tree.path("logs/trace.txt"));
  ResetTraceFile();
  constexpr int kLines = 3000;
  std::atomic<bool> done{false};
  SetInRequest(true);
  std::vector<std::thread> flushers;
  // Two flushing threads compete with each other as well as with the tracing thread, so a block of
  // lines written out of turn would show up in the order.
  for (int i = 0; i < 2; ++i)
    flushers.emplace_back([&done] {
      while (!done.load()) FlushTraceLines();
    });
  for (int i = 0; i < kLines; ++i) WriteTraceLine("line " + std::to_string(i));
  done.store(true);
  // The flushers are joined before the request ends, so the lines still held are written by this
  // thread alone.
  for (std::thread& flusher : flushers) flusher.join();
  SetInRequest(false);
  const std::vector<std::string> lines = CrLfLines(TempTree::read(tree.path("logs/trace.txt")));
  // The fatal check on the count keeps the index in the loop below within the vector.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i));
  ResetTraceFile();
}

TEST(TraceFileTest, DefaultsToTempLogTxtOnDriveC) {
  TempTree tree;
  tree.unsetEnv("TRALVO_TRACE");
  EXPECT_EQ(TraceFileName(), tree.path("drive-c") + "/temp/log.txt");
  WriteTraceLine("Destroy\tTWebApp\tWebApp");
  EXPECT_EQ(TempTree::read(tree.path("drive-c/temp/log.txt")), "Destroy\tTWebApp\tWebApp\r\n");
  // The reset has to work for the default name as well, so that no file stays behind on the mapped
  // drive.
  ResetTraceFile();
  EXPECT_FALSE(FileExists(tree.path("drive-c/temp/log.txt")));
}

// The name is kept between lines; every variable it is made from counts.
TEST(TraceFileTest, NameFollowsEveryChangeOfItsVariables) {
  TempTree tree;
  struct Step {
    const char* variable;
    const char* value;  // in the tree; nullptr: unset
    const char* expected;
  };
  // Each step changes one variable and keeps what earlier steps set. Once TRALVO_TRACE is unset
  // the name comes from drive C, and once TRALVO_DRIVE_C is unset too, from the temporary
  // directory; with TMPDIR set to logs that gives logs/temp/log.txt. The last step shows that
  // TRALVO_TRACE overrides the others again.
  const Step steps[] = {
      {"TRALVO_TRACE", "logs/a.txt", "logs/a.txt"},
      {"TRALVO_TRACE", "logs/b.txt", "logs/b.txt"},
      {"TRALVO_TRACE", nullptr, "drive-c/temp/log.txt"},
      {"TRALVO_DRIVE_C", "other-c", "other-c/temp/log.txt"},
      {"TRALVO_DRIVE_C", nullptr, "tmp/temp/log.txt"},
      {"TMPDIR", "logs", "logs/temp/log.txt"},
      {"TRALVO_TRACE", "logs/a.txt", "logs/a.txt"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.variable) + " -> " + (step.value ? step.value : "unset"));
    if (step.value != nullptr)
      tree.setEnv(step.variable, tree.path(step.value));
    else
      tree.unsetEnv(step.variable);
    EXPECT_EQ(TraceFileName(), tree.path(step.expected));
    WriteTraceLine(step.expected);
    // The line is searched for and not compared with the whole file, because logs/a.txt is written
    // in the first step and again in the last.
    EXPECT_NE(TempTree::read(tree.path(step.expected)).find(std::string(step.expected) + "\r\n"),
              std::string::npos);
  }
  ResetTraceFile();
}

// The name is kept while the environment's entries stay the same: other
// variables coming and going move the entries, and a putenv string changed
// in place keeps its entry but not its value.
TEST(TraceFileTest, NameFollowsOtherVariablesAndAValueChangedInPlace) {
  TempTree tree;
  tree.setEnv("TRALVO_TRACE", tree.path("logs/a.txt"));
  tree.setEnv("TRALVO_UNRELATED", "x");
  EXPECT_EQ(TraceFileName(), tree.path("logs/a.txt"));
  tree.unsetEnv("TRALVO_UNRELATED");  // the entries after it move down
  EXPECT_EQ(TraceFileName(), tree.path("logs/a.txt"));
  tree.setEnv("TRALVO_UNRELATED", "y");
  EXPECT_EQ(TraceFileName(), tree.path("logs/a.txt"));

  std::string entry = "TRALVO_TRACE=" + tree.path("logs/b.txt");
  // putenv puts this very string into the environment without copying it, so a change to entry
  // changes the variable, and entry must outlive its use there.
  ASSERT_EQ(::putenv(entry.data()), 0);
  EXPECT_EQ(TraceFileName(), tree.path("logs/b.txt"));
  // The name ends in "b.txt", so the fifth character from the end is the letter to change; the
  // length and address of the entry stay the same.
  entry[entry.size() - 5] = 'c';  // ".../logs/c.txt", in the environment's own entry
  EXPECT_EQ(TraceFileName(), tree.path("logs/c.txt"));
  WriteTraceLine("to c");
  EXPECT_EQ(TempTree::read(tree.path("logs/c.txt")), "to c\r\n");
  tree.unsetEnv("TRALVO_TRACE");  // before entry's storage goes
  ResetTraceFile();
}

TEST(TraceFileTest, EmptySettingSwitchesTracingOff) {
  TempTree tree;
  tree.setEnv("TRALVO_TRACE", "");
  EXPECT_EQ(TraceFileName(), "");
  WriteTraceLine("nowhere");
  // With tracing off there is no file name, and the reset must cope with that too. The checks
  // below make sure that the default file was not used instead.
  ResetTraceFile();
  EXPECT_FALSE(FileExists(tree.path("drive-c/temp/log.txt")));
  EXPECT_FALSE(FileExists(tree.path("logs/trace.txt")));
}

TEST(TraceFileTest, FileThatCannotBeOpenedDropsTheLine) {
  TempTree tree;
  ForceDirectories(tree.path("logs/trace.txt"));  // a directory where the file should be
  // Tracing must never disturb the program, so a file that cannot be opened costs the line and
  // raises nothing; the directory in its place is left alone.
  WriteTraceLine("dropped");
  EXPECT_TRUE(DirectoryExists(tree.path("logs/trace.txt")));
}

}  // namespace
}  // namespace tralvo
