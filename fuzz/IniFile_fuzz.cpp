// INI text of any bytes: every read answers, and a write followed by a
// reload reads back what was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/IniFile.h"

namespace {

// One scratch file for the whole run, removed at exit.
struct ScratchFile {
  ScratchFile() {
    char pattern[] = "/tmp/tralvo-fuzz-ini-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    path = pattern;
  }
  ~ScratchFile() { std::remove(path.c_str()); }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  tralvo::IniFile ini(path);
  for (const std::string& section : ini.ReadSectionNames()) {
    for (const std::string& line : ini.ReadSection(section)) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) (void)ini.ReadString(section, line.substr(0, equals));
    }
  }
  if (ini.WriteString("Fuzz Section", "Key", "value 1")) {
    tralvo::IniFile again(path);
    const auto value = again.ReadString("fuzz section", "KEY");
    if (!value || *value != "value 1") std::abort();
  }
  return 0;
}
