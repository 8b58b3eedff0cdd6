// One page through the expansion engine, as a request produces it: a
// header and a footer chunk around a body with about 60 substitutions out
// of 200 session literals and 40 application macros (some holding HTML), a
// section condition, and a table of 20 rows of 4 cells made of chunk calls
// with a nested chunk in every row: about 7 KB of output per page.
//
// BufferStatic on: the header and footer chunks are read once and kept;
// off: their files are read again for every page and sent as they are.
// A third run changes a session literal before every page, as requests do;
// a fourth writes 40 links made from a published property, a fifth the 46
// links of the live bench page (two published properties each).
// Every directory setting points into a private temporary tree.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#ifdef TRALVO_HAVE_CTEMPLATE
#include <ctemplate/template.h>
#endif

#include "BenchTree.h"
#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "production/WebSend.h"
#include "server/TWebOutputStream.h"
#include "server/webserv.h"
#include "sessions/webvars.h"
#include "shell/StatusDisplay.h"

namespace {

using namespace tralvo;

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Repeat(const std::string& line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += line;
  return text;
}

std::string Body() {
  std::string body = "<h1>%=Title=%</h1>\r\n<p>Welcome back, %=Name=% (%=Member=%).</p>\r\n";
  for (int i = 0; i < 28; ++i)
    body += "<p>Item " + std::to_string(i) + ": %=lit" + std::to_string(i * 7) + "=% costs %=m" +
            std::to_string(i) + "=% today.</p>\r\n";
  body += "<table>\r\n" + Repeat("%=chRow=%", 20) + "</table>\r\n";
  return body;
}

struct Site {
  Site() {
    root = bench::MakeBenchTree("tralvo-bench-page");

    WriteFile(root + "/hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + root +
                                         "/sessions/\r\nRunner=tralvo-runner\r\n[WebSetups]\r\n"
                                         "Ostrel0417=" +
                                         root + "/app,app.ini,,TWebApp\r\n");
    WriteFile(root + "/app/header.htm",
              "<html><head><title>Shop</title></head><body>\r\n" +
                  Repeat("<div class=\"nav\"><a href=\"/shop\">Shop</a> | <a href=\"/cart\">"
                         "Cart</a></div>\r\n",
                         24));
    WriteFile(root + "/app/footer.htm",
              Repeat("<p class=\"small\">Terms, privacy and imprint of the shop.</p>\r\n", 30) +
                  "</body></html>\r\n");
    WriteFile(root + "/app/site.htm",
              "<h1>-Chunk:chRow</h1>\r\n<tr>%=chCellStyle=%<td>%=c1=%</td><td>%=c2=%</td>"
              "<td>%=c3=%</td><td>%=c4=%</td></tr>\r\n"
              "<h1>-Chunk:chCellStyle</h1>\r\n<!-- row -->\r\n");
    std::string macros;
    for (int i = 0; i < 40; ++i)
      macros += "m" + std::to_string(i) +
                (i % 3 == 0 ? "=<b>" + std::to_string(i) + " EUR</b>\r\n"
                            : "=" + std::to_string(i) + ".50\r\n");
    macros += "Title=<i>Your %=Member=% page</i>\r\nc1=<td-a>\r\nc2=%=Name=%\r\n";
    WriteFile(root + "/app/app.ini",
              "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + root +
                  "/app/\r\n[TWebApp.Pages]\r\nHOME=,,,Home\r\n[TWebApp.Files]\r\n"
                  "SITE=site.htm\r\n[TWebApp.Macros]\r\n" +
                  macros);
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
    app = &module->Create<TWebOutputApp>("WebApp");
    app->SetTheAppID("Ostrel0417");
    if (!app->Update()) std::abort();
    server.Update();
    output->SetOutputFile(root + "/out.htm");
    // The benchmark's own report goes to std::cout while a response is open.
    output->SetConsoleOutput(false);
    app->Chunks()->SetValue("chHeader", "header.htm");
    app->Chunks()->SetValue("chFooter", "footer.htm");
    app->SetSession(11);
    TKwSession* session = app->GetWebSession();
    for (int i = 0; i < 200; ++i)
      session->Literals()->SetValue(
          "lit" + std::to_string(i),
          i % 5 == 0 ? "<em>value " + std::to_string(i) + "</em>" : "value " + std::to_string(i));
    session->Literals()->SetValue("Name", "Ada Lovelace");
    session->Literals()->SetValue("Member", "gold");
    session->Literals()->SetValue("c3", "three");
    session->Literals()->SetValue("c4", "<span>four</span>");
    body = Body();
  }
  ~Site() {
    module.reset();
    // The status display's worker writes its texts into the tree's log
    // later: it is finished before the tree goes.
    ResetStatusDisplay();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // One page: the header, the body when the condition permits, the footer.
  size_t Produce() {
    output->Open();
    app->SendMacro("chHeader");
    if (app->PermitSection("Member=gold")) app->SendText(body);
    app->SendMacro("chFooter");
    return output->Buffer()->Size();
  }

  std::string root;
  std::string body;
  ComponentPtr<TDataModule> module;
  TWebAppOutput* output = nullptr;
  TWebOutputApp* app = nullptr;
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_PageExpand(benchmark::State& state) {
  Site& site = TheSite();
  site.app->SetBufferStatic(state.range(0) != 0);
  site.app->Chunks()->SetBuffer(site.app->Chunks()->IndexOfName("chHeader"), nullptr);
  site.app->Chunks()->SetBuffer(site.app->Chunks()->IndexOfName("chFooter"), nullptr);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = site.Produce();
    benchmark::DoNotOptimize(bytes);
  }
  bench::ReportPages(state, bytes);
}
BENCHMARK(BM_PageExpand)->ArgName("BufferStatic")->Arg(1)->Arg(0);

// As a live request sees it: the session's literals change before every
// page (a request merges its form fields), so nothing the engine learnt
// about them on the page before still holds.
void BM_PageExpandChangingLiterals(benchmark::State& state) {
  Site& site = TheSite();
  site.app->SetBufferStatic(true);
  TWebValueList* literals = site.app->GetWebSession()->Literals();
  size_t bytes = 0;
  int visit = 0;
  for (auto _ : state) {
    literals->SetValue("Visit", std::to_string(++visit));
    bytes = site.Produce();
    benchmark::DoNotOptimize(bytes);
  }
  bench::ReportPages(state, bytes);
}
BENCHMARK(BM_PageExpandChangingLiterals);

// Sends `page` through the application's output once per iteration and
// reports the page rate.
void SendPages(benchmark::State& state, Site& site, const std::string& page) {
  size_t bytes = 0;
  for (auto _ : state) {
    site.output->Open();
    site.app->SendText(page);
    bytes = site.output->Buffer()->Size();
    benchmark::DoNotOptimize(bytes);
  }
  bench::ReportPages(state, bytes);
}

// Links to the application itself, as live pages write them: a macro whose
// value names a published property of the application object, 40 times.
void BM_PagePublishedProperty(benchmark::State& state) {
  Site& site = TheSite();
  site.app->Macros()->SetValue("Here", "%=CgiApp=%");
  std::string page;
  for (int i = 0; i < 40; ++i)
    page += "<a href=\"%=Here=%?page=" + std::to_string(i) + "\">Page " + std::to_string(i) +
            "</a>\r\n";
  SendPages(state, site, page);
}
BENCHMARK(BM_PagePublishedProperty);

// The links of the live bench page: 46 links made of two macros each, one
// naming the application's address and one the session with a fresh
// random suffix on every read (both published properties of the
// application object), with some text around them.
void BM_PageSessionLinks(benchmark::State& state) {
  Site& site = TheSite();
  site.app->Macros()->SetValue("Here", "%=CgiApp=%");
  site.app->Macros()->SetValue("Tail", "%=RandomSession=%");
  // As the bench site is set up: links carry no window handle.
  site.app->SetCgiUseHandle(false);
  std::string page;
  for (int i = 0; i < 46; ++i)
    page += "<tr><td>Item " + std::to_string(i) +
            "</td><td><a href=\"%=Here=%:PAGE:%=Tail=%\">Look at item " + std::to_string(i) +
            "</a></td><td class=\"price\">" + std::to_string(10 + i) + ".50</td></tr>\r\n";
  SendPages(state, site, page);
  site.app->SetCgiUseHandle(true);
}
BENCHMARK(BM_PageSessionLinks);

// The two published properties of a link read alone, as the engine reads
// them for every link: each into the string of the one before.
void BM_LinkProperties(benchmark::State& state) {
  Site& site = TheSite();
  site.app->SetCgiUseHandle(false);
  site.output->Open();
  const ClassInfo& type = site.app->ClassType();
  const PropertyInfo& here = *type.FindProperty("CgiApp");
  const PropertyInfo& tail = *type.FindProperty("RandomSession");
  std::string text;
  size_t bytes = 0;
  for (auto _ : state) {
    here.readText(*site.app, text);
    bytes += text.size();
    tail.readText(*site.app, text);
    bytes += text.size();
    benchmark::DoNotOptimize(bytes);
  }
  site.app->SetCgiUseHandle(true);
}
BENCHMARK(BM_LinkProperties);

// Opening the response alone: the standard header block and the hooks.
void BM_OutputOpen(benchmark::State& state) {
  Site& site = TheSite();
  for (auto _ : state) {
    site.output->Open();
    benchmark::DoNotOptimize(site.output->Buffer());
  }
}
BENCHMARK(BM_OutputOpen);

#ifdef TRALVO_HAVE_CTEMPLATE
// The same page through Google ctemplate, the peer: the dictionary (and the
// values our engine computes by nested macros, such as Title) is built once
// outside the timed loop, so that both sides only expand.
struct CtemplatePage {
  CtemplatePage() : dictionary("page") {
    std::string body = "<h1>{{Title}}</h1>\r\n<p>Welcome back, {{Name}} ({{Member}}).</p>\r\n";
    for (int i = 0; i < 28; ++i)
      body += "<p>Item " + std::to_string(i) + ": {{lit" + std::to_string(i * 7) + "}} costs {{m" +
              std::to_string(i) + "}} today.</p>\r\n";
    body +=
        "<table>\r\n{{#ROW}}<tr>{{>CELLSTYLE}}<td>{{c1}}</td><td>{{c2}}</td><td>{{c3}}</td>"
        "<td>{{c4}}</td></tr>\r\n{{/ROW}}</table>\r\n";
    const std::string page = "{{>HEADER}}{{#GOLD}}" + body + "{{/GOLD}}{{>FOOTER}}";
    ctemplate::StringToTemplateCache("page", page, ctemplate::DO_NOT_STRIP);
    ctemplate::StringToTemplateCache(
        "header",
        "<html><head><title>Shop</title></head><body>\r\n" +
            Repeat("<div class=\"nav\"><a href=\"/shop\">Shop</a> | <a href=\"/cart\">"
                   "Cart</a></div>\r\n",
                   24),
        ctemplate::DO_NOT_STRIP);
    ctemplate::StringToTemplateCache(
        "footer",
        Repeat("<p class=\"small\">Terms, privacy and imprint of the shop.</p>\r\n", 30) +
            "</body></html>\r\n",
        ctemplate::DO_NOT_STRIP);
    ctemplate::StringToTemplateCache("cellstyle", "<!-- row -->\r\n", ctemplate::DO_NOT_STRIP);

    for (int i = 0; i < 200; ++i)
      dictionary.SetValue(
          "lit" + std::to_string(i),
          i % 5 == 0 ? "<em>value " + std::to_string(i) + "</em>" : "value " + std::to_string(i));
    for (int i = 0; i < 40; ++i)
      dictionary.SetValue("m" + std::to_string(i), i % 3 == 0
                                                       ? "<b>" + std::to_string(i) + " EUR</b>"
                                                       : std::to_string(i) + ".50");
    dictionary.SetValue("Title", "<i>Your gold page</i>");
    dictionary.SetValue("Name", "Ada Lovelace");
    dictionary.SetValue("Member", "gold");
    dictionary.ShowSection("GOLD");
    dictionary.AddIncludeDictionary("HEADER")->SetFilename("header");
    dictionary.AddIncludeDictionary("FOOTER")->SetFilename("footer");
    for (int row = 0; row < 20; ++row) {
      ctemplate::TemplateDictionary* cells = dictionary.AddSectionDictionary("ROW");
      cells->SetValue("c1", "<td-a>");
      cells->SetValue("c2", "Ada Lovelace");
      cells->SetValue("c3", "three");
      cells->SetValue("c4", "<span>four</span>");
      cells->AddIncludeDictionary("CELLSTYLE")->SetFilename("cellstyle");
    }
  }
  ctemplate::TemplateDictionary dictionary;
};

void BM_PageCtemplate(benchmark::State& state) {
  static CtemplatePage page;
  std::string out;
  for (auto _ : state) {
    out.clear();
    ctemplate::ExpandTemplate("page", ctemplate::DO_NOT_STRIP, &page.dictionary, &out);
    benchmark::DoNotOptimize(out.data());
  }
  bench::ReportPages(state, out.size());
}
BENCHMARK(BM_PageCtemplate);
#endif

}  // namespace
