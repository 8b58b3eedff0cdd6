// Chunk files of any bytes through the chunk file reader: the read ends
// without a fault, every piece it made has a text buffer, no buffer line
// holds a line feed, and every macro line has its "=". The first byte picks
// the options, so the navigation defaults are written too.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/TComponent.h"
#include "base/webinifl.h"
#include "core/webread.h"

namespace {

// A private directory for the chunk file, the configuration file and the
// lock files, removed at exit.
struct Scratch {
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tralvo-fuzz-chunks-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    ::setenv("TRALVO_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("TRALVO_WINDIR", root.c_str(), 1);
    chunkFile = root + "/pages.htm";
    configFile = root + "/app.ini";
    std::ofstream(configFile) << "[Other]\r\nkeep=1\r\n";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  std::string chunkFile;
  std::string configFile;
};

const char* const kOptions[] = {
    "",
    "ASPAGE",
    "SEQUENCE.ON",
    "SEQUENCE.ON,ANIMATE.ON,FINAL.end,Color=red",
    "RESET,SEQUENCE.AUTO,Size=",
    "ANIMATE.ON,",
    ",,FINAL.",
    "ASCHUNK",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tralvo;
  static const Scratch scratch;
  static ComponentPtr<TComponent> module = MakeComponent<TComponent>();
  static TComponent& app = module->Create<TComponent>("WebApp");
  static TWebIniFileLink& link = []() -> TWebIniFileLink& {
    auto& created = module->Create<TWebIniFileLink>("WebIni");
    created.SetIniFileName(scratch.configFile);
    return created;
  }();

  const uint8_t pick = size > 0 ? data[0] : 0;
  {
    std::ofstream out(scratch.chunkFile, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  TWebErrorsList errors(&app, "Errors");
  TWebAppMacrosList macros(&app, "Macros");
  TWebAppPagesList pages(&app, "Pages");
  TWebAppChunkList chunks(&app, "Chunks");
  TWebAppDefaultsList defaults(&app, "Defaults");
  if (pick & 0x08) defaults.Add("MacroEndBuffer=");
  if (pick & 0x10) defaults.Add("MacroEndMarker=>");
  if (pick & 0x20) macros.Add("Known=1");
  ReadChunkFile(TChunkFileInput{.application = &app,
                                .webIni = &link,
                                .path = scratch.chunkFile,
                                .fileId = "PAGES",
                                .options = kOptions[pick % std::size(kOptions)],
                                .quiet = (pick & 0x40) != 0,
                                .errors = errors,
                                .macros = macros,
                                .pages = pages,
                                .chunks = chunks,
                                .defaults = defaults});

  for (int i = 0; i < chunks.Count(); ++i) {
    const TWebList* buffer = chunks.Buffer(i);
    if (buffer == nullptr) std::abort();
    for (int j = 0; j < buffer->Count(); ++j)
      if ((*buffer)[j].find('\n') != std::string::npos) std::abort();
  }
  for (int i = 0; i < macros.Count(); ++i)
    if (macros[i].find('=') == std::string::npos) std::abort();
  for (int i = 0; i < pages.Count(); ++i)
    if (pages[i].find('=') == std::string::npos) std::abort();
  return 0;
}
