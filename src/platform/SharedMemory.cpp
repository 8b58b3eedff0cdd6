/*
 * Maps named POSIX shared memory blocks into the process. OpenOrCreate and Remove both derive the
 * system-wide name through SystemNameFor, so they agree on the block as long as the runtime
 * directory is the same. OpenOrCreate creates or opens a descriptor, checks the owner, grows the
 * block if needed and maps it; a failing step ends in Fail, which adds the errno text to the
 * exception.
 */
#include "platform/SharedMemory.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Directories.h"

namespace tralvo {
namespace {

// POSIX allows one leading "/" and no other; NAME_MAX bounds the rest.
constexpr size_t kLongestName = 200;

// Fills from the right and always gives 16 digits, a width the shortening in SystemNameFor counts
// on.
std::string Hex64(uint64_t value) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) hex[static_cast<size_t>(i)] = kHex[value & 0xF];
  return hex;
}

uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error("shared memory \"" + name + "\": " + what + ": " + std::strerror(errno));
}

}  // namespace

std::string SharedMemory::SystemNameFor(std::string_view name) {
  std::string escaped;
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : name) {
    // Escaping '%' itself keeps names distinct: "a/b" becomes "a%2Fb", while a literal "a%2Fb"
    // becomes "a%252Fb".
    if (c < 0x20 || c >= 0x7F || c == '/' || c == '%') {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    } else {
      escaped += static_cast<char>(c);
    }
  }
  std::string systemName = "/tralvo-" + Hex64(Fnv1a(RuntimeDirectory())) + "-" + escaped;
  // Keeps 183 characters and adds "~" and 16 digits, exactly 200. The hash covers the whole name,
  // so long names that begin alike still differ.
  if (systemName.size() > kLongestName)
    systemName = systemName.substr(0, kLongestName - 17) + "~" + Hex64(Fnv1a(name));
  return systemName;
}

std::unique_ptr<SharedMemory> SharedMemory::OpenOrCreate(const std::string& name, size_t size,
                                                         bool* created) {
  if (size == 0) throw std::runtime_error("shared memory \"" + name + "\": size 0");
  const std::string systemName = SystemNameFor(name);
  bool madeHere = true;
  // O_EXCL lets just one of several racing processes create the block; the others get EEXIST and
  // open it below.
  int fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST) {
    madeHere = false;
    fd = ::shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0600);
  }
  if (fd < 0) Fail(name, "cannot open " + systemName);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    Fail(name, "cannot read its size");
  }
  if (info.st_uid != ::geteuid()) {
    ::close(fd);
    // fstat succeeded, so errno must be set by hand for Fail to report a fitting reason.
    errno = EPERM;
    Fail(name, systemName + " belongs to another user");
  }
  // A larger block keeps its size: shrinking it would take pages away from processes that have
  // them mapped.
  if (static_cast<size_t>(info.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    Fail(name, "cannot size it to " + std::to_string(size) + " bytes");
  }
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);  // the mapping keeps the block
  if (data == MAP_FAILED) Fail(name, "cannot map it");
  if (created != nullptr) *created = madeHere;
  return std::unique_ptr<SharedMemory>(new SharedMemory(systemName, data, size));
}

SharedMemory::~SharedMemory() {
  ::munmap(data_, size_);
}

bool SharedMemory::Remove(const std::string& name) {
  // Only the name goes; existing mappings stay usable, and the next OpenOrCreate makes a separate
  // block.
  return ::shm_unlink(SystemNameFor(name).c_str()) == 0;
}

}  // namespace tralvo
