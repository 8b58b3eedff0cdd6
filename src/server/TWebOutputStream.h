// The response buffer: one HTTP response collected in memory and, when it
// is finished, delivered in one piece to its target, either a file (then a
// "." to the notify mailslot) or a mailslot (one data message, with the
// "HANDLE: " line in front when a handle tag is set). A buffer without a
// target only collects text (the expansion engine's capture buffer).
//
// A file target is written crash-safe: the text goes into a fresh file
// beside the target, created exclusively when the buffer is made, and is
// renamed over the target when finished, so a reader sees the old file,
// no file, or the whole response, never a part of it; a symbolic link at
// the target is replaced, not followed.
//
// Main thread (the thread serving requests).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace tralvo {

// True when the name contains "\mailslot\" (any case).
bool HasMailslotPart(std::string_view name);
// True when the name is empty or contains "\mailslot\" (any case).
bool IsMailslotTarget(std::string_view name);

class TWebOutputStream {
 public:
  static constexpr size_t kGrowthStep = 4096;
  static constexpr size_t kLongestHandleTag = 255;

  // A buffer that only collects text.
  TWebOutputStream() = default;
  // A buffer for a target. For a file target the directory is created when
  // missing and the file beside it reserved; nullptr when that fails
  // (*error says why).
  static std::unique_ptr<TWebOutputStream> ForTarget(std::string target, std::string* error);
  // Removes a reserved file that was never delivered.
  ~TWebOutputStream();
  TWebOutputStream(const TWebOutputStream&) = delete;
  TWebOutputStream& operator=(const TWebOutputStream&) = delete;

  // Inline while the text fits the reserved room; growing is out of line.
  void Write(std::string_view text) {
    if (text.size() <= text_.capacity() - text_.size())
      text_.append(text.data(), text.size());
    else
      WriteGrowing(text);
  }
  void Insert(size_t position, std::string_view text);
  // Room for at least `needed` characters, in whole growth steps.
  void Reserve(size_t needed);
  // Writes once over the room after the text, `bytes` of it at most; the
  // text and the room stay as they are. A new buffer's memory is seldom in
  // this thread's cache (the sending thread read the responses that held
  // it last): fetching its lines in one sweep costs a fraction of fetching
  // them one by one between a page's writes.
  void ClaimRoom(size_t bytes);
  const std::string& Text() const { return text_; }
  // Hands the text over, leaving the buffer empty. Once a mailslot target is
  // finished, the text is the one its sending shares (it may still be going
  // out on the sending thread).
  std::shared_ptr<const std::string> TakeText();
  size_t Size() const { return text_.size(); }
  bool Empty() const { return text_.empty(); }
  void Clear() { text_.clear(); }
  // Drops the first `count` characters.
  void Erase(size_t position, size_t count) { text_.erase(position, count); }

  const std::string& TargetName() const { return target_; }
  bool HasTarget() const { return hasTarget_; }
  bool ToMailslot() const { return toMailslot_; }
  // True once a file target has been written and closed (or failed).
  bool IsFileClosed() const { return fileClosed_; }

  const std::string& HandleTag() const { return handleTag_; }
  // Cut to 255 characters.
  void SetHandleTag(std::string_view tag);

  // Delivers the buffer to its target: a file target is written and closed,
  // then "." goes to `notifyName` when it contains "\mailslot\"; a mailslot
  // target with a name gets one data message. Nothing for a buffer without
  // a target. False when the delivery failed (the reason goes to the info
  // log); the buffer counts as finished either way. While the process-wide
  // ResponseSender runs, the messages are handed to it and go out in the
  // order they were finished; then a failed send is only logged.
  bool Finish(std::string_view notifyName);
  bool Finished() const { return finished_; }

 private:
  bool FinishFile(std::string_view notifyName);
  bool FinishMailslot();
  void WriteGrowing(std::string_view text);

  std::string target_;
  bool hasTarget_ = false;
  bool toMailslot_ = true;
  std::string nativeTarget_;  // file targets: the native path
  std::string reservedFile_;  // file targets: the file beside it, until renamed
  int fd_ = -1;
  bool fileClosed_ = false;
  std::string handleTag_;
  bool finished_ = false;
  std::string text_;
  std::shared_ptr<const std::string> finishedText_;  // a mailslot target's, once finished
};

}  // namespace tralvo
