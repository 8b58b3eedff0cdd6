/*
 * Carries short messages between processes over Unix datagram sockets, with one socket file per
 * mailslot name. Reader and writer both turn the name into the same path through MailslotPath;
 * Create binds a socket there and Open connects to it, so a reader must exist before a writer can
 * open. Write puts a 12-byte header with the message id in front of the data, and ReceiveOne
 * checks and strips it again. Messages that WaitingMessageCount has taken off the socket are kept
 * in waiting_, and ReadView hands those out before it touches the socket, which keeps the order of
 * arrival.
 */
#include "platform/Mailslot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Directories.h"
#include "platform/NamedMutex.h"
#include "platform/ProcessId.h"

namespace tralvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMagic0 = 'T';
constexpr char kMagic1 = 'M';
// ReceiveOne drops datagrams with another version, so reader and writer processes must agree on
// this value.
constexpr char kVersion = 1;

// Linux bounds an AF_UNIX datagram queue by its number of datagrams
// (net.unix.max_dgram_qlen) and charges queued bytes to the sender; the
// buffers below keep a burst of full pieces from stalling on the byte limits.
constexpr int kReceiveBufferPieces = 16;
constexpr int kSendBuffer = 1 << 20;

std::string ErrorText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Only A to Z change, whatever the locale, so every process derives the same file name from the
// same mailslot name.
std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// 64-bit FNV-1a, as hex: stable across processes and builds.
std::string NameHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  // Bytes are taken as unsigned; a sign-extended high byte would flip the upper bits of the hash
  // as well.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex(16, '0');
  // Digits are filled from the right and leading zeros stay, so the result is 16 characters long
  // for any hash; MailslotPath counts on its length when it cuts the name.
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<size_t>(i)] = kHex[hash & 0xF];
  return hex;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // One byte must stay free for the terminating zero that the memset above left: with a 108-byte
  // sun_path the longest accepted path has 107 bytes.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

void PutLittleEndian32(char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Each byte goes through unsigned char first; where char is signed, a byte of 0x80 or more would
// otherwise spread ones over the higher bytes of the value.
uint32_t GetLittleEndian32(const char* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

// The id is stored as two 32-bit halves, the high one at offset 4 and the low one at offset 8,
// each with its lowest byte first. This is not the layout of one little-endian 64-bit number;
// ReceiveOne joins the halves in the same order.
void PutHeader(char* header, uint64_t messageId) {
  header[0] = kMagic0;
  header[1] = kMagic1;
  header[2] = kVersion;
  header[3] = 0;
  PutLittleEndian32(&header[4], static_cast<uint32_t>(messageId >> 32));
  PutLittleEndian32(&header[8], static_cast<uint32_t>(messageId));
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // A passed deadline gives 0, since poll takes a negative time-out as "wait without end".
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on fd until the deadline. 1 ready, 0 time-out, -1 failure.
int PollUntil(int fd, short events, Clock::time_point deadline) {
  // The remaining time is worked out again on each round, so signals that interrupt poll do not
  // lengthen the wait.
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

// True when a reader is alive on the socket file.
bool ReaderListens(const sockaddr_un& address) {
  const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return true;  // cannot tell: do not remove anything
  const int result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(probe);
  // Only ECONNREFUSED shows that the file has no socket behind it. Any other error counts as a
  // living reader, because Create removes the file when this returns false.
  return result == 0 || error != ECONNREFUSED;
}

std::string MailslotDirectory() {
  return CheckedRuntimeSubdirectory("mailslot");
}

void ForgetMailslotDirectory() {
  ForgetCheckedRuntimeSubdirectory("mailslot");
}

}  // namespace

std::string MailslotPath(std::string_view name) {
  const std::string lower = LowerCase(name);
  const std::string marker = "\\mailslot\\";
  const size_t found = lower.find(marker);
  // For "\\.\mailslot\WebApp.42" the marker is found at 3 and is 10 long, so the name starts at
  // 13: "webapp.42". Without the marker the whole text is the name.
  const std::string bare = found == std::string::npos ? lower : lower.substr(found + marker.size());
  if (bare.empty())
    throw std::runtime_error("mailslot name \"" + std::string(name) + "\" is empty");
  const std::string directory = MailslotDirectory();
  std::string file = NamedMutex::EscapedName(bare);
  // What is left for the file name after the directory, the slash and the terminating zero: with a
  // 108-byte sun_path and a directory of 40 bytes, 108 - 1 - 40 - 1 = 66.
  const size_t room = sizeof(sockaddr_un::sun_path) - 1 - directory.size() - 1;
  if (file.size() > room) {
    const std::string hash = NameHash(bare);
    if (room < hash.size() + 1)
      throw std::runtime_error("mailslot directory " + directory +
                               " is too long for a socket address");
    // With room for 66 characters, 49 of the escaped name stay, then "~" and the 16 hash digits.
    // The hash covers the whole unescaped name, so long names that share a beginning still get
    // different files.
    file = file.substr(0, room - hash.size() - 1) + "~" + hash;
  }
  return directory + "/" + file;
}

uint64_t NewMailslotMessageId() {
  static std::atomic<uint32_t> counter{0};
  // The counter is raised before use, so the first id of process 1234 has 1234 in the high half
  // and 1 in the low half.
  return (static_cast<uint64_t>(static_cast<uint32_t>(CurrentProcessId())) << 32) | ++counter;
}

// ---- reader

namespace {

// A datagram socket for the mailslot `name`, with its path and address;
// -1 with *error set when the name has no usable path or the socket fails.
int NewDatagramSocket(std::string_view name, std::string* path, sockaddr_un* address,
                      std::string* error) {
  // MailslotPath reports by exception, while Create and Open report through *error; the change
  // from one to the other happens here.
  try {
    *path = MailslotPath(name);
  } catch (const std::exception& fault) {
    *error = fault.what();
    return -1;
  }
  if (!FillAddress(*path, address)) {
    *error = *path + ": too long for a socket address";
    return -1;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) *error = ErrorText("socket", errno);
  return fd;
}

}  // namespace

Mailslot::Mailslot(int fd, std::string path, size_t maxMessageSize, uint32_t readTimeoutMs)
    : fd_(fd),
      path_(std::move(path)),
      maxMessageSize_(maxMessageSize),
      readTimeoutMs_(readTimeoutMs),
      buffer_(kMailslotHeaderSize + maxMessageSize, '\0') {}

std::unique_ptr<Mailslot> Mailslot::Create(std::string_view name, size_t maxMessageSize,
                                           uint32_t readTimeoutMs, std::string* error) {
  std::string path;
  sockaddr_un address;
  const int fd = NewDatagramSocket(name, &path, &address, error);
  if (fd < 0) return nullptr;
  // Room for 16 full datagrams, capped at 64 MiB so that the value fits an int: a maximum of 4096
  // gives (12 + 4096) * 16 = 65728. The result of the call is ignored, so a refused size does not
  // stop Create.
  const int receiveBuffer = static_cast<int>(
      std::min<size_t>((kMailslotHeaderSize + maxMessageSize) * kReceiveBufferPieces, 64u << 20));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

  auto bindTo = [&] {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = bindTo();
  if (!bound && errno == ENOENT) {
    // The directory went away since it was checked: make it again.
    ForgetMailslotDirectory();
    std::string again;
    try {
      again = MailslotPath(name);
    } catch (const std::exception& fault) {
      *error = fault.what();
      ::close(fd);
      return nullptr;
    }
    // The address still holds the first path, so binding again only makes sense when the name
    // leads to the same path as before.
    bound = again == path && bindTo();
  }
  // bind refuses a path that exists, even when its reader is dead. The file is removed only after
  // the probe found nobody behind it, and bind is then tried once more.
  if (!bound && errno == EADDRINUSE && !ReaderListens(address)) {
    ::unlink(path.c_str());  // left behind by a reader that died
    bound = bindTo();
  }
  if (!bound) {
    // Kept in a variable because building the text and closing the socket may change errno.
    const int fault = errno;
    *error = fault == EADDRINUSE ? path + ": the mailslot exists already (another reader owns it)"
                                 : ErrorText(path, fault);
    ::close(fd);
    return nullptr;
  }
  ::chmod(path.c_str(), 0600);
  std::unique_ptr<Mailslot> slot(new Mailslot(fd, path, maxMessageSize, readTimeoutMs));
  struct stat info {};
  // Remembers which file was created, by device and inode, for the check in the destructor.
  if (::stat(path.c_str(), &info) == 0) {
    slot->fileDevice_ = info.st_dev;
    slot->fileInode_ = info.st_ino;
  }
  return slot;
}

Mailslot::~Mailslot() {
  struct stat info {};
  // The path may by now lead to a file made by another reader, which must stay. The file goes
  // before the socket is closed: with the socket closed first, a new reader could take the file
  // for a dead one and put its own in its place before the unlink.
  if (::stat(path_.c_str(), &info) == 0 && info.st_dev == fileDevice_ && info.st_ino == fileInode_)
    ::unlink(path_.c_str());
  ::close(fd_);
}

bool Mailslot::SetReceiveTimeout(uint32_t timeoutMs) {
  // Saves the system call when the time-out is the same as last time. Callers must not pass 0,
  // which the socket option takes as "wait without end"; ReceiveOne uses MSG_DONTWAIT for that
  // case.
  if (timeoutMs == receiveTimeoutMs_) return true;
  // Split into seconds and microseconds: 2500 ms become 2 s and 500000 us.
  timeval timeout{static_cast<time_t>(timeoutMs / 1000),
                  static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return false;
  receiveTimeoutMs_ = timeoutMs;
  return true;
}

// A blocking receive with the time-out set on the socket: one system call per
// message where poll + receive would take two.
Mailslot::ReadResult Mailslot::ReceiveOne(uint32_t timeoutMs, uint64_t* messageId,
                                          std::string_view* data) {
  const bool wait = timeoutMs > 0;
  if (wait && !SetReceiveTimeout(timeoutMs)) {
    lastError_ = ErrorText(path_ + ": set the read time-out", errno);
    return ReadResult::kFailed;
  }
  ssize_t length;
  do {
    // MSG_TRUNC makes recv return the full length of the datagram even when the buffer took only
    // part of it; the length check below depends on that.
    length = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
  } while (length < 0 && errno == EINTR);
  if (length < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::kTimedOut;
    lastError_ = ErrorText(path_ + ": read", errno);
    return ReadResult::kFailed;
  }
  const auto size = static_cast<size_t>(length);
  // The buffer holds the header plus the longest message, so only data over the maximum gets here.
  // With a maximum of 1000 the buffer has 1012 bytes, and a datagram of 1100 is reported as 1088
  // bytes of data. It is already off the queue, so the next read goes on with the one after it.
  if (size > buffer_.size()) {
    lastError_ = path_ + ": dropped a message of " + std::to_string(size - kMailslotHeaderSize) +
                 " bytes, longer than the mailslot's maximum of " + std::to_string(maxMessageSize_);
    return ReadResult::kDropped;
  }
  // The length comes first, since after a shorter datagram the buffer still holds bytes of an
  // earlier one. Exactly 12 bytes is a valid message with empty data.
  if (size < kMailslotHeaderSize || buffer_[0] != kMagic0 || buffer_[1] != kMagic1 ||
      buffer_[2] != kVersion) {
    lastError_ = path_ + ": dropped a datagram of " + std::to_string(size) +
                 " bytes without a valid transport header";
    return ReadResult::kDropped;
  }
  *messageId = (static_cast<uint64_t>(GetLittleEndian32(&buffer_[4])) << 32) |
               GetLittleEndian32(&buffer_[8]);
  *data = std::string_view(buffer_.data() + kMailslotHeaderSize, size - kMailslotHeaderSize);
  return ReadResult::kMessage;
}

Mailslot::ReadResult Mailslot::ReadView(uint64_t* messageId, std::string_view* data,
                                        uint32_t timeoutMs) {
  if (!waiting_.empty()) {
    // Moved into a member so that the view handed out outlives pop_front; the next waiting message
    // read this way overwrites it.
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    *messageId = current_.messageId;
    *data = current_.data;
    return ReadResult::kMessage;
  }
  return ReceiveOne(timeoutMs, messageId, data);
}

Mailslot::ReadResult Mailslot::Read(MailslotMessage* message, uint32_t timeoutMs) {
  std::string_view data;
  const ReadResult result = ReadView(&message->messageId, &data, timeoutMs);
  // Without a message neither the id nor the data of *message is changed.
  if (result == ReadResult::kMessage) message->data.assign(data);
  return result;
}

// Counts by reading the socket empty without waiting and storing the messages in waiting_. Dropped
// datagrams are not counted, though they set lastError_. When the socket fails, the messages
// stored so far stay readable.
int Mailslot::WaitingMessageCount() {
  for (;;) {
    MailslotMessage message;
    std::string_view data;
    const ReadResult result = ReceiveOne(0, &message.messageId, &data);
    if (result == ReadResult::kTimedOut) break;
    if (result == ReadResult::kFailed) return -1;
    if (result == ReadResult::kMessage) {
      message.data.assign(data);
      // The data has to be a copy, because the next ReceiveOne writes over buffer_.
      waiting_.push_back(std::move(message));
    }
  }
  return static_cast<int>(waiting_.size());
}

// ---- writer

std::unique_ptr<MailslotWriter> MailslotWriter::Open(std::string_view name, std::string* error) {
  std::string path;
  sockaddr_un address;
  const int fd = NewDatagramSocket(name, &path, &address, error);
  if (fd < 0) return nullptr;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  int result;
  do {
    // Ties the socket to the reader alive now, not to the path: when that reader goes and another
    // takes the name, a new writer must be opened to reach it.
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int fault = errno;
    *error = fault == ENOENT || fault == ECONNREFUSED ? path + ": no such mailslot (no reader)"
                                                      : ErrorText(path + ": connect", fault);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<MailslotWriter>(new MailslotWriter(fd));
}

MailslotWriter::~MailslotWriter() {
  ::close(fd_);
}

MailslotWriter::WriteResult MailslotWriter::Write(uint64_t messageId,
                                                  std::initializer_list<std::string_view> parts) {
  constexpr size_t kMostParts = 4;
  if (parts.size() > kMostParts) {
    lastError_ = "write: more than 4 parts";
    return WriteResult::kFailed;
  }
  PutHeader(header_, messageId);
  // One more than the parts, for the header. The kernel gathers all pieces into a single datagram,
  // so the parts need not be joined first.
  iovec vectors[kMostParts + 1];
  size_t count = 0;
  size_t size = 0;
  vectors[count++] = {header_, sizeof header_};
  for (std::string_view part : parts) {
    // iovec has no const form; sendmsg only reads through the pointer.
    vectors[count++] = {const_cast<char*>(part.data()), part.size()};
    size += part.size();
  }
  msghdr message{};
  message.msg_iov = vectors;
  message.msg_iovlen = count;
  for (;;) {
    if (::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
      return WriteResult::kWritten;  // a datagram goes whole or not at all
    const int fault = errno;
    if (fault == EINTR) continue;
    if (fault == EAGAIN || fault == EWOULDBLOCK) {
      lastError_ = "the reader's queue is full";
      return WriteResult::kFull;
    }
    lastError_ = ErrorText("write of " + std::to_string(size) + " bytes", fault);
    // These errors mean that the other end is gone. Others, such as EMSGSIZE for a datagram that
    // is too long, give kFailed.
    const bool gone =
        fault == ECONNREFUSED || fault == ENOTCONN || fault == EPIPE || fault == ECONNRESET;
    return gone ? WriteResult::kGone : WriteResult::kFailed;
  }
}

size_t MailslotWriter::UnreadBytes() const {
  // A datagram stays charged to its sender until the reader takes it.
  int bytes = 0;
  // A failed query also gives 0, so 0 alone does not prove that the reader has taken everything.
  if (::ioctl(fd_, SIOCOUTQ, &bytes) != 0 || bytes < 0) return 0;
  return static_cast<size_t>(bytes);
}

bool MailslotWriter::WaitForRoom(uint32_t waitMs) {
  // An error or hang-up on the socket also ends the poll with a positive result, and another
  // writer may fill the room first, so the Write that follows can still return kGone or kFull.
  return PollUntil(fd_, POLLOUT, Clock::now() + std::chrono::milliseconds(waitMs)) > 0;
}

}  // namespace tralvo
