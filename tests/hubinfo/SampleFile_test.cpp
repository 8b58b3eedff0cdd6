/*
 * Checks where a skeleton file is written when the named sample file is missing, and which path is
 * used for an output sample. EnsureSampleFile takes its path by reference and changes it to the
 * place it really used, so the tests look at the result, the path and the content on disk
 * together.
 */
#include "hubinfo/SampleFile.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace tralvo {
namespace {

namespace fs = std::filesystem;

class SampleFileTest : public ::testing::Test {
 protected:
  std::string Temp(const std::string& name) const { return tree_.path("tmp") + "/" + name; }
  test::TempTree tree_;
};

TEST_F(SampleFileTest, AnExistingFileIsLeftAlone) {
  std::string path = tree_.write("hub/mine.ini", "[CGI]\r\nkeep=me\r\n");
  const std::string before = path;
  EXPECT_TRUE(EnsureSampleFile(path, kInputSampleSkeleton));
  EXPECT_EQ(path, before);
  EXPECT_EQ(test::TempTree::read(path), "[CGI]\r\nkeep=me\r\n");
}

// The result tells whether the file was already there, so it is false even though the skeleton was
// written.
TEST_F(SampleFileTest, WhereTheSkeletonGoes) {
  fs::create_directories(tree_.path("hub"));
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {
      {tree_.path("hub"), tree_.path("hub") + "/samplein.ini"},  // a directory
      {tree_.path("hub") + "/in.ini", tree_.path("hub") + "/in.ini"},
      {tree_.path("nowhere") + "/in.ini", Temp("in.ini")},        // missing directory
      {tree_.path("nowhere") + "/in.txt", Temp("samplein.ini")},  // no ".ini" in the name
      {tree_.path("nowhere") + "/IN.INI", Temp("IN.INI")},        // compared in lower case
      {"", Temp("samplein.ini")},
  };
  // The cases share one tree. The fourth leaves a samplein.ini in the temporary directory, and the
  // last one, with an empty path, gets false all the same.
  for (const Case& c : cases) {
    std::string path = c.given;
    EXPECT_FALSE(EnsureSampleFile(path, kInputSampleSkeleton)) << c.given;
    EXPECT_EQ(path, c.expected) << c.given;
    EXPECT_EQ(test::TempTree::read(path), kInputSampleSkeleton) << c.given;
  }
}

TEST_F(SampleFileTest, AnUnwritablePlaceFallsBackToTheTemporaryDirectory) {
  // /proc exists, and nobody (root included) creates files in it.
  std::string path = "/proc/in.ini";
  // Here the fallback takes the default name, whereas a missing directory lets the given in.ini
  // keep its own.
  EXPECT_FALSE(EnsureSampleFile(path, kSetupsSkeleton));
  EXPECT_EQ(path, Temp("samplein.ini"));
  EXPECT_EQ(test::TempTree::read(path), kSetupsSkeleton);
}

TEST_F(SampleFileTest, DesignModeChangesNothing) {
  std::string path = tree_.path("hub/missing.ini");
  EXPECT_FALSE(EnsureSampleFile(path, kInputSampleSkeleton, /*designing=*/true));
  EXPECT_EQ(path, tree_.path("hub/missing.ini"));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(SampleFileTest, OutputSamplePath) {
  fs::create_directories(tree_.path("out"));
  EXPECT_EQ(OutputSamplePath(tree_.path("out") + "/page.htm"), tree_.path("out") + "/page.htm");
  // When the directory is missing only the file name is kept, with a backslash accepted as
  // delimiter; test.htm stands in when no name is left.
  EXPECT_EQ(OutputSamplePath(tree_.path("gone") + "\\page.htm"), Temp("page.htm"));
  EXPECT_EQ(OutputSamplePath(tree_.path("gone") + "\\"), Temp("test.htm"));
  EXPECT_EQ(OutputSamplePath(""), Temp("test.htm"));
  EXPECT_EQ(OutputSamplePath("page.htm"), Temp("page.htm"));
}

TEST(TrailingDelimiter, EmptyBecomesALoneBackslash) {
  EXPECT_EQ(WithTrailingDelimiter(""), "\\");
  EXPECT_EQ(WithTrailingDelimiter("C:\\Sessions"), "C:\\Sessions\\");
  // The delimiter added follows the kind already used in the path, and one that is present is not
  // doubled.
  EXPECT_EQ(WithTrailingDelimiter("/var/s"), "/var/s/");
  EXPECT_EQ(WithTrailingDelimiter("/var/s/"), "/var/s/");
}

}  // namespace
}  // namespace tralvo
