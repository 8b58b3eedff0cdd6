/*
 * Drives page components through a small installation: a hub file named in the registry, a
 * configuration file for one application, and a module holding the components the application
 * works with. A test writes the configuration, loads the application and then selects a page by
 * ID; the order matters because the load reads the file. It then changes, saves, renames or
 * exports the page and compares the files on disk and the application's error list. For exports, a
 * handler bound to the application's execution supplies known text.
 */
#include "core/webpage.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "base/TWebException.h"
#include "core/WebBase.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/ProcessArguments.h"
#include "hubinfo/WebInfoU.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "server/htmlsend.h"
#include "server/webserv.h"
#include "shell/StatusDisplay.h"
#include "support/TempTree.h"

namespace tralvo {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const TStringList& list) {
  Lines lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
  return lines;
}

bool HasLineContaining(const TStringList& list, const std::string& text) {
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].find(text) != std::string::npos) return true;
  return false;
}

constexpr const char* kAppId = "Ostrel0417";

// An installation with runner values in the hub file, a setups line that
// maps the AppID to app/app.ini, and a core module with hub information,
// configuration link, request reader, response output and application.
class WebPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TApplication::Instance().BindMainThread();
    RegisterPageClasses();
    previousLock_ = IniLinkLockSettings();
    // These settings outlive the fixture, so the previous ones are kept and put back in TearDown.
    // The short waits keep a blocked open brief.
    SetIniLinkLockSettings({.tries = 2, .waitMs = 20, .pauseMs = 5});
    std::filesystem::create_directories(tree_.path("sessions"));
    std::filesystem::create_directories(tree_.path("app"));
    tree_.write("hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + tree_.path("sessions") +
                                   "/\r\nRunner=tralvo-runner\r\nCgiHttp=http://example.test/\r\n"
                                   "CgiPath=/cgi-bin\r\n[WebSetups]\r\n" +
                                   kAppId + "=" + tree_.path("app") + ",app.ini,,TWebApp\r\n");
    // The registry value leads to the hub file, so it is set before LoadApp creates the
    // components.
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, tree_.path("hub/hub.ini"));
  }

  void TearDown() override {
    // The module goes first, so its components are destroyed while the test's lock settings and
    // the files in tree_ are still there.
    module_.reset();
    SetIniLinkLockSettings(previousLock_);
    SetProcessArguments({});
  }

  std::string ConfigPath() const { return tree_.path("app/app.ini"); }
  std::string ExportDir() const { return tree_.path("export"); }
  std::string ConfigText() const { return test::TempTree::read(ConfigPath()); }

  // The configuration: defaults with ExportDir, the pages, and extra lines.
  void WriteConfig(const std::string& extra) {
    // The extra text follows directly after the pages. Lines without a section header therefore
    // become further pages, while text starting with "[NEWS]" opens a section of its own. Call
    // this before LoadApp.
    tree_.write("app/app.ini", "[TWebApp.Defaults]\r\nExportDir=" + ExportDir() +
                                   "\r\nBackupOnExport=2\r\n[TWebApp.Pages]\r\n"
                                   "NEWS=,-news,,-Daily news\r\n"
                                   "HOME=,,,Home page\r\n" +
                                   extra);
  }

  TWebBasicApp& LoadApp() {
    // The module owns what is created here, so the returned application and output_ are valid only
    // until module_ is reset or replaced. The application comes last, and its Update reads the
    // configuration, so the link and the other components must exist by then.
    module_ = MakeComponent<TDataModule>();
    module_->SetName("dmTralvoCore");
    module_->Create<TWebInfo>("WebInfo");
    module_->Create<TWebIniFileLink>("WebIni");
    module_->Create<TWebServer>("WebServer");
    output_ = &module_->Create<TWebAppOutput>("WebAppOutput");
    TWebBasicApp& app = module_->Create<TWebBasicApp>("WebApp");
    app.SetTheAppID(kAppId);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(app.Update()) << "the configuration load must succeed";
    return app;
  }

  TWebBasicPage& Select(TWebBasicApp& app, const std::string& id) {
    // Setting the ID makes the page current; the reference belongs to the components of the loaded
    // module, not to the caller.
    app.SetPageID(id);
    auto* page = dynamic_cast<TWebBasicPage*>(app.CurrentPage());
    EXPECT_NE(page, nullptr) << "no page component for " << id;
    return *page;
  }

  test::TempTree tree_;
  ComponentPtr<TDataModule> module_;
  TWebAppOutput* output_ = nullptr;
  IniLockSettings previousLock_;
};

TEST_F(WebPageTest, SelectedPageIsARegisteredTWebPageNamedAfterAppIdAndPageId) {
  WriteConfig("");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& page = Select(app, "news");

  EXPECT_EQ(page.ClassName(), "TWebPage");
  EXPECT_EQ(page.Name(), "OSTREL0417_NEWS");
  EXPECT_EQ(page.PageID(), "NEWS");
  EXPECT_EQ(page.Tag(), TWebBasicApp::kRunTimePageTag);
  EXPECT_TRUE(page.IsUpdated());
  EXPECT_EQ(page.WebApp(), &app);
  EXPECT_EQ(page.PageDesc(), "Daily news") << "the leading '-' of the description goes";
  // The file name keeps its leading "-" here and has no extension, unlike the description, which
  // loses its "-". The export tests show that the file written for this entry is news.htm.
  EXPECT_EQ(page.ExportFileName(), ExportDir() + "/-news");
  auto& info = *dynamic_cast<TWebInfo*>(HubInfo());
  EXPECT_GE(info.WebOpenPages()->IndexOfName("OSTREL0417_NEWS"), 0);
  EXPECT_LT(page.ComponentIndex(), app.ComponentIndex()) << "pages stand before the application";
}

TEST_F(WebPageTest, PageWithoutSectionGetsStandardLayoutAndSavingItErasesTheSection) {
  WriteConfig("[NEWS]\r\n1=chPageHeader\r\n2=NEWS\r\n3=chPageFooter\r\n");
  TWebBasicApp& app = LoadApp();

  TWebBasicPage& home = Select(app, "HOME");
  EXPECT_EQ(LinesOf(*home.Sections()), (Lines{"1=chPageHeader", "2=HOME", "3=chPageFooter"}));

  TWebBasicPage& news = Select(app, "NEWS");
  ASSERT_EQ(LinesOf(*news.Sections()), (Lines{"1=chPageHeader", "2=NEWS", "3=chPageFooter"}));
  // The section on disk equals the standard layout for NEWS, which the page would get without a
  // section, so the save removes it instead of writing the same three lines.
  news.Sections()->SaveSection();
  EXPECT_EQ(ConfigText().find("[NEWS]"), std::string::npos) << ConfigText();
}

TEST_F(WebPageTest, SavingOtherSectionsRenumbersThem) {
  WriteConfig("[NEWS]\r\n5=chTop\r\n9=\"<b>hi</b>\r\n12=chBody,/IsGuest\r\n");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");
  // Keys 5, 9 and 12 become 1, 2 and 3 in the same order. The values pass through unchanged,
  // including the lone opening quote of the second line.
  news.Sections()->SaveSection();

  IniFile file(ConfigPath());
  EXPECT_EQ(file.ReadSection("NEWS"), (Lines{"1=chTop", "2=\"<b>hi</b>", "3=chBody,/IsGuest"}));
}

TEST_F(WebPageTest, PageSettingsComeFromTheSectionsAndDefaultsOfThePageId) {
  WriteConfig("[NEWS]\r\n1=chTop\r\n2=chBody\r\n[NEWS.Defaults]\r\nColor=blue\r\n");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");

  EXPECT_EQ(LinesOf(*news.Sections()), (Lines{"1=chTop", "2=chBody"}));
  EXPECT_EQ(news.PageDefault("Color"), "blue");
  EXPECT_EQ(news.LoadedPageID(), "NEWS");
  // Nothing in the configuration sets a caption or a hint: the caption is the page ID, and the
  // hint is the description without its leading "-".
  EXPECT_EQ(news.MenuCaption(), "NEWS");
  EXPECT_EQ(news.MenuHint(), "Daily news");
}

TEST_F(WebPageTest, RenamingAPageMovesBothSectionsInTheConfigurationFile) {
  WriteConfig("[NEWS]\r\n1=chTop\r\n2=chBody\r\n[NEWS.Defaults]\r\nColor=blue\r\n");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");

  // The new ID is stored in upper case. The component name, the layout section and the ".Defaults"
  // section have to change together, or a later load by the new ID would miss its settings.
  news.SetPageID("daily");

  EXPECT_EQ(news.Name(), "OSTREL0417_DAILY");
  IniFile file(ConfigPath());
  EXPECT_TRUE(file.ReadSection("NEWS").empty());
  EXPECT_TRUE(file.ReadSection("NEWS.Defaults").empty());
  EXPECT_EQ(file.ReadSection("DAILY"), (Lines{"1=chTop", "2=chBody"}));
  EXPECT_EQ(file.ReadSection("DAILY.Defaults"), (Lines{"Color=blue"}));
  EXPECT_EQ(news.LoadedPageID(), "DAILY");
}

TEST_F(WebPageTest, ReadOnlyConfigurationIsNeverWrittenByARenameOrASave) {
  WriteConfig("[NEWS]\r\n1=chTop\r\n2=chBody\r\n[NEWS.Defaults]\r\nColor=blue\r\n");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");
  const std::string before = ConfigText();
  ASSERT_TRUE(SetFileReadOnly(ConfigPath(), true));

  // Both calls would change the file if it were writable, one by moving the sections and the other
  // by writing the layout. The byte comparison below proves that neither did, while the layout
  // stays in memory.
  news.SetPageID("DAILY");
  news.Sections()->SaveSection();

  EXPECT_EQ(ConfigText(), before);
  EXPECT_EQ(LinesOf(*news.Sections()), (Lines{"1=chTop", "2=chBody"})) << "the page keeps them";
  SetFileReadOnly(ConfigPath(), false);
}

TEST_F(WebPageTest, MissingConfigurationFileIsNotCreatedByPageSettings) {
  WriteConfig("");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");
  // The file disappears after a successful load, so the refresh finds no section and falls back to
  // the three standard lines. Reading must not leave an empty configuration file behind.
  std::filesystem::remove(ConfigPath());

  news.Refresh();

  EXPECT_FALSE(FileExists(ConfigPath()));
  EXPECT_EQ(news.Sections()->Count(), 3) << "the standard layout";
}

// The application's execution stands in for the production of the page.
void ProduceWith(TWebBasicApp& app, TWebAppOutput& output, const std::string& text) {
  // The text is captured by value because the handler runs after this function has returned. The
  // output is captured by reference and must outlive the binding. A second call replaces the first
  // handler, so the next export contains the new text alone.
  app.OnExecute.Bind([&output, text](TComponent*) { output.Send(text); }, "WebAppExecute");
}

TEST_F(WebPageTest, ExportKeepsTwoBackupGenerations) {
  WriteConfig("");
  tree_.write("export/news.htm", "old0");
  tree_.write("export/news.0.htm", "old1");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");

  // WriteConfig allows two generations. The export moves old1 from .0 to .1 and old0 from news.htm
  // to .0, then writes the new text.
  ProduceWith(app, *output_, "<p>first</p>");
  news.ExportNow();
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.htm"), "<p>first</p>");
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.0.htm"), "old0");
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.1.htm"), "old1");

  // The same shift again: old0 moves to .1 and the first text to .0. old1 was the oldest and is
  // gone, since no .2 file is made.
  ProduceWith(app, *output_, "<p>second</p>");
  news.ExportNow();
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.htm"), "<p>second</p>");
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.0.htm"), "<p>first</p>");
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.1.htm"), "old0");
  EXPECT_FALSE(FileExists(ExportDir() + "/news.2.htm")) << "at most two generations";

  EXPECT_TRUE(app.Errors()->Empty()) << app.Errors()->Text();
  // The export leaves no trace in the modes: page, application and output are ready for dynamic
  // pages again.
  EXPECT_EQ(news.PageMode(), TWebPageMode::pmDynamic);
  EXPECT_EQ(news.Prologue(), TWebPrologue::proHTML);
  EXPECT_TRUE(app.DynamicPage());
  EXPECT_EQ(output_->Prologue(), TWebPrologue::proHTML);
  // rfind with position 0 finds the text only at the very start, so this is a prefix test. The
  // rest of the status is left open.
  EXPECT_EQ(news.ExportStatus().rfind(ExportDir() + "/news.htm Created from NEWS using ", 0), 0u)
      << news.ExportStatus();
}

TEST_F(WebPageTest, ExportWithoutBackupsReplacesTheFile) {
  WriteConfig("");
  // Changes the setting between WriteConfig and LoadApp, so the load already sees it. A word other
  // than TRUE counts as no generations.
  IniFile(ConfigPath()).WriteString("TWebApp.Defaults", "BackupOnExport", "no");
  tree_.write("export/news.htm", "old0");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");
  ProduceWith(app, *output_, "fresh");

  news.ExportNow();

  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.htm"), "fresh");
  EXPECT_FALSE(FileExists(ExportDir() + "/news.0.htm"));
}

TEST_F(WebPageTest, ExportRefusesTargetsOutsideTheExportDirectory) {
  std::filesystem::create_directories(tree_.path("export"));
  std::filesystem::create_directories(tree_.path("elsewhere"));
  // The link lies inside the export directory but leads out of it. Its path contains no "..", so a
  // check of the text alone would let it pass.
  std::filesystem::create_directory_symlink(tree_.path("elsewhere"), tree_.path("export/link"));
  struct Case {
    const char* field;
    const char* writtenFile;  // below the tree; must not appear
  } cases[] = {
      {"..\\elsewhere\\up", "elsewhere/up.htm"},
      {"../elsewhere/slash", "elsewhere/slash.htm"},
      {"link\\through", "elsewhere/through.htm"},
  };
  std::string pages;
  // These lines have no section header and so continue the pages section, giving OUT0, OUT1 and
  // OUT2 with the target in the second field.
  for (size_t i = 0; i < std::size(cases); ++i)
    pages += "OUT" + std::to_string(i) + "=," + cases[i].field + ",,Outside\r\n";
  const std::string absolute = tree_.path("elsewhere/absolute.htm");
  pages += "ABS=," + absolute + ",,Outside\r\n";
  WriteConfig(pages);
  TWebBasicApp& app = LoadApp();
  ProduceWith(app, *output_, "escaped");

  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "OUT" + std::to_string(i);
    Select(app, id).ExportNow();
    EXPECT_FALSE(FileExists(tree_.path(cases[i].writtenFile))) << cases[i].field;
    EXPECT_TRUE(HasLineContaining(*app.Errors(), "Page [" + id + "] not exported; "))
        << cases[i].field << "\n"
        << app.Errors()->Text();
  }
  Select(app, "ABS").ExportNow();
  EXPECT_FALSE(FileExists(absolute));
  EXPECT_TRUE(HasLineContaining(*app.Errors(), "lies outside the export directory"));
  // Catches files under other names too, such as a backup or a target with a different extension.
  EXPECT_TRUE(std::filesystem::is_empty(tree_.path("elsewhere")));
}

TEST_F(WebPageTest, ExceptionDuringExportIsRecordedAndTheOutputStillCloses) {
  WriteConfig("");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");
  TWebAppOutput& output = *output_;
  app.OnExecute.Bind(
      [&output](TComponent*) {
        output.Send("partial");
        // Thrown after some output was sent. ExportNow keeps the exception to itself and records
        // it; what was already sent stays in the file, and the output and the modes are restored
        // as after a normal export.
        throw TWebException("production failed");
      },
      "WebAppExecute");

  news.ExportNow();

  EXPECT_TRUE(HasLineContaining(*app.Errors(), "production failed")) << app.Errors()->Text();
  EXPECT_EQ(test::TempTree::read(ExportDir() + "/news.htm"), "partial");
  EXPECT_FALSE(output.Active());
  EXPECT_TRUE(app.DynamicPage());
  EXPECT_EQ(news.PageMode(), TWebPageMode::pmDynamic);
}

TEST_F(WebPageTest, PageIsNotExportedWithoutRunnerInformation) {
  WriteConfig("");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");
  // The runner value is emptied after the page was selected, so the export must look at the
  // current hub value when it starts.
  HubInfo()->WriteHubValue("Runner", "");
  ProduceWith(app, *output_, "fresh");

  news.ExportNow();

  EXPECT_FALSE(FileExists(ExportDir() + "/news.htm"));
}

TEST(BackupRules, GenerationsAndNames) {
  struct Case {
    const char* setting;
    int generations;
  } cases[] = {{"2", 2},  {" 3 ", 3}, {"TRUE", 1}, {"true", 1},
               {"-1", 0}, {"yes", 0}, {"", 0},     {"2x", 0}};
  // Blanks around a number are ignored, and TRUE in either case means one generation. Negative
  // numbers, other words and a number with trailing text give 0, which means no backups.
  for (const Case& c : cases) EXPECT_EQ(BackupGenerations(c.setting), c.generations) << c.setting;

  // The number goes in after the first dot of the file name, not before the last extension:
  // a.b.htm with generation 3 becomes a.3.b.htm.
  EXPECT_EQ(BackupFileName("/x/news.htm", 0), "/x/news.0.htm");
  EXPECT_EQ(BackupFileName("/x/news.0.htm", 1), "/x/news.1.0.htm");
  EXPECT_EQ(BackupFileName("C:\\out\\a.b.htm", 3), "C:\\out\\a.3.b.htm");
}

TEST_F(WebPageTest, ExportFileNameWritesTheSecondFieldOfThePagesLine) {
  WriteConfig("");
  TWebBasicApp& app = LoadApp();
  TWebBasicPage& news = Select(app, "NEWS");

  // Only the second of the four fields changes; the empty ones and the description keep their
  // places. The name has an extension already, so none is added.
  news.SetExportFileName("today.html");

  EXPECT_EQ(app.Pages()->ValueOf("NEWS"), ",today.html,,-Daily news");
  EXPECT_EQ(news.ExportFileName(), ExportDir() + "/today.html");
}

TEST_F(WebPageTest, PipelinedPagePriorityFollowsPendingRequestsAndWeight) {
  WriteConfig("");
  TWebBasicApp& app = LoadApp();
  // The cast to a reference throws if the registered page class is not a pipelined page.
  auto& page = dynamic_cast<TWebPipelinedPage&>(Select(app, "NEWS"));
  for (const char* request : {"r1", "r2", "r3"}) page.SetNextRequest(request);

  EXPECT_EQ(page.Pending(), 3);
  EXPECT_EQ(page.Priority(), 300);
  // Three pending requests gave 300 with the initial weight. Weight 0 does not bring the priority
  // to 0: the number of pending requests remains.
  page.SetPageWeight(0);
  EXPECT_EQ(page.Priority(), 3);
  EXPECT_EQ(page.NextRequest(), "r1");
  // Requests leave in the order they came, so r2 moves to the front.
  page.RemoveFirstRequest();
  EXPECT_EQ(page.NextRequest(), "r2");
}

}  // namespace
}  // namespace tralvo
