// Reading the chunk files of a site: 20 generated files holding 200 pages
// (10 per file, each with its own chunk and a macro section), about 0.7 MB.
// ReadSite reads them as a configuration load does; ReadSiteWithSequence
// also keeps the navigation defaults of SEQUENCE.ON in the configuration
// file (after the first pass they are unchanged, so nothing is written).
// ReadSiteWithoutProgress leaves out the status display's share.
// ReadLargeFile shows that the time grows linearly with the file size.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/TComponent.h"
#include "base/webinifl.h"
#include "core/webread.h"
#include "shell/StatusDisplay.h"

namespace {

using namespace tralvo;

std::string PageText(int file, int page) {
  std::string id = "f";  // built by appending: GCC 12 warns falsely on "x" + to_string()
  id += std::to_string(file);
  id += 'p';
  id += std::to_string(page);
  std::string text = "<h1>-Page:" + id + ",Page " + id + " of the demo site</h1>\r\n";
  text += "%=chPageHeader=%\r\n<h2>%=PageTitle=%</h2>\r\n<table>\r\n";
  for (int row = 0; row < 30; ++row) {
    text += "<tr><td>%=LITERAL|Item" + std::to_string(row) +
            "=%</td><td>Some text of the cell in row " + std::to_string(row) +
            "</td><td><a href=\"%=JUMP|" + id + "=%\">more</a></td></tr>\r\n";
  }
  text += "</table>\r\n%=chPageFooter=%\r\n\r\n<hr><!-- **** -->\r\n";
  text += "<h1>-Chunk:ch" + id + "</h1>\r\n<p>Side note of " + id + "</p>\r\n";
  return text;
}

std::string FileText(int file) {
  std::string text = "<html><body>\r\n";
  for (int page = 0; page < 10; ++page) text += PageText(file, page);
  text += "<h1>-Macros</h1>\r\n// macros of this file\r\n";
  for (int macro = 0; macro < 20; ++macro) {
    text += 'm';
    text += std::to_string(file);
    text += 'x';
    text += std::to_string(macro);
    text += "=%=LITERAL|Value" + std::to_string(macro) + "=%\r\n";
  }
  return text + "</body></html>\r\n";
}

// The generated site in a private directory, removed at exit.
struct Site {
  Site() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tralvo-bench-chunks-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    ::setenv("TRALVO_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("TRALVO_WINDIR", root.c_str(), 1);
    ::setenv("TRALVO_LOG_DIR", root.c_str(), 1);
    for (int file = 0; file < 20; ++file) {
      const std::string path = root + "/file" + std::to_string(file) + ".htm";
      const std::string text = FileText(file);
      std::ofstream(path, std::ios::binary) << text;
      files.push_back(path);
      bytes += text.size();
    }
    config = root + "/app.ini";
    std::ofstream(config) << "[TWebApp.Defaults]\r\nHomePage=f0p0\r\n";
  }
  ~Site() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  std::string config;
  std::vector<std::string> files;
  size_t bytes = 0;
};

const Site& TheSite() {
  static const Site site;
  return site;
}

// The application's lists, emptied before every pass as the load does.
struct AppLists {
  ComponentPtr<TComponent> module = MakeComponent<TComponent>();
  TComponent& app = module->Create<TComponent>("WebApp");
  TWebIniFileLink& link = module->Create<TWebIniFileLink>("WebIni");
  TWebErrorsList errors{&app, "Errors"};
  TWebAppMacrosList macros{&app, "Macros"};
  TWebAppPagesList pages{&app, "Pages"};
  TWebAppChunkList chunks{&app, "Chunks"};
  TWebAppDefaultsList defaults{&app, "Defaults"};

  void Clear() {
    errors.Clear();
    macros.Clear();
    pages.Clear();
    chunks.Clear();
  }
  void Read(const std::string& path, const std::string& fileId, const std::string& options) {
    ReadChunkFile(TChunkFileInput{.application = &app,
                                  .webIni = &link,
                                  .path = path,
                                  .fileId = fileId,
                                  .options = options,
                                  .errors = errors,
                                  .macros = macros,
                                  .pages = pages,
                                  .chunks = chunks,
                                  .defaults = defaults});
  }
};

void ReadAllFiles(benchmark::State& state, const std::string& options) {
  const Site& site = TheSite();
  AppLists lists;
  lists.link.SetIniFileName(site.config);
  for (auto _ : state) {
    lists.Clear();
    lists.link.Open();  // the load keeps the configuration open across its files
    lists.link.SetLeaveOpen(true);
    for (size_t i = 0; i < site.files.size(); ++i)
      lists.Read(site.files[i], "FILE" + std::to_string(i), options);
    lists.link.Close();
    benchmark::DoNotOptimize(lists.chunks.Count());
  }
  if (lists.pages.Count() != 200 || lists.chunks.Count() != 400 || !lists.errors.Empty())
    state.SkipWithError("unexpected result of the read");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * site.bytes));
  state.counters["pages"] = lists.pages.Count();
}

void ReadSite(benchmark::State& state) {
  ReadAllFiles(state, "");
}
// The same with the start-up status display suppressed: the reader alone,
// without the progress texts (and their info log lines) of every piece.
void ReadSiteWithoutProgress(benchmark::State& state) {
  HideSplash();
  ReadAllFiles(state, "");
  AllowStatusMessages();
}
void ReadSiteWithSequence(benchmark::State& state) {
  ReadAllFiles(state, "SEQUENCE.ON");
}

void ReadLargeFile(benchmark::State& state) {
  const Site& site = TheSite();
  const std::string path = site.root + "/large" + std::to_string(state.range(0)) + ".htm";
  std::string text;
  for (int file = 0; file < state.range(0); ++file) text += FileText(file);
  std::ofstream(path, std::ios::binary) << text;
  AppLists lists;
  for (auto _ : state) {
    lists.Clear();
    lists.Read(path, "LARGE", "");
    benchmark::DoNotOptimize(lists.chunks.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(ReadSite)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSiteWithoutProgress)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadSiteWithSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadLargeFile)->Arg(20)->Arg(80)->Arg(320)->Unit(benchmark::kMillisecond);
