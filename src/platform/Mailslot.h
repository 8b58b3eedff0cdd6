// Mailslots on Unix datagram sockets: one AF_UNIX SOCK_DGRAM socket per
// mailslot, bound in <runtime>/mailslot/ (mode 0700, so only the
// installation's account reaches it). One reader owns a mailslot; any thread
// of any process of the account may write to it.
//
// Every datagram carries a small transport header with the id of the message
// it belongs to (sender's process id and a counter), so that a reader can keep
// the pieces of two senders apart. Layout: docs/formats/mailslot-messages.md.
//
// A Mailslot object is used by one thread at a time; MailslotWriter likewise.
// Nothing here blocks without a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace tralvo {

// The socket file of a mailslot name: "\\.\mailslot\WebApp.42" and "WebApp.42"
// both give <runtime>/mailslot/webapp.42. The part up to and including
// "\mailslot\" (any case) is dropped, the rest lower-cased and escaped like a
// lock file name, so no name reaches outside the directory; a name too long
// for a socket address is shortened by a hash. Throws std::runtime_error when
// the name is empty or the runtime directory is not usable.
std::string MailslotPath(std::string_view name);

// Sender's id of one message: process id in the high half, a process-wide
// counter in the low half. Any thread.
uint64_t NewMailslotMessageId();

// The transport header in front of every datagram.
inline constexpr size_t kMailslotHeaderSize = 12;

struct MailslotMessage {
  uint64_t messageId = 0;  // as the sender gave it
  std::string data;        // without the transport header
};

class Mailslot {
 public:
  enum class ReadResult {
    kMessage,   // *message holds the next message
    kTimedOut,  // nothing arrived within the time
    kDropped,   // a datagram was read and thrown away (too long, no valid header); see LastError
    kFailed,    // the socket failed; see LastError
  };

  // Creates the mailslot for reading. Fails (nullptr, *error says why) when a
  // living reader already owns the name; a socket file left by a dead reader
  // is replaced.
  static std::unique_ptr<Mailslot> Create(std::string_view name, size_t maxMessageSize,
                                          uint32_t readTimeoutMs, std::string* error);
  // Closes the socket and removes its file (when it is still ours).
  ~Mailslot();
  Mailslot(const Mailslot&) = delete;
  Mailslot& operator=(const Mailslot&) = delete;

  // Waits up to ReadTimeout() for the next message.
  ReadResult Read(MailslotMessage* message) { return Read(message, readTimeoutMs_); }
  ReadResult Read(MailslotMessage* message, uint32_t timeoutMs);
  // The same without a copy: *data stays valid until the next read or count.
  ReadResult ReadView(uint64_t* messageId, std::string_view* data, uint32_t timeoutMs);

  // Messages waiting now (they stay waiting for Read); -1 when the socket
  // failed (LastError says why).
  int WaitingMessageCount();

  const std::string& Path() const { return path_; }
  size_t MaxMessageSize() const { return maxMessageSize_; }
  uint32_t ReadTimeout() const { return readTimeoutMs_; }
  const std::string& LastError() const { return lastError_; }

 private:
  Mailslot(int fd, std::string path, size_t maxMessageSize, uint32_t readTimeoutMs);
  // One datagram into buffer_, waiting up to timeoutMs (0: not at all).
  ReadResult ReceiveOne(uint32_t timeoutMs, uint64_t* messageId, std::string_view* data);
  bool SetReceiveTimeout(uint32_t timeoutMs);

  int fd_;
  std::string path_;
  uint64_t fileDevice_ = 0;  // identity of our socket file, so we never remove another's
  uint64_t fileInode_ = 0;
  size_t maxMessageSize_;
  uint32_t readTimeoutMs_;
  std::string buffer_;
  uint32_t receiveTimeoutMs_ = 0;        // SO_RCVTIMEO as set; 0: not set yet
  std::deque<MailslotMessage> waiting_;  // taken off the socket by WaitingMessageCount
  MailslotMessage current_;              // the waiting message a view points into
  std::string lastError_;
};

// One connection to a mailslot for writing.
class MailslotWriter {
 public:
  enum class WriteResult {
    kWritten,
    kFull,    // the reader's queue stayed full for the whole wait
    kGone,    // no reader any more
    kFailed,  // anything else (too long, socket error); see LastError
  };

  // Opens the mailslot. nullptr when no reader exists (ENOENT, ECONNREFUSED)
  // or the socket fails; *error says why.
  static std::unique_ptr<MailslotWriter> Open(std::string_view name, std::string* error);
  ~MailslotWriter();
  MailslotWriter(const MailslotWriter&) = delete;
  MailslotWriter& operator=(const MailslotWriter&) = delete;

  // Writes one message, the concatenation of `parts` (at most 4), whole or
  // not at all, without waiting: kFull when the reader's queue has no room.
  WriteResult Write(uint64_t messageId, std::initializer_list<std::string_view> parts);
  // Waits up to waitMs until the reader's queue has room. True when it has.
  bool WaitForRoom(uint32_t waitMs);
  // Bytes written through this connection that the reader has not read yet.
  size_t UnreadBytes() const;

  const std::string& LastError() const { return lastError_; }

 private:
  explicit MailslotWriter(int fd) : fd_(fd) {}

  int fd_;
  char header_[kMailslotHeaderSize];
  std::string lastError_;
};

}  // namespace tralvo
