/*
 * The tests lay down a hub.ini, registry values and directories in a temporary tree, run a
 * TWebInfo over them, and check the values it holds as well as what it wrote back to disk. The hub
 * file has to be in place before MakeInfo, which runs the first update unless told otherwise;
 * later changes on disk are picked up by Refresh. Several tests install process-wide hooks that
 * refer to their own local variables, so each such hook is set back to nullptr before those
 * variables go away.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "HubInfoFixture.h"
#include "hubinfo/HubDialogs.h"
#include "hubinfo/HubOutput.h"
#include "hubinfo/StartupWarning.h"
#include "platform/Directories.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/Paths.h"

namespace tralvo::test {
namespace {

namespace fs = std::filesystem;

// TWebInfo hands out directories with a trailing delimiter, so the expected value carries one too
// and a file name can be appended directly.
std::string Temp(const TempTree& tree) {
  return tree.path("tmp") + "/";
}

// Both SessionsDir and SessionsDir.TEST are present, and SetupId=TEST makes the second one win.
// The file gives the directory without a final slash, but the result has one.
TEST_F(HubInfoTest, SetupSpecificKeysWinWhileTheirSetupIsActive) {
  fs::create_directories(tree_.path("sessions-test"));
  WriteHub("[TRALVO]\r\nSetupId=TEST\r\nSessionsDir=" + SessionsDir() +
           "\r\nSessionsDir.TEST=" + tree_.path("sessions-test") + "\r\n");
  TWebInfo& info = MakeInfo();
  EXPECT_TRUE(info.IsUpdated());
  EXPECT_EQ(info.SetupId(), "TEST");
  EXPECT_EQ(info.SessionsDir(), tree_.path("sessions-test") + "/");

  // An empty setup-specific value lets the plain key through.
  IniFile(HubFile()).WriteString("TRALVO", "SessionsDir.TEST", "");
  // The value was changed in the file through a separate IniFile, so the component has to read the
  // file again before the plain key can show.
  info.Refresh();
  EXPECT_EQ(info.SessionsDir(), SessionsDir());
}

// With setup TEST active, a write to Color lands under Color.TEST and a read of Color finds that
// entry first. WebDefaults is examined directly because ReadHubValue would hide which of the two
// keys holds the value.
TEST_F(HubInfoTest, WritingWithASetupActive) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\nColor=red\r\n");
  TWebInfo& info = MakeInfo();
  info.SetSetupId("TEST");
  EXPECT_EQ(info.WebDefaults()->ValueOf("SetupId"), "TEST");
  info.WriteHubValue("Color", "blue");
  EXPECT_EQ(info.WebDefaults()->ValueOf("Color.TEST"), "blue");
  EXPECT_EQ(info.ReadHubValue("Color"), "blue");
  // An empty value removes the setup-specific and the plain key.
  info.WriteHubValue("Color", "");
  EXPECT_EQ(info.WebDefaults()->IndexOfName("Color.TEST"), -1);
  EXPECT_EQ(info.WebDefaults()->IndexOfName("Color"), -1);

  // "(blank)" is the spelled-out choice of no setup: the id becomes empty and the SetupId key is
  // removed, so the next write goes to the plain key again.
  info.SetSetupId("(blank)");
  EXPECT_EQ(info.SetupId(), "");
  EXPECT_EQ(info.WebDefaults()->IndexOfName("SetupId"), -1);
  info.WriteHubValue("Color", "green");
  EXPECT_EQ(info.WebDefaults()->ValueOf("Color"), "green");
}

TEST_F(HubInfoTest, BooleanHubValues) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  TWebInfo& info = MakeInfo();
  const std::pair<const char*, bool> cases[] = {{"yes", true},  {"Y", true},  {"1", true},
                                                {"true", true}, {"Ja", true}, {"no", false},
                                                {"0", false},   {"", false}};
  // Writing the empty text of the last case removes the key, so that case also shows that an
  // absent key reads as false.
  for (const auto& [text, expected] : cases) {
    info.WriteHubValue("SessionsDebug", text);
    EXPECT_EQ(info.ReadHubBool("SessionsDebug"), expected) << text;
  }
}

TEST_F(HubInfoTest, LoadsTheHubSectionAndDerivesTheDirectories) {
  WriteHub(
      "[Other]\r\nx=1\r\n[TRALVO]\r\n; a comment\r\nSessionsDir=" + SessionsDir() +
      "\r\nSessionsLog=sessions.log\r\nSessionsDebug=yes\r\nRunner=r.exe\r\nCgiHttp=http://h/\r\n"
      "CgiPath=cgi-bin/\r\n");
  TWebInfo& info = MakeInfo();
  ASSERT_TRUE(info.IsUpdated());
  // The file has no hub.ini key. The update adds it to the values itself, holding the path of the
  // file that was read.
  EXPECT_EQ(info.ReadHubValue("hub.ini"), HubFile());
  EXPECT_EQ(info.WebDefaults()->IndexOfName("; a comment"), -1);
  EXPECT_EQ(info.ReadHubValue("x"), "") << "only TRALVO is read";
  // The log is configured as a bare file name and is resolved against the sessions directory.
  EXPECT_EQ(info.SessionsLog(), SessionsDir() + "sessions.log");
  EXPECT_TRUE(info.SessionsDebug());
  EXPECT_TRUE(info.HasRunnerInfo());
  // HubDirectory missing: the program's directory, written back.
  EXPECT_EQ(info.HubDirectory(), IncludeTrailingDelimiter(ProgramDirectory()));
  EXPECT_EQ(info.ReadHubValue("HubDirectory"), info.HubDirectory());
  // With no mask in the file the default "*.var" applies and is stored among the values. The star
  // stands for the session number, so 123456 gives 123456.var.
  EXPECT_EQ(info.SessionsMask(), "*.var");
  EXPECT_EQ(info.ReadHubValue("SessionsMask"), "*.var");
  EXPECT_EQ(info.SessionFileName(123456), SessionsDir() + "123456.var");
  EXPECT_EQ(HubInfo(), &info);
}

// Only the root directory is registered, so the hub file has to be found below it as bin\hub.ini.
// The expected path mixes both delimiters because the fixed part is appended to the root as it
// stands; the remembered path keeps that same spelling.
TEST_F(HubInfoTest, TheRootDirectoryFindsTheHubFileAndIsRemembered) {
  tree_.write("root/bin/hub.ini", "[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  RegistryWriteString(kTralvoRegistryKey, kRootDirValue, tree_.path("root"));
  TWebInfo& info = MakeInfo();
  EXPECT_TRUE(info.IsUpdated());
  const std::string expected = tree_.path("root") + "/bin\\hub.ini";
  EXPECT_EQ(info.ReadHubValue("hub.ini"), expected);
  EXPECT_EQ(RegisteredHubFile(), expected);
}

// The update fails, yet the sessions directory still falls back to the temporary one, so code that
// goes on running has somewhere to put its sessions. Lookups that need a hub file give empty
// strings.
TEST_F(HubInfoTest, NoHubFileAnywhereFailsAndTheProcessGoesOn) {
  TWebInfo& info = MakeInfo();
  EXPECT_FALSE(info.IsUpdated());
  EXPECT_TRUE(FileExists(VornIniPath())) << "the link creates the missing file";
  EXPECT_EQ(info.SessionsDir(), Temp(tree_));
  EXPECT_EQ(info.AppIniFileOf("myapp"), "");
  EXPECT_FALSE(RegistryReadString(kTralvoRegistryKey, kHubIniValue).has_value())
      << "a missing key is not created";
}

TEST_F(HubInfoTest, AMissingSessionsDirectoryIsReplacedAndWrittenBack) {
  // Nothing creates "gone", so the configured directory fails the check for existence and the
  // fallback takes its place.
  WriteHub("[TRALVO]\r\nSessionsDir=" + tree_.path("gone") + "\r\n");
  TWebInfo& info = MakeInfo();
  EXPECT_FALSE(info.IsUpdated()) << "this update reports the replacement";
  EXPECT_EQ(info.SessionsDir(), Temp(tree_));
  EXPECT_EQ(IniFile(HubFile()).ReadString("TRALVO", "SessionsDir"), Temp(tree_));
  // The next update finds the directory written back.
  EXPECT_TRUE(info.Refresh());
  EXPECT_EQ(info.SessionsDir(), Temp(tree_));
}

TEST_F(HubInfoTest, AReadOnlyHubFileIsLeftAsItWas) {
  const std::string content = "[TRALVO]\r\nSessionsDir=" + tree_.path("gone") + "\r\n";
  WriteHub(content);
  ASSERT_TRUE(SetFileReadOnly(HubFile(), true));
  TWebInfo& info = MakeInfo();
  EXPECT_FALSE(info.IsUpdated());
  EXPECT_EQ(info.SessionsDir(), Temp(tree_)) << "the process goes on with the fallback";
  // The whole text is compared, so a write that changed only the layout or the line ends would be
  // noticed as well.
  EXPECT_EQ(HubText(), content);
  SetFileReadOnly(HubFile(), false);
}

TEST_F(HubInfoTest, ALockedHubFileFailsTheUpdateWithoutRaising) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\nColor=red\r\n");
  // Another holder of the file's lock, on another thread.
  NamedMutex holder(IniLockName(HubFile()));
  std::thread other([&holder] { ASSERT_TRUE(holder.WaitFor(1000)); });
  // Joining before MakeInfo makes sure that the lock is already taken when the update starts. The
  // thread ends without releasing it, and the test counts on the lock staying held.
  other.join();
  TWebInfo& info = MakeInfo();
  EXPECT_FALSE(info.IsUpdated());
  EXPECT_EQ(info.WebDefaults()->Count(), 0) << "a failed read clears the hub values";
  EXPECT_TRUE(info.HasOption(TqkOption::qkUpdateDenied));
}

// The file exists but has no [TRALVO] section. The fallback directory is still written back, and
// that write brings the section into being.
TEST_F(HubInfoTest, AnEmptyHubFileFallsBackAndGetsItsSection) {
  WriteHub("");
  TWebInfo& info = MakeInfo();
  EXPECT_FALSE(info.IsUpdated());
  EXPECT_EQ(IniFile(HubFile()).ReadString("TRALVO", "SessionsDir"), Temp(tree_));
}

// Each # in the mask takes one leading digit as a directory and the star takes the rest, so 123456
// under ##\*.var becomes 12\3456.var. The update also moves session files that are already there
// into the new layout, which is why the file is written before MakeInfo.
TEST_F(HubInfoTest, SessionFileNamesFollowTheMaskAndItsLayout) {
  tree_.write("sessions/123456.var", "state");
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\nSessionsMask=##\\*.var\r\n");
  TWebInfo& info = MakeInfo();
  ASSERT_TRUE(info.IsUpdated());
  const std::string placed = SessionsDir() + "12\\3456.var";
  EXPECT_EQ(info.SessionFileName(123456), placed);
  EXPECT_EQ(TempTree::read(NativePath(placed)), "state");
  // No session starts with 99, so the directories are made ahead of need and not one by one as
  // files arrive.
  EXPECT_TRUE(fs::is_directory(tree_.path("sessions/99")));

  // Back to the flat mask: the file comes back, the directories go.
  IniFile(HubFile()).WriteString("TRALVO", "SessionsMask", "*.var");
  ASSERT_TRUE(info.Refresh());
  EXPECT_EQ(info.SessionFileName(123456), SessionsDir() + "123456.var");
  EXPECT_EQ(TempTree::read(tree_.path("sessions/123456.var")), "state");
  EXPECT_FALSE(fs::exists(tree_.path("sessions/12")));
  EXPECT_TRUE(info.DeleteSessionFile(123456));
  EXPECT_FALSE(fs::exists(tree_.path("sessions/123456.var")));
  // The result tells whether a file was deleted, so a second call for the same number gives false.
  EXPECT_FALSE(info.DeleteSessionFile(123456));
}

TEST_F(HubInfoTest, SessionFileNameIsEmptyBeforeTheUpdate) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  TWebInfo& info = MakeInfo(/*update=*/false);
  // The call returns an empty name and does not start the update on its own.
  EXPECT_EQ(info.SessionFileName(123), "");
}

TEST_F(HubInfoTest, TheSamples) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\nHubDirectory=" + tree_.path("hub") +
           "\r\nOutputSample=" + tree_.path("gone") + "\\page.htm\r\n");
  TWebInfo& info = MakeInfo();
  // No InputSample is configured, so it defaults to samplein.ini in the hub directory and is
  // created with bare section headers. The configured OutputSample lies in a missing directory:
  // only its file name, page.htm, is kept and moved to the temporary directory.
  const std::string input = tree_.path("hub") + "/samplein.ini";
  EXPECT_EQ(info.ReadHubValue("InputSample"), input);
  EXPECT_EQ(TempTree::read(input),
            "[CGI]\r\n[System]\r\n[Form Literal]\r\n[Accept]\r\n[Extra Headers]\r\n");
  EXPECT_EQ(info.ReadHubValue("OutputSample"), Temp(tree_) + "page.htm");
  EXPECT_EQ(IniFile(HubFile()).ReadString("TRALVO", "OutputSample"), Temp(tree_) + "page.htm")
      << "the replaced output sample is saved";

  // A sample that the developer filled is kept, as is a configured one.
  tree_.write("hub/samplein.ini", "[CGI]\r\nQUERY_STRING=x\r\n");
  const std::string mine = tree_.write("hub/mine.ini", "[CGI]\r\n");
  info.Refresh();
  EXPECT_EQ(TempTree::read(input), "[CGI]\r\nQUERY_STRING=x\r\n");
  IniFile(HubFile()).WriteString("TRALVO", "InputSample", mine);
  info.Refresh();
  EXPECT_EQ(info.ReadHubValue("InputSample"), mine);
}

// The optionals tell a switch that was never called from one that was called with false.
struct RecordingOutput : THubOutputTarget {
  void SetHTTPColon(bool on) override { colon = on; }
  void SetUseHTTPHeader(bool on) override { header = on; }
  std::optional<bool> colon;
  std::optional<bool> header;
};

TEST_F(HubInfoTest, OutputSwitchesReachTheApplicationOutput) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\nHttpColon=yes\r\n");
  RecordingOutput output;
  SetHubOutputTarget(&output);
  // The update itself passes the switches on, so the target has to be set before this call.
  MakeInfo();
  SetHubOutputTarget(nullptr);
  EXPECT_EQ(output.colon, true);
  EXPECT_FALSE(output.header.has_value()) << "a key that is absent changes nothing";
}

TEST_F(HubInfoTest, ASecondHubInformationWarnsAndTheFirstStays) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  TWebInfo& first = MakeInfo();
  std::string warning;
  SetWarningBox([&warning](const std::string& text) { warning = text; });
  auto other = MakeComponent<TDataModule>();
  other->SetName("dmOther");
  auto& second = other->Create<TWebInfo>("WebInfo2");
  // BeginLoading and Loaded stand for the component being loaded with its module; the warning has
  // been given by the time Loaded returns.
  second.BeginLoading();
  second.Loaded();
  SetWarningBox(nullptr);
  EXPECT_EQ(warning,
            "Instantiated 2nd+ WebInfo Component.\r\nPlease remove it from dmOther and use "
            "dmTralvoCore.");
  EXPECT_EQ(HubInfo(), &first);
  EXPECT_EQ(second.ComponentIndex(), 0);

  // Under /Service nobody can answer: exit code 1.
  SetProcessArguments({"/service"});
  int exitCode = -1;
  // The hook records the exit code in place of ending the test process. Starting from -1 shows
  // that it was really called.
  SetExitHook([&exitCode](int code) { exitCode = code; });
  auto& third = other->Create<TWebInfo>("WebInfo3");
  third.BeginLoading();
  third.Loaded();
  SetExitHook(nullptr);
  EXPECT_EQ(exitCode, 1);
  // Destroying the later components leaves the first one registered. Only when the module that
  // owns the first goes does HubInfo become null, and the reference "first" must not be used after
  // that.
  other.reset();
  EXPECT_EQ(HubInfo(), &first);
  module_.reset();
  EXPECT_EQ(HubInfo(), nullptr);
}

TEST_F(HubInfoTest, PickingASetupSavesAndRefreshes) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\nSessionsDir.live=" + SessionsDir() +
           "\r\n[WebSetups]\r\nshop.DEMO=.\\apps,shop.ini,,TShopApp\r\n");
  TWebInfo& info = MakeInfo();
  std::vector<std::string> offered;
  std::string preselected;
  std::string answer = "(blank)";
  // The lambda holds its variables by reference, so assigning a new answer later changes what the
  // next pick returns without installing the dialog again.
  SetPickDialog([&](const std::string& title, const std::vector<std::string>& entries,
                    const std::string& chosen) -> std::optional<std::string> {
    EXPECT_EQ(title, "Pick SetupID:");
    offered = entries;
    preselected = chosen;
    return answer;
  });
  // "(blank)" with no setup active: nothing changes, nothing is written.
  const std::string before = HubText();
  info.PickSetupId();
  EXPECT_EQ(preselected, "(blank)");
  // DEMO comes from shop.DEMO in the setups and LIVE from SessionsDir.live in the hub section, put
  // in upper case. No key in the file ends in .ini, but the hub values do hold the added hub.ini
  // entry.
  EXPECT_EQ(offered, (std::vector<std::string>{"(blank)", "DEMO", "INI", "LIVE"}));
  EXPECT_EQ(HubText(), before);

  answer = "DEMO";
  info.PickSetupId();
  EXPECT_EQ(info.SetupId(), "DEMO");
  EXPECT_TRUE(info.IsUpdated()) << "refreshed";
  EXPECT_EQ(IniFile(HubFile()).ReadString("TRALVO", "SetupId"), "DEMO");
  SetPickDialog(nullptr);

  // Headless: the current choice stays.
  info.PickSetupId();
  EXPECT_EQ(info.SetupId(), "DEMO");
}

TEST_F(HubInfoTest, VerbsComeBeforeTheInheritedOnes) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  TWebInfo& info = MakeInfo();
  const char* expected[] = {
      "TWebApps||TZNWEBAPP",      "TWebPages||TWEBPAGE",        "TWebActions||TWEBACTION",
      "TWebSessions||TKWSESSION", "Edit Setups||TWEBAPP",       "Edit Servers||TWEBSERVER",
      "Edit Defaults||_DEFAULTS", "View WebStatus||_WEBSTATUS", "Pick SetupID||_PICK"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(info.VerbText(i), expected[i]);
  // FindVerb ignores case and compares the text before "||", so "pick setupid" finds the last of
  // the nine entries at index 8.
  EXPECT_EQ(info.FindVerb("pick setupid"), 8);
  EXPECT_EQ(info.FindVerb("Refresh"), info.VerbCount() - 3);
}

}  // namespace
}  // namespace tralvo::test
