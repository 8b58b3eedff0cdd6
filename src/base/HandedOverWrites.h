// Writes of files that the serving thread hands to another thread (the
// response sender, while it runs), so that it goes on with its request
// while the file is written. Everything else of this process that touches
// such a file waits first until the writes of it handed over so far are
// done (AwaitWritesOf), so this process never sees the file older than it
// left it.
//
// A write is pending for its path from its construction until it has run
// (or was dropped). Any thread.
#pragma once

#include <memory>
#include <string>

namespace tralvo {

class HandedOverWrite {
 public:
  explicit HandedOverWrite(std::string path);
  virtual ~HandedOverWrite();
  HandedOverWrite(const HandedOverWrite&) = delete;
  HandedOverWrite& operator=(const HandedOverWrite&) = delete;

  const std::string& Path() const { return path_; }
  // Writes, then ends the pending state of the path. Once.
  void Run() noexcept;

 protected:
  virtual void Write() noexcept = 0;

 private:
  void Done() noexcept;

  std::string path_;
  bool done_ = false;
};

// The taker of handed-over writes; it must run each, in the order given.
using WriteHandOver = void (*)(std::unique_ptr<HandedOverWrite> write);
// nullptr: nobody takes writes over, they run at once.
void SetWriteHandOver(WriteHandOver handOver);
bool WritesAreHandedOver();
// Hands the write over, or runs it now when nobody takes writes.
void HandOverWrite(std::unique_ptr<HandedOverWrite> write);

// Returns once no write of path is pending.
void AwaitWritesOf(const std::string& path);
// Returns once no write is pending.
void AwaitAllWrites();

}  // namespace tralvo
