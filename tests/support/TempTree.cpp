/*
 * Builds a fresh directory tree and steers the process into it through environment variables.
 * Changes go through setEnv and unsetEnv, which first let remember() put the old value in saved_;
 * the destructor replays that map. Teardown order matters: shared memory blocks go first, while
 * the runtime directory setting still yields this tree's names, then the environment, then the
 * files.
 */
#include "support/TempTree.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/mman.h>

#include "platform/SharedMemory.h"

namespace fs = std::filesystem;

namespace tralvo::test {
namespace {

// Shared memory blocks live outside the tree, under names made from its
// runtime directory; the processes of a test leave them behind.
void RemoveSharedMemoryBlocks() {
  std::string prefix;
  try {
    // An empty name leaves just the part that the blocks share; substr(1) drops the leading slash,
    // which directory entries lack and shm_unlink gets back below.
    prefix = SharedMemory::SystemNameFor("").substr(1);
  } catch (const std::exception&) {
    return;  // a test spoilt the runtime directory on purpose
  }
  std::error_code failed;
  for (const fs::directory_entry& entry : fs::directory_iterator("/dev/shm", failed)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) ::shm_unlink(("/" + name).c_str());
  }
}

}  // namespace

TempTree::TempTree() {
  // Reads TMPDIR before it is redirected below, so a nested tree lands in the outer one's tmp.
  // mkdtemp replaces the X's in place.
  std::string pattern = (fs::temp_directory_path() / "tralvo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  for (const char* dir : {"windows", "runtime", "tmp", "drive-c", "logs"})
    fs::create_directories(path(dir));
  // As the platform demands of a runtime directory: the account's alone.
  fs::permissions(path("runtime"), fs::perms::owner_all, fs::perm_options::replace);
  setEnv("TRALVO_WINDIR", path("windows"));
  setEnv("TRALVO_REGISTRY", path("windows/registry.ini"));
  setEnv("TRALVO_RUNTIME_DIR", path("runtime"));
  setEnv("TMPDIR", path("tmp"));
  setEnv("TRALVO_DRIVE_C", path("drive-c"));
  setEnv("TRALVO_LOG_DIR", path("logs"));
  setEnv("TRALVO_TRACE", path("logs/trace.txt"));
}

TempTree::~TempTree() {
  RemoveSharedMemoryBlocks();
  for (const auto& [name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string TempTree::path(const std::string& relative) const {
  return root_ + "/" + relative;
}

std::string TempTree::write(const std::string& relative, const std::string& content) const {
  const fs::path full = path(relative);
  fs::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full.string();
}

std::string TempTree::read(const std::string& fullPath) {
  std::ifstream in(fullPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void TempTree::remember(const std::string& name) {
  // Only the first change counts: after A is set to 1 and then 2, saved_ must still hold the value
  // from before 1.
  if (saved_.count(name)) return;
  const char* old = std::getenv(name.c_str());
  // Copied, because a later setenv may invalidate getenv's pointer; nullopt marks a variable that
  // was unset.
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void TempTree::setEnv(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void TempTree::unsetEnv(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

}  // namespace tralvo::test
