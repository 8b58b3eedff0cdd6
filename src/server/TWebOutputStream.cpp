/*
 * Collects a response in one string and delivers it at most once. ForTarget chooses the route from
 * the target's name and, for a file, reserves its place at once, so an impossible target is
 * refused before any text is written. Finish then either hands the text to ResponseSender or
 * writes, closes and renames the reserved file before it sends the notice. A reserved file that
 * was never delivered goes with the buffer.
 */
#include "server/TWebOutputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "hublink/ResponseSender.h"
#include "platform/Paths.h"

namespace tralvo {
namespace {

// Compares whole segments: "a/../b" is refused, "a/..b" is not.
bool HasParentSegment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// One write may take only part of the text, so the loop goes on from what is done. After a failure
// errno still holds the reason, which the caller reads.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool HasMailslotPart(std::string_view name) {
  return FindText(name, "\\mailslot\\") != std::string_view::npos;
}

// Every response asks, for its target and its notify name: no lower-case copy.
bool IsMailslotTarget(std::string_view name) {
  return name.empty() || HasMailslotPart(name);
}

std::unique_ptr<TWebOutputStream> TWebOutputStream::ForTarget(std::string target,
                                                              std::string* error) {
  std::unique_ptr<TWebOutputStream> stream(new TWebOutputStream());
  stream->hasTarget_ = true;
  stream->toMailslot_ = IsMailslotTarget(target);
  stream->target_ = std::move(target);
  if (stream->toMailslot_) return stream;

  // The checks below use the native form, in which "/" separates the segments.
  const std::string native = NativePath(stream->target_);
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = "Could not create " + stream->target_ + ": " + why;
    return nullptr;
  };
  if (HasParentSegment(native)) return fail("the name leaves its directory");
  if (DirectoryExists(native)) return fail("it is a directory");
  const std::string directory = ExtractFilePath(native);
  if (!directory.empty() && !DirectoryExists(directory) && !ForceDirectories(directory))
    return fail(LastErrorText());

  // The reserved file lies beside the target, so the final rename stays on
  // one file system and is atomic.
  std::string pattern = directory + "." + ExtractFileName(native) + ".XXXXXX";
  // mkostemp writes the final name over the X characters, so it needs a writable array with a
  // closing zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  ::fchmod(fd, 0644);  // the runner may run under another account of the group
  // Set only once the file exists, so a buffer that fails earlier leaves the destructor nothing to
  // close or delete.
  stream->nativeTarget_ = native;
  stream->reservedFile_ = name.data();
  stream->fd_ = fd;
  return stream;
}

TWebOutputStream::~TWebOutputStream() {
  if (fd_ >= 0) ::close(fd_);
  if (!reservedFile_.empty()) ::unlink(reservedFile_.c_str());
}

// With a capacity of 4096 and 5000 needed, half again gives 6144, which is rounded up to 8192.
void TWebOutputStream::Reserve(size_t needed) {
  if (needed <= text_.capacity()) return;
  // Whole steps, and at least half again, so long pages are not copied
  // over and over.
  size_t capacity = std::max(needed, text_.capacity() + text_.capacity() / 2);
  capacity = (capacity + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
  text_.reserve(capacity);
}

// The minimum keeps the first resize within the capacity, so nothing is moved; it fills the room
// with zeros and the second one cuts the text back.
void TWebOutputStream::ClaimRoom(size_t bytes) {
  const size_t size = text_.size();
  text_.resize(size + std::min(bytes, text_.capacity() - size));
  text_.resize(size);
}

// The text must not be a view of this buffer, since growing may move the characters it points to.
void TWebOutputStream::WriteGrowing(std::string_view text) {
  Reserve(text_.size() + text.size());
  text_.append(text);
}

// A position past the end appends.
void TWebOutputStream::Insert(size_t position, std::string_view text) {
  Reserve(text_.size() + text.size());
  text_.insert(std::min(position, text_.size()), text);
}

void TWebOutputStream::SetHandleTag(std::string_view tag) {
  handleTag_ = std::string(tag.substr(0, kLongestHandleTag));
}

// After a mailslot delivery the shared text is handed out once; a further call gives whatever was
// written since. After a file delivery the text is still in the buffer.
std::shared_ptr<const std::string> TWebOutputStream::TakeText() {
  if (finishedText_) return std::exchange(finishedText_, nullptr);
  return std::make_shared<const std::string>(std::exchange(text_, std::string()));
}

bool TWebOutputStream::Finish(std::string_view notifyName) {
  if (finished_) return true;
  // Set before the delivery, so a failed one is not repeated; later calls answer true without
  // sending.
  finished_ = true;
  if (!hasTarget_) return true;
  return toMailslot_ ? FinishMailslot() : FinishFile(notifyName);
}

bool TWebOutputStream::FinishFile(std::string_view notifyName) {
  fileClosed_ = true;
  std::string failure;
  if (!WriteAll(fd_, text_)) failure = std::strerror(errno);
  // Closing can report a write error of its own, but the first failure is the one kept for the
  // log.
  if (::close(fd_) != 0 && failure.empty()) failure = std::strerror(errno);
  // Cleared even when closing failed, so the destructor does not close a number that may by then
  // belong to another file.
  fd_ = -1;
  if (failure.empty() && ::rename(reservedFile_.c_str(), nativeTarget_.c_str()) != 0)
    failure = std::strerror(errno);
  if (!failure.empty()) {
    WriteInfoLog("Could not write the response to " + target_ + ": " + failure);
    ::unlink(reservedFile_.c_str());
  }
  reservedFile_.clear();
  if (!failure.empty()) return false;
  // The notice follows the rename, so whoever receives it finds the whole file in place.
  if (!HasMailslotPart(notifyName)) return true;
  ResponseSender::Message notice;
  notice.kind = ResponseSender::Message::Kind::kCompletionNotice;
  notice.mailslot = notifyName;
  return ResponseSender::Send(std::move(notice));
}

bool TWebOutputStream::FinishMailslot() {
  // A target without a name sends nothing, and the text stays in the buffer for TakeText.
  if (target_.empty()) return true;
  ResponseSender::Message message;
  message.mailslot = target_;
  // A text starting with "HTTP/" gets the handle line and uses up the tag; one starting with "<"
  // goes without it and the tag stays set.
  if (!handleTag_.empty() && !text_.empty() && (text_[0] == 'H' || text_[0] == 'h')) {
    message.prefix = "HANDLE: " + handleTag_ + "\r\n";
    handleTag_.clear();
  }
  // Shared, not copied: the output keeps the text as its last response.
  finishedText_ = std::make_shared<const std::string>(std::exchange(text_, std::string()));
  message.body = finishedText_;
  return ResponseSender::Send(std::move(message));
}

}  // namespace tralvo
