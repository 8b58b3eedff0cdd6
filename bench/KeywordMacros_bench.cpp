// One page made mostly of keyword macros, as a navigation-heavy page
// produces it: a menu of 8 pages with go and hide (one of them the current
// page), a table of 20 rows from a counted loop whose rows hold a jump, a
// nogo and a conditional, two cookies, an anchor in the head that the body
// fills (inserted at the page end), and a chunk called with positional
// parameters. About 3 KB per page. Every directory setting points into a
// private temporary tree.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "BenchTree.h"
#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "macros/znwebapp.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "server/TWebOutputStream.h"
#include "server/webserv.h"
#include "sessions/webvars.h"

namespace {

using namespace tralvo;

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const char* const kPages[] = {"HOME", "SHOP", "CART", "NEWS", "HELP", "ABOUT", "TERMS", "FAQ"};

std::string PageText() {
  std::string text =
      "<html><head><title>%=SiteName=%</title>%=anchor|styles|=%</head><body>\r\n<ul>\r\n";
  for (const char* page : kPages) {
    text += std::string("<li>%=go|") + page + ",menu|class=nav|" + page + "=%</li>";
    text += std::string("<li>%=hide|") + page + ",more|More " + page + "=%</li>\r\n";
  }
  text +=
      "</ul>\r\n%=anchor|styles|<style>.nav{}</style>=%\r\n%=cookie|seen=yes|30=%"
      "%=cookie|theme=%=Theme=%,/shop|0=%\r\n<table>\r\n"
      "%=for|row,1,20:2|<tr><td>%=jump|SHOP,item%=row=%|class=item|Item %=row=%=%</td>"
      "<td>%=nogo|SHOP|other|here=%</td><td>%=if|Gold|gold||plain=%</td></tr>\r\n=%"
      "</table>\r\n%=params|chCard|Ada,gold,%=Session=%=%\r\n"
      "%=anchor|styles|<style>.item{}</style>=%</body></html>\r\n";
  return text;
}

struct Site {
  Site() {
    root = bench::MakeBenchTree("tralvo-bench-keywords");

    WriteFile(root + "/hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + root +
                                         "/sessions/\r\nRunner=tralvo-runner\r\nCgiHttp="
                                         "http://example.test/\r\nCgiPath=/cgi-bin\r\n"
                                         "[WebSetups]\r\nOstrel0417=" +
                                         root + "/app,app.ini,,TWebApp\r\n");
    WriteFile(root + "/app/site.htm",
              "<h1>-Chunk:chCard</h1>\r\n<div class=card>%=dyn1=% (%=dyn2=%) #%=dyn3=%</div>\r\n");
    std::string pages;
    for (const char* page : kPages) pages += std::string(page) + "=,,,Page\r\n";
    WriteFile(root + "/app/app.ini",
              "[TWebApp.Defaults]\r\nHomePage=HOME\r\nCgiUseHandle=No\r\nChunkDir=" + root +
                  "/app/\r\n[TWebApp.Pages]\r\n" + pages +
                  "[TWebApp.Files]\r\nSITE=site.htm\r\n[TWebApp.Macros]\r\n"
                  "SiteName=Keyword shop\r\nTheme=dark\r\n");
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, root + "/hub/hub.ini");

    TApplication::Instance().BindMainThread();
    RegisterPageClasses();
    RegisterSessionClasses();
    module = MakeComponent<TDataModule>();
    module->SetName("dmTralvoCore");
    module->Create<TWebInfo>("WebInfo");
    module->Create<TWebIniFileLink>("WebIni");
    TWebServer& server = module->Create<TWebServer>("WebServer");
    output = &module->Create<TWebAppOutput>("WebAppOutput");
    app = &module->Create<TznWebApp>("znWebApp");
    app->SetTheAppID("Ostrel0417");
    if (!app->Update()) std::abort();
    server.Update();
    output->SetOutputFile(root + "/out.htm");
    output->SetConsoleOutput(false);
    app->SetSession(11);
    app->SetPageID("HOME");
    app->GetWebSession()->Checked()->SetValue("Gold", "Yes");
    text = PageText();
    // The page must be what it claims before it is timed.
    Produce();
    const std::string& page = output->Buffer()->Text();
    for (const char* part : {"<style>.nav{}</style><style>.item{}</style></head>", "item20",
                             "<td>gold</td>", "Ada (gold) #11", "<li>HOME</li><li></li>"})
      if (page.find(part) == std::string::npos) std::abort();
  }
  ~Site() {
    module.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // One page, the anchors inserted as at the page end.
  size_t Produce() {
    output->Open();
    app->SendText(text);
    app->InsertAnchors();
    return output->Buffer()->Size();
  }

  std::string root;
  std::string text;
  ComponentPtr<TDataModule> module;
  TWebAppOutput* output = nullptr;
  TznWebApp* app = nullptr;
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_KeywordMacroPage(benchmark::State& state) {
  Site& site = TheSite();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = site.Produce();
    benchmark::DoNotOptimize(bytes);
  }
  bench::ReportPages(state, bytes);
}
BENCHMARK(BM_KeywordMacroPage);

}  // namespace
