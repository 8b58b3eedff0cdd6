// The whole configuration load of an application object: a configuration
// file with 200 page lines and 20 file lines, and 20 generated chunk files
// of 10 pages each (with a chunk per page and a macro section per file),
// read, checked and sorted as at start-up or on the hub's REFRESH. Every
// directory setting points into a private temporary tree, removed at exit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "base/TDataModule.h"
#include "base/webinifl.h"
#include "core/WebBase.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"

namespace {

using namespace tralvo;

// Times UnUpdate followed by Update on one TWebBasicApp, against a site generated on disk.
// Configuration and chunk files both take their ids from PageId, so they name the same pages. The
// files form a chain: a registry value names the hub file, its setups line names the application's
// directory and app.ini, and app.ini names the chunk directory. Installation writes them and
// redirects the environment, so the benchmark builds it before it touches TApplication or creates
// a component.
constexpr int kFiles = 20;
constexpr int kPagesPerFile = 10;

// File 3, page 7 gives "f3p7"; the ids run from f0p0 to f19p9 without repeats.
std::string PageId(int file, int page) {
  std::string id = "f";
  id += std::to_string(file);
  id += 'p';
  id += std::to_string(page);
  return id;
}

// Each page is followed by its own chunk: page f0p0 by chf0p0. At 30 rows a page, one file's
// tables hold 300 LITERAL macros.
std::string ChunkFileText(int file) {
  std::string text = "<html><body>\r\n";
  for (int page = 0; page < kPagesPerFile; ++page) {
    const std::string id = PageId(file, page);
    text += "<h1>-Page:" + id + ",Page " + id + "</h1>\r\n%=chPageHeader=%\r\n<table>\r\n";
    for (int row = 0; row < 30; ++row)
      text += "<tr><td>%=LITERAL|Item" + std::to_string(row) + "=%</td><td>row " +
              std::to_string(row) + "</td></tr>\r\n";
    text += "</table>\r\n%=chPageFooter=%\r\n\r\n<hr><!-- **** -->\r\n";
    text += "<h1>-Chunk:ch" + id + "</h1>\r\n<p>Side note of " + id + "</p>\r\n";
  }
  text += "<h1>-Macros</h1>\r\n";
  // The "x" keeps names distinct across files: without it, file 1 macro 11 and file 11 macro 1
  // would both be m111.
  for (int macro = 0; macro < 20; ++macro)
    text += "m" + std::to_string(file) + "x" + std::to_string(macro) + "=%=LITERAL|V=%\r\n";
  return text + "</body></html>\r\n";
}

std::string ConfigText() {
  std::string text = "[TWebApp.Defaults]\r\nHomePage=F0P0\r\nChunkDir=chunks\r\n";
  text += "[TWebApp.Pages]\r\n";
  // The first line reads "f0p0=,f0p0.htm,HTML,Page of file 0", its first field left empty.
  for (int file = 0; file < kFiles; ++file)
    for (int page = 0; page < kPagesPerFile; ++page)
      text += PageId(file, page) + "=," + PageId(file, page) + ".htm,HTML,Page of file " +
              std::to_string(file) + "\r\n";
  text += "[TWebApp.Files]\r\n";
  // These names, and ChunkDir above, must match the paths Installation writes the chunk files to.
  for (int file = 0; file < kFiles; ++file)
    text += "file" + std::to_string(file) + "=file" + std::to_string(file) + ".htm\r\n";
  text += "[TWebApp.Macros]\r\nmcTitle=Bench\r\n";
  return text;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The installation: hub file, setups line, configuration and chunk files.
struct Installation {
  Installation() {
    // Needs a writable string, because mkdtemp replaces the six X's in place. The path is taken
    // before TMPDIR changes below, so the tree itself lies in the usual temporary directory.
    std::string pattern = (std::filesystem::temp_directory_path() / "tralvo-bench-app-XXXXXX");
    root = mkdtemp(pattern.data());
    for (const char* name : {"TRALVO_WINDIR", "TRALVO_RUNTIME_DIR", "TMPDIR", "TRALVO_LOG_DIR"})
      setenv(name, (root / "env").c_str(), 1);
    setenv("TRALVO_DRIVE_C", (root / "env").c_str(), 1);
    setenv("TRALVO_REGISTRY", (root / "env" / "registry.ini").c_str(), 1);
    std::filesystem::create_directories(root / "env");
    std::filesystem::create_directories(root / "sessions");
    const std::filesystem::path app = root / "app";
    // The key Ostrel0417 must equal the ID given to SetTheAppID, and app.ini the name of the file
    // written below.
    WriteFile(root / "hub" / "hub.ini", "[TRALVO]\r\nSessionsDir=" + (root / "sessions").string() +
                                            "/\r\n[WebSetups]\r\nOstrel0417=" + app.string() +
                                            ",app.ini,,TWebApp\r\n");
    // Comes after TRALVO_REGISTRY is set, so that the value goes to the private registry file.
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, (root / "hub" / "hub.ini").string());
    WriteFile(app / "app.ini", ConfigText());
    for (int file = 0; file < kFiles; ++file)
      WriteFile(app / "chunks" / ("file" + std::to_string(file) + ".htm"), ChunkFileText(file));
  }
  ~Installation() {
    // The error_code overload reports a failed removal without throwing, which would end the
    // program in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::filesystem::path root;
};

// Built on the first call and kept until exit: the library may run a benchmark function several
// times to settle its iteration count, and the files are written just once.
Installation& TheInstallation() {
  static Installation installation;
  return installation;
}

void BM_ConfigurationLoad200Pages20Files(benchmark::State& state) {
  TheInstallation();
  TApplication::Instance().BindMainThread();
  ComponentPtr<TDataModule> module = MakeComponent<TDataModule>();
  module->Create<TWebInfo>("WebInfo");
  module->Create<TWebIniFileLink>("WebIni");
  TWebBasicApp& app = module->Create<TWebBasicApp>("WebApp");
  app.SetTheAppID("Ostrel0417");
  for (auto _ : state) {
    // Drops the state of the previous pass, so that Update has the load to do again; both calls
    // are inside the measured time.
    app.UnUpdate();
    if (!app.Update()) state.SkipWithError("the load failed");
    benchmark::DoNotOptimize(app.Pages()->Count());
  }
  // Read after the loop, so the counters describe the last pass; the error count shows problems
  // the load recorded even when Update returned true.
  state.counters["pages"] = app.Pages()->Count();
  state.counters["chunks"] = app.Chunks()->Count();
  state.counters["errors"] = app.Errors()->Count();
  // Let the status display's queue drain before the next run.
  TApplication::Instance().ProcessMessages();
}
BENCHMARK(BM_ConfigurationLoad200Pages20Files)->Unit(benchmark::kMillisecond);

}  // namespace
