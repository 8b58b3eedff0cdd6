// Request descriptions of any bytes through the whole request reader: the
// text is read, the posted values sorted, and every typed value answered,
// without a fault. Also checks that the macro adjustment is stable and that
// no secret value survives into the composed input text.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "base/TComponent.h"
#include "server/RequestDescription.h"
#include "server/webserv.h"

namespace {

// The corpus names files in this directory; it is the run's temporary
// directory, so "Form External" may read them.
constexpr const char* kScratch = "/tmp/tralvo-fuzz-request";

void PrepareScratch() {
  ::mkdir(kScratch, 0700);
  ::setenv("TMPDIR", kScratch, 1);
  std::ofstream(std::string(kScratch) + "/ext1.tmp") << "short value";
  std::ofstream(std::string(kScratch) + "/ext2.tmp") << "line one\r\nline two\r\n";
}

void CheckNoSecretShown(const std::string& composed) {
  size_t start = 0;
  while (start < composed.size()) {
    size_t end = composed.find_first_of("\r\n", start);
    if (end == std::string::npos) end = composed.size();
    const std::string_view line(composed.data() + start, end - start);
    const size_t delimiter = line.find_first_of("=:");
    if (delimiter != std::string_view::npos && delimiter + 1 < line.size() &&
        tralvo::IsSecretKey(line.substr(0, delimiter)) &&
        line.substr(delimiter + 1) != tralvo::kSecretMask)
      std::abort();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool prepared = (PrepareScratch(), true);
  (void)prepared;
  static tralvo::ComponentPtr<tralvo::TComponent> module =
      tralvo::MakeComponent<tralvo::TComponent>();
  static tralvo::TWebServer& server = module->Create<tralvo::TWebServer>("WebServer");

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string adjusted = tralvo::AdjustForMacros(text);
  if (tralvo::AdjustForMacros(adjusted) != adjusted) std::abort();

  server.SetDetectTextAreas(size % 2 == 1);
  server.ReadRequestText(text);
  server.Execute();
  for (int i = -1; i <= tralvo::kCgiKeyCount; ++i) (void)server.GetCgiValue(i);
  for (int i = -1; i <= tralvo::kSystemKeyCount; ++i) (void)server.GetSystemValue(i);
  (void)server.CGIContentLength();
  (void)server.SystemGMToffset();
  (void)server.CgiAddress();
  (void)server.KeepAlive();
  (void)server.Time();
  (void)server.WebTime();
  for (const tralvo::PropertyInfo& property : server.ClassType().Properties())
    if (property.kind != tralvo::PropertyKind::Object && property.read)
      (void)tralvo::ValueText(property, property.read(server));
  CheckNoSecretShown(server.ComposeInputText());
  return 0;
}
