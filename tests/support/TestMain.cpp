// The main of every test program: runs the tests inside a sandbox that
// every directory setting points into, so nothing a test forgets (a status
// text applied after its temporary tree is gone, a log line of a worker)
// reaches the user's directories or the build tree. Each TempTree narrows
// the settings further and restores the sandbox's afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "shell/StatusDisplay.h"

namespace {

std::string MakeSandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tralvo-tests-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  const std::filesystem::path root = pattern;
  for (const char* dir : {"windows", "runtime", "tmp", "drive-c", "logs"})
    std::filesystem::create_directories(root / dir);
  std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  ::setenv("TRALVO_WINDIR", (root / "windows").c_str(), 1);
  ::setenv("TRALVO_REGISTRY", (root / "windows/registry.ini").c_str(), 1);
  ::setenv("TRALVO_RUNTIME_DIR", (root / "runtime").c_str(), 1);
  ::setenv("TRALVO_DRIVE_C", (root / "drive-c").c_str(), 1);
  ::setenv("TRALVO_LOG_DIR", (root / "logs").c_str(), 1);
  ::setenv("TRALVO_TRACE", (root / "logs/trace.txt").c_str(), 1);
  ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string sandbox = MakeSandbox();
  if (sandbox.empty()) {
    std::fprintf(stderr, "cannot create the test sandbox\n");
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  // The status display's worker may still hold texts; stop it before the
  // sandbox goes, or its log lines would create the directory again.
  tralvo::StopStatusDisplay();
  std::error_code ignored;
  std::filesystem::remove_all(sandbox, ignored);
  return result;
}
