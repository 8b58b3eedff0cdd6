// Templates of any bytes through the whole expansion engine of an
// application object: macros that refer to themselves, chunks, literals,
// controlled tags, foreign tags, conditions and ExpandString. Each run must
// end without a fault, with every depth counter back at zero, every
// tokenizer back in its store and the output bounded by the input. The
// first byte picks the engine's switches. Each text is sent three times, so
// that the pages after the first run from what the engine kept.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

#include "base/IniLink.h"
#include "base/TDataModule.h"
#include "core/webpage.h"
#include "hubinfo/HubFile.h"
#include "hubinfo/WebInfoU.h"
#include "platform/Registry.h"
#include "platform/TApplication.h"
#include "production/WebSend.h"
#include "production/ZnParserPool.h"
#include "server/TWebOutputStream.h"
#include "server/webserv.h"
#include "sessions/webvars.h"

namespace {

using namespace tralvo;

void Check(bool ok) {
  if (!ok) std::abort();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A private installation and a loaded application, made once.
struct Installation {
  Installation() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tralvo-fuzz-engine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/runtime");
    std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all);
    ::setenv("TRALVO_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    ::setenv("TRALVO_WINDIR", root.c_str(), 1);
    ::setenv("TRALVO_REGISTRY", (root + "/registry.ini").c_str(), 1);
    ::setenv("TMPDIR", root.c_str(), 1);
    std::filesystem::create_directories(root + "/sessions");
    WriteFile(root + "/hub/hub.ini", "[TRALVO]\r\nSessionsDir=" + root +
                                         "/sessions/\r\nRunner=tralvo-runner\r\n[WebSetups]\r\n"
                                         "Ostrel0417=" +
                                         root + "/app,app.ini,,TWebApp\r\n");
    WriteFile(root + "/app/site.htm",
              "<h1>-Chunk:chSelf</h1>\r\nme %=chSelf=%\r\n"
              "<h1>-Chunk:chRow</h1>\r\n<td>%=Name=%</td>%=<INPUT TYPE=checkbox NAME=agree>\r\n");
    WriteFile(root + "/app/raw.htm", "raw %=Name=% text\r\n");
    WriteFile(root + "/app/app.ini",
              "[TWebApp.Defaults]\r\nHomePage=HOME\r\nChunkDir=" + root +
                  "/app/\r\n[TWebApp.Pages]\r\nHOME=,,,Home\r\n[TWebApp.Files]\r\nSITE=site.htm\r\n"
                  "[TWebApp.Macros]\r\nloop=%=loop=%\r\ntwice=%=twice=%%=twice=%\r\nping=%=pong=%"
                  "\r\npong=%=ping=%\r\n"
                  "Hi=<b>%=Name=%</b>|$=3\r\nind=%=Name^=%\r\n"
                  "plain=<i>plain</i>\r\npriced=p|$=4\r\nnested=[%=plain=%%=fixed=%]\r\n"
                  "deep=(%=nested=%%=chRow=%)\r\ncmt=//line\r\nchMac=%=chPlain=%\r\n"
                  "Here=%=CgiApp=%\r\nCount=[%=PageCount=%|%=ExpireMode=%]\r\n"
                  "[TWebApp.Events]\r\nOnBuy=buy\r\n");
    RegistryWriteString(kTralvoRegistryKey, kHubIniValue, root + "/hub/hub.ini");
    TApplication::Instance().BindMainThread();
    RegisterPageClasses();
    RegisterSessionClasses();
    module = MakeComponent<TDataModule>();
    module->SetName("dmTralvoCore");
    module->Create<TWebInfo>("WebInfo");
    module->Create<TWebIniFileLink>("WebIni");
    server = &module->Create<TWebServer>("WebServer");
    output = &module->Create<TWebAppOutput>("WebAppOutput");
    app = &module->Create<TWebOutputApp>("WebApp");
    app->SetTheAppID("Ostrel0417");
    Check(app->Update());
    server->Update();
    output->SetOutputFile(root + "/out.htm");
    app->Chunks()->SetValue("chRaw", "raw.htm,4,20");
    app->OnOtherTag.Bind([](TComponent*, const std::string& value, bool& send, TOtherTag) {
      send = value.size() % 2 == 0;
    });
    app->SetSession(7);
    // Values and chunks that stay the same from run to run, so that what
    // the engine keeps between pages is used.
    app->GetWebSession()->Literals()->SetValue("fixed", "FIX");
    app->GetWebSession()->Literals()->SetValue("fixm", "<%=plain=%>");
    app->SetChunkText("chPlain", "plain chunk");
    app->SetChunkText("chNest", "{%=chPlain=%|%=fixed=%|%=CHUNKID=%|%=nested=%}");
  }
  ~Installation() {
    module.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  std::string root;
  ComponentPtr<TDataModule> module;
  TWebServer* server = nullptr;
  TWebAppOutput* output = nullptr;
  TWebOutputApp* app = nullptr;
};

Installation& TheInstallation() {
  static Installation installation;
  return installation;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Installation& installation = TheInstallation();
  TWebOutputApp& app = *installation.app;
  const uint8_t switches = size > 0 ? data[0] : 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                              size > 0 ? size - 1 : 0);
  app.SetKwComments((switches & 1) != 0);
  app.SetMacroErrorShow((switches & 2) != 0);
  app.SetBufferStatic((switches & 4) != 0);
  app.SetHtmlUnchanged((switches & 8) != 0);
  app.SetOtherTags((switches & 16) != 0 ? TOtherTags{TOtherTag::otColdFusion, TOtherTag::otVermeer}
                                        : TOtherTags{});
  app.SetExpireMode(static_cast<TExpireMode>((switches >> 5) & 3));
  if ((switches & 4) == 0) app.FlushChunkBuffers();

  TKwSession* session = app.GetWebSession();
  Check(session != nullptr);
  // The text also becomes the literals a template may reach.
  session->Literals()->SetValue("Name", text.substr(0, 64));
  session->Literals()->SetValue("color", text.substr(0, text.find('\n')));
  session->Checked()->SetValue("agree", (switches & 128) != 0 ? "Yes" : "No");

  // Three pages: the later ones run from what the engine kept of the first.
  // Before the last, another literal changes, as a request's fields do.
  for (int page = 0; page < 3; ++page) {
    if (page == 2) session->Literals()->SetValue("Visit", std::to_string(text.size()));
    installation.output->Open();
    app.SendText(text);
  }
  // A component call may have closed the response (a whole response went out).
  const TWebOutputStream* buffer = installation.output->Buffer();
  const size_t written = buffer != nullptr ? buffer->Size() : 0;
  // Error notes quote their token; anything far beyond that is a runaway.
  Check(written <= 64 * text.size() + 65536);
  Check(app.MacroDepth() == 0);
  Check(app.IndirectionDepth() == 0);
  Check(TznParserPool::Instance().LiveCount() == 0);

  const std::string expanded = app.ExpandString(text.substr(0, 4096));
  Check(expanded.size() <= 64 * 4096 + 65536);
  (void)app.PermitSection(text.substr(0, text.find_first_of("\r\n")));
  Check(app.MacroDepth() == 0);
  Check(TznParserPool::Instance().LiveCount() == 0);
  return 0;
}
