/*
 * Checks the runner settings kept in a shared memory block, and the small pages and file names
 * made for the runner. FillRunnerSettings copies registry values into the slots of the block, and
 * a read gives the slot's default when the block is missing, the slot is empty or the mutex stays
 * taken. The block outlives a closed view, so the fixture has to remove it before the next test.
 */
#include "server/RunnerSettings.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Directories.h"
#include "platform/NamedMutex.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"
#include "server/RunnerMessagePage.h"
#include "support/TempTree.h"

namespace tralvo::test {
namespace {

class RunnerSettingsTest : public ::testing::Test {
 protected:
  // Closing gives up this process's view, and Remove then takes away the named block. With the
  // first step alone, the next test would read the values of this one.
  ~RunnerSettingsTest() override {
    CloseRunnerSettings();
    SharedMemory::Remove(kRunnerSettingsBlockName);
  }
  void SetRunnerValue(const std::string& name, const std::string& value) {
    RegistryWriteString("Software\\Vorn Tools\\Tralvo\\Runner", name, value);
  }
  TempTree tree_;
};

TEST_F(RunnerSettingsTest, WithoutABlockEverySlotReadsItsDefault) {
  // Slot numbers outside the table, such as 18 and -1, give an empty string, while 7 and 17 answer
  // with a dot.
  const std::pair<int, std::string> expected[] = {
      {kRunnerTimeout, "Timeout"},
      {kRunnerOptions, "Options"},
      {kRunnerAdministrator, "Administrator"},
      {kRunnerTimeoutMsg, "/znsysmsg/HubTime.htm"},
      {kRunnerNoHubMsg, "/znsysmsg/HubNone.htm"},
      {kRunnerLoadingMsg, "/znsysmsg/HubLoad.htm"},
      {kRunnerDisableEchoPage, "0"},
      {7, "."},
      {kRunnerDefaultAppId, ""},
      {kRunnerTempDirectory, TemporaryDirectory()},
      {17, "."},
      {18, ""},
      {-1, ""},
  };
  for (const auto& [slot, text] : expected) EXPECT_EQ(ReadRunnerSetting(slot), text) << slot;
  // The default text "Timeout" is no number, so the wait falls back to 45000 ms; "Options"
  // likewise counts as 0.
  EXPECT_EQ(RunnerTimeoutMs(), 45000u);
  EXPECT_EQ(RunnerOptions(), 0);
}

TEST_F(RunnerSettingsTest, FillTakesTheRegistryValuesAndCutsThemToASlot) {
  // The registry holds seconds and RunnerTimeoutMs gives milliseconds, so 30 becomes 30000.
  SetRunnerValue("Timeout", "30");
  SetRunnerValue("Options", "6");
  SetRunnerValue("Administrator", "ops@example.com");
  // Longer than a slot can keep: 255 of the 300 characters remain.
  SetRunnerValue("TimeoutMsg", std::string(300, 'x'));
  SetRunnerValue("Tralvo", ".");
  RegistryWriteString("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                      "ComputerName", "HUBHOST");
  ASSERT_TRUE(FillRunnerSettings());
  EXPECT_EQ(ReadRunnerSetting(kRunnerAdministrator), "ops@example.com");
  EXPECT_EQ(ReadRunnerSetting(kRunnerTimeoutMsg), std::string(255, 'x'));
  EXPECT_EQ(ReadRunnerSetting(kRunnerNoHubMsg), "/znsysmsg/HubNone.htm");  // empty slot
  EXPECT_EQ(ReadRunnerSetting(kRunnerHubMachine), ".");
  EXPECT_EQ(ReadRunnerSetting(kRunnerComputerName), ".");  // the hub is this machine
  EXPECT_EQ(RunnerTimeoutMs(), 30000u);
  EXPECT_EQ(RunnerOptions(), 6);

  // Another hub machine: this machine's name is recorded.
  SetRunnerValue("Tralvo", "HUB2");
  ASSERT_TRUE(FillRunnerSettings());
  EXPECT_EQ(ReadRunnerSetting(kRunnerComputerName), "HUBHOST");
}

TEST_F(RunnerSettingsTest, AnotherProcessViewSeesTheSameBlock) {
  ASSERT_TRUE(FillRunnerSettings());
  ASSERT_TRUE(WriteRunnerSetting(kRunnerDefaultAppId, "Ostrel0417"));
  CloseRunnerSettings();  // as a fresh process would start
  // The read has to find the block again by its name, so the value cannot come from a copy kept in
  // this process.
  EXPECT_EQ(ReadRunnerSetting(kRunnerDefaultAppId), "Ostrel0417");
}

TEST_F(RunnerSettingsTest, HeldMutexMakesReadsFallBackToTheDefaultWithinTheWait) {
  ASSERT_TRUE(FillRunnerSettings());
  ASSERT_TRUE(WriteRunnerSetting(kRunnerAdministrator, "ops@example.com"));
  std::string seen;
  {
    NamedMutex holder(kRunnerSettingsMutexName);
    ASSERT_TRUE(holder.WaitFor(0));
    // Another thread of ours must wait for the holder like another process.
    std::thread reader([&] { seen = ReadRunnerSetting(kRunnerAdministrator); });
    // The reader has given up by the time join returns, and the mutex is released after that, so
    // it cannot have got in late.
    reader.join();
    holder.Release();
  }
  // The slot is filled, yet the read gives the default: without the mutex it does not look at the
  // block.
  EXPECT_EQ(seen, "Administrator");
  EXPECT_EQ(ReadRunnerSetting(kRunnerAdministrator), "ops@example.com");
}

TEST(RunnerMessagePageTest, PlainPageAndReloadingPages) {
  EXPECT_EQ(RunnerMessagePage("Hello", "", "/cgi/run", "app:home"),
            "\r\n<HTML>\r\n<HEAD>\r\n<TITLE></TITLE>\r\n</HEAD>\r\n<BODY bgcolor=\"#FFFFFF\">\r\n"
            "Hello\r\n</BODY>\r\n</HTML>\r\n");
  // The number behind the word is the delay in seconds, in capitals or small letters. No number
  // gives 0, and reading stops at the first other character, so loop15:junk gives 15.
  const std::string loop2 = RunnerMessagePage("Wait", "LOOP2", "/cgi/run", "app:home:7");
  EXPECT_TRUE(loop2.starts_with(
      "\r\n<META HTTP-EQUIV=\"Refresh\" CONTENT=\"2;URL=/cgi/run?app:home:7\">\r\n<HTML>"))
      << loop2;
  // The stop link keeps the part before the first colon, so app:home:7 becomes app.
  EXPECT_NE(loop2.find("<A HREF=/cgi/run?app>Stop reloading.</A><br><br>Wait\r\n</BODY>"),
            std::string::npos);
  EXPECT_NE(RunnerMessagePage("x", "loop", "/r", "q").find("CONTENT=\"0;URL=/r?q\""),
            std::string::npos);
  EXPECT_NE(RunnerMessagePage("x", "loop15:junk", "/r", "q").find("CONTENT=\"15;URL=/r?q\""),
            std::string::npos);
}

// Takes what follows the last slash: the whole text when there is none, and nothing when the slash
// ends it.
TEST(ScriptFileNameTest, FileNamePartOfTheScriptUrl) {
  EXPECT_EQ(ScriptFileName("/cgi-bin/tralvo.exe"), "tralvo.exe");
  EXPECT_EQ(ScriptFileName("runner"), "runner");
  EXPECT_EQ(ScriptFileName("/scripts/"), "");
}

}  // namespace
}  // namespace tralvo::test
