/*
 * These tests cover the [WebSetups] and [WebServers] sections, whose lines pair a key with
 * comma-separated fields, and the lookups built on them. A key may end in the id of a setup, and
 * that line is preferred while the setup is active, with the plain line as fallback. The lists are
 * filled by an update, so a test writes its files first and then updates or refreshes.
 */
#include <gtest/gtest.h>

#include "HubInfoFixture.h"
#include "platform/IniFile.h"

namespace tralvo::test {
namespace {

// Stand-ins for the application classes: only their class chain matters here.
class TWebApp : public TComponent {
 public:
  using TComponent::TComponent;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TWebApp>("TWebApp", &TComponent::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};
class TShopApp : public TWebApp {
 public:
  using TWebApp::TWebApp;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TShopApp>("TShopApp", &TWebApp::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};
// No setup line in these tests names this class, so looking it up has to climb to TShopApp.
class TShopAppDeluxe : public TShopApp {
 public:
  using TShopApp::TShopApp;
  static const ClassInfo& StaticClass() {
    static const ClassInfo info =
        ClassBuilder<TShopAppDeluxe>("TShopAppDeluxe", &TShopApp::StaticClass()).Build();
    return info;
  }
  const ClassInfo& ClassType() const override { return StaticClass(); }
};

class SetupsTest : public HubInfoTest {
 protected:
  // "extra" goes in front of the first new header and so belongs to [TRALVO]. Both texts have to
  // end with a line end, or the header that follows would run into their last line.
  TWebInfo& MakeWithSetups(const std::string& setups, const std::string& extra = "") {
    WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n" + extra + "[WebSetups]\r\n" +
             setups +
             "[WebServers]\r\nmain=http://10.0.0.1:8080/,cgi-bin/,runner.exe,yes\r\n"
             "main.TEST=http://test/,cgi/,,no\r\nbare=http://b/,c/\r\n");
    return MakeInfo();
  }
};

TEST_F(SetupsTest, TheSetupsFileIsTheHubFileUnlessNamed) {
  TWebInfo& info = MakeWithSetups("myapp=.\\apps,myapp.ini,,TMyApp\r\n");
  ASSERT_TRUE(info.IsUpdated());
  EXPECT_EQ(info.IniFileName(), HubFile());
  EXPECT_EQ(info.WebSetups()->Count(), 1);
  // main, main.TEST and bare count as three lines; the list keeps the setup form beside the plain
  // one.
  EXPECT_EQ(info.WebServers()->Count(), 3);

  // A named setups file that exists takes over.
  const std::string other = tree_.write("other/setups.ini", "[WebSetups]\r\nx=a,b.ini\r\n");
  IniFile(HubFile()).WriteString("TRALVO", "IniFileName", other);
  ASSERT_TRUE(info.Refresh());
  EXPECT_EQ(info.IniFileName(), other);
  EXPECT_EQ(info.AppIniFileOf("x"), "a/b.ini");
  // The servers are read from the same file as the setups, and the new one has no [WebServers]
  // section.
  EXPECT_EQ(info.WebServers()->Count(), 0);
}

TEST_F(SetupsTest, AppIniFileOf) {
  // The setups file in C:\hub\, as the system writes it.
  tree_.write("drive-c/hub/hub.ini",
              "[TRALVO]\r\nSessionsDir=" + SessionsDir() +
                  "\r\n[WebSetups]\r\nmyapp=.\\apps,myapp.ini,,TMyApp\r\n"
                  "abs=C:\\sites\\abs,abs.ini\r\nabs.TEST=C:\\test,abs-test.ini\r\n"
                  ";commented=C:\\x,x.ini\r\n");
  RegistryWriteString(kTralvoRegistryKey, kHubIniValue, "C:\\hub\\hub.ini");
  TWebInfo& info = MakeInfo();
  ASSERT_TRUE(info.IsUpdated());
  // A relative directory is joined to that of the setups file as it stands, so the ".\" stays in
  // the path and is not folded away.
  EXPECT_EQ(info.AppIniFileOf("myapp"), "C:\\hub\\.\\apps\\myapp.ini");
  EXPECT_EQ(info.AppIniFileOf("MYAPP"), "C:\\hub\\.\\apps\\myapp.ini") << "AppIDs ignore case";
  EXPECT_EQ(info.AppIniFileOf("abs"), "C:\\sites\\abs\\abs.ini");
  EXPECT_EQ(info.AppIniFileOf("unknown"), "");
  EXPECT_EQ(info.AppIniFileOf(";commented"), "") << "comment lines are not setups";
  info.SetSetupId("TEST");
  EXPECT_EQ(info.AppIniFileOf("abs"), "C:\\test\\abs-test.ini");
  EXPECT_EQ(info.AppIniFileOf("myapp"), "C:\\hub\\.\\apps\\myapp.ini") << "plain line as fallback";

  // The command line wins over the setups file for whatever AppID is asked. The switch ignores
  // case, and given without a value it yields an empty path, not the configured one.
  SetProcessArguments({"/appini=D:\\x\\y.ini"});
  EXPECT_EQ(info.AppIniFileOf("myapp"), "D:\\x\\y.ini");
  SetProcessArguments({"/APPINI"});
  EXPECT_EQ(info.AppIniFileOf("myapp"), "");
}

TEST_F(SetupsTest, AppIniFileOfIsEmptyWhileNotUpdated) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n[WebSetups]\r\nmyapp=C:\\a,m.ini\r\n");
  TWebInfo& info = MakeInfo(/*update=*/false);
  // With qkUpdateOnGet off, the lookup does not start an update and finds nothing. Turned on, the
  // same call updates first and then answers.
  info.SetOption(TqkOption::qkUpdateOnGet, false);
  EXPECT_EQ(info.AppIniFileOf("myapp"), "");
  info.SetOption(TqkOption::qkUpdateOnGet, true);
  EXPECT_EQ(info.AppIniFileOf("myapp"), "C:\\a\\m.ini") << "first use updates";
}

TEST_F(SetupsTest, SetupClassOfAndAppIdOfClass) {
  TWebInfo& info = MakeWithSetups(
      "shop=C:\\s,shop.ini,run,TShopApp,1,x.exe\r\nshop2.TEST=C:\\s,shop.ini,run,TShopApp.TEST,"
      "1\r\n"
      "base=C:\\b,b.ini,,TWebApp,1\r\n");
  // The class is the fourth field: C:\s, shop.ini and run come before TShopApp. The key is taken
  // literally, suffix included.
  EXPECT_EQ(info.WebSetups()->SetupClassOf("shop"), "TShopApp");
  EXPECT_EQ(info.WebSetups()->SetupClassOf("shop2.TEST"), "TShopApp.TEST");
  EXPECT_EQ(info.WebSetups()->SetupClassOf("none"), "");

  EXPECT_EQ(info.AppIdOfClass(TShopApp::StaticClass()), "shop");
  EXPECT_EQ(info.AppIdOfClass(TShopAppDeluxe::StaticClass()), "shop") << "the parent's line";
  EXPECT_EQ(info.AppIdOfClass(TWebApp::StaticClass()), "base");
  EXPECT_EQ(info.AppIdOfClass(TComponent::StaticClass()), "") << "not an application class";
  info.SetSetupId("test");
  // Both shop and shop2.TEST fit the class. The line for the active setup wins, matched without
  // regard to case, and the id comes back without its suffix.
  EXPECT_EQ(info.AppIdOfClass(TShopApp::StaticClass()), "shop2") << "the setup's form first";
}

TEST_F(SetupsTest, Servers) {
  TWebInfo& info = MakeWithSetups("");
  TWebServerList& servers = *info.WebServers();
  EXPECT_EQ(servers.ServerCgiUrl("main"), "http://10.0.0.1:8080/cgi-bin/");
  // The URL is the first three fields joined as they are: the host, cgi-bin/ and runner.exe. The
  // fields have to bring their own slashes.
  EXPECT_EQ(servers.ServerRunnerUrl("main"), "http://10.0.0.1:8080/cgi-bin/runner.exe");
  // RunnerNamed and UsesFilter take no server name and answer for the server looked up last, so
  // they have to be read before the next lookup.
  EXPECT_TRUE(servers.RunnerNamed());
  EXPECT_TRUE(servers.UsesFilter());
  EXPECT_EQ(servers.ServerRunnerUrl("bare"), "http://b/c/");
  EXPECT_FALSE(servers.RunnerNamed());
  EXPECT_FALSE(servers.UsesFilter());
  EXPECT_EQ(servers.ServerCgiUrl("unknown"), "");

  info.SetSetupId("TEST");
  EXPECT_EQ(servers.ServerCgiUrl("main"), "http://test/cgi/");
  EXPECT_FALSE(servers.ServerUsesFilter("main"));
  EXPECT_EQ(servers.ServerCgiUrl("bare"), "http://b/c/") << "no setup line: the plain one";
}

TEST_F(SetupsTest, AMissingSetupsFileGetsTheSkeleton) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  // The registered file does not exist, so the search goes on to vorn.ini in the Windows
  // directory. This value is set after WriteHub so that the missing file is the one registered.
  RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("gone.ini"));
  tree_.write("windows/vorn.ini", "[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n");
  TWebInfo& info = MakeInfo();
  // vorn.ini is the hub file and names no setups file: the skeleton goes to
  // the temporary directory.
  EXPECT_TRUE(info.IsUpdated());
  EXPECT_EQ(info.IniFileName(), tree_.path("tmp") + "/samplein.ini");
  EXPECT_EQ(TempTree::read(info.IniFileName()), "[WebSetups]\r\n");
}

TEST_F(SetupsTest, BeforeUpdateFiresBeforeTheSetupsAreRead) {
  WriteHub("[TRALVO]\r\nSessionsDir=" + SessionsDir() + "\r\n[WebSetups]\r\na=b,c\r\n");
  // The first update is held back so that the handler can be bound before it runs.
  TWebInfo& info = MakeInfo(/*update=*/false);
  int setupsSeen = -1;
  info.OnBeforeUpdate.Bind([&](TComponent*) { setupsSeen = info.WebSetups()->Count(); }, "Seen");
  ASSERT_TRUE(info.Update());
  // Zero means that the handler ran while the list was still empty; -1 would mean that it never
  // ran.
  EXPECT_EQ(setupsSeen, 0);
  EXPECT_EQ(info.WebSetups()->Count(), 1);
}

}  // namespace
}  // namespace tralvo::test
