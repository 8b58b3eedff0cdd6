// Named shared memory: a block of bytes that every process of the
// installation sees under the same name. POSIX shm_open, with the name
// prefixed by an id of the runtime directory, so that two installations
// (or two test trees) never share a block. Mode 0600.
//
// Data() may be used from any thread; keeping readers and writers apart is
// the caller's business (a named mutex).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tralvo {

class SharedMemory {
 public:
  // Opens the block of that name, or creates it zero-filled with `size`
  // bytes. *created (when given) tells which. An existing block smaller than
  // `size` is grown to it (new bytes read as zero). Throws std::runtime_error
  // naming the block and the reason on failure.
  static std::unique_ptr<SharedMemory> OpenOrCreate(const std::string& name, size_t size,
                                                    bool* created);
  // Unmaps the block; it stays for the other processes (and the next open).
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  void* Data() { return data_; }
  size_t Size() const { return size_; }
  // The system-wide name the block was opened under.
  const std::string& SystemName() const { return systemName_; }

  // The system-wide name for `name` under the current runtime directory:
  // "/tralvo-<runtime id>-<escaped name>".
  static std::string SystemNameFor(std::string_view name);
  // Removes the block of that name (tests, uninstall). True when it existed.
  static bool Remove(const std::string& name);

 private:
  SharedMemory(std::string systemName, void* data, size_t size)
      : systemName_(std::move(systemName)), data_(data), size_(size) {}

  std::string systemName_;
  void* data_;
  size_t size_;
};

}  // namespace tralvo
