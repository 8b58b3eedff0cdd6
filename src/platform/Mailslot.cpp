#include "platform/Mailslot.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Directories.h"
#include "platform/NamedMutex.h"

namespace tralvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kMagic0 = 'T';
constexpr char kMagic1 = 'M';
constexpr char kVersion = 1;

// Linux bounds an AF_UNIX datagram queue by its number of datagrams
// (net.unix.max_dgram_qlen) and charges queued bytes to the sender; the
// buffers below keep a burst of full pieces from stalling on the byte limits.
constexpr int kReceiveBufferPieces = 16;
constexpr int kSendBuffer = 1 << 20;

std::string ErrorText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// 64-bit FNV-1a, as hex: stable across processes and builds.
std::string NameHash(std::string_view text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<size_t>(i)] = kHex[hash & 0xF];
  return hex;
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

void PutLittleEndian32(char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t GetLittleEndian32(const char* in) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  return value;
}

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
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for `events` on fd until the deadline. 1 ready, 0 time-out, -1 failure.
int PollUntil(int fd, short events, Clock::time_point deadline) {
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
  return result == 0 || error != ECONNREFUSED;
}

}  // namespace

std::string MailslotPath(std::string_view name) {
  const std::string lower = LowerCase(name);
  const std::string marker = "\\mailslot\\";
  const size_t found = lower.find(marker);
  const std::string bare = found == std::string::npos ? lower : lower.substr(found + marker.size());
  if (bare.empty())
    throw std::runtime_error("mailslot name \"" + std::string(name) + "\" is empty");
  const std::string directory = RuntimeSubdirectory("mailslot");
  std::string file = NamedMutex::EscapedName(bare);
  const size_t room = sizeof(sockaddr_un::sun_path) - 1 - directory.size() - 1;
  if (file.size() > room) {
    const std::string hash = NameHash(bare);
    if (room < hash.size() + 1)
      throw std::runtime_error("mailslot directory " + directory +
                               " is too long for a socket address");
    file = file.substr(0, room - hash.size() - 1) + "~" + hash;
  }
  return directory + "/" + file;
}

uint64_t NewMailslotMessageId() {
  static std::atomic<uint32_t> counter{0};
  return (static_cast<uint64_t>(static_cast<uint32_t>(::getpid())) << 32) | ++counter;
}

// ---- reader

Mailslot::Mailslot(int fd, std::string path, size_t maxMessageSize, uint32_t readTimeoutMs)
    : fd_(fd),
      path_(std::move(path)),
      maxMessageSize_(maxMessageSize),
      readTimeoutMs_(readTimeoutMs),
      buffer_(kMailslotHeaderSize + maxMessageSize, '\0') {}

std::unique_ptr<Mailslot> Mailslot::Create(std::string_view name, size_t maxMessageSize,
                                           uint32_t readTimeoutMs, std::string* error) {
  std::string path;
  try {
    path = MailslotPath(name);
  } catch (const std::exception& fault) {
    *error = fault.what();
    return nullptr;
  }
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    *error = path + ": too long for a socket address";
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = ErrorText("socket", errno);
    return nullptr;
  }
  const int receiveBuffer = static_cast<int>(
      std::min<size_t>((kMailslotHeaderSize + maxMessageSize) * kReceiveBufferPieces, 64u << 20));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

  auto bindTo = [&] {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = bindTo();
  if (!bound && errno == EADDRINUSE && !ReaderListens(address)) {
    ::unlink(path.c_str());  // left behind by a reader that died
    bound = bindTo();
  }
  if (!bound) {
    const int fault = errno;
    *error = fault == EADDRINUSE ? path + ": the mailslot exists already (another reader owns it)"
                                 : ErrorText(path, fault);
    ::close(fd);
    return nullptr;
  }
  ::chmod(path.c_str(), 0600);
  std::unique_ptr<Mailslot> slot(new Mailslot(fd, path, maxMessageSize, readTimeoutMs));
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    slot->fileDevice_ = info.st_dev;
    slot->fileInode_ = info.st_ino;
  }
  return slot;
}

Mailslot::~Mailslot() {
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && info.st_dev == fileDevice_ && info.st_ino == fileInode_)
    ::unlink(path_.c_str());
  ::close(fd_);
}

int Mailslot::ReceiveOne(MailslotMessage* message, ReadResult* failure) {
  ssize_t length;
  do {
    length = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
  } while (length < 0 && errno == EINTR);
  if (length < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    lastError_ = ErrorText(path_ + ": read", errno);
    *failure = ReadResult::kFailed;
    return -1;
  }
  const auto size = static_cast<size_t>(length);
  if (size > buffer_.size()) {
    lastError_ = path_ + ": dropped a message of " + std::to_string(size - kMailslotHeaderSize) +
                 " bytes, longer than the mailslot's maximum of " + std::to_string(maxMessageSize_);
    *failure = ReadResult::kDropped;
    return -1;
  }
  if (size < kMailslotHeaderSize || buffer_[0] != kMagic0 || buffer_[1] != kMagic1 ||
      buffer_[2] != kVersion) {
    lastError_ = path_ + ": dropped a datagram of " + std::to_string(size) +
                 " bytes without a valid transport header";
    *failure = ReadResult::kDropped;
    return -1;
  }
  message->messageId = (static_cast<uint64_t>(GetLittleEndian32(&buffer_[4])) << 32) |
                       GetLittleEndian32(&buffer_[8]);
  message->data.assign(buffer_.data() + kMailslotHeaderSize, size - kMailslotHeaderSize);
  return 1;
}

Mailslot::ReadResult Mailslot::Read(MailslotMessage* message, uint32_t timeoutMs) {
  if (!waiting_.empty()) {
    *message = std::move(waiting_.front());
    waiting_.pop_front();
    return ReadResult::kMessage;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ReadResult failure = ReadResult::kFailed;
    const int received = ReceiveOne(message, &failure);
    if (received > 0) return ReadResult::kMessage;
    if (received < 0) return failure;
    const int ready = PollUntil(fd_, POLLIN, deadline);
    if (ready == 0) return ReadResult::kTimedOut;
    if (ready < 0) {
      lastError_ = ErrorText(path_ + ": poll", errno);
      return ReadResult::kFailed;
    }
  }
}

int Mailslot::WaitingMessageCount() {
  for (;;) {
    MailslotMessage message;
    ReadResult failure = ReadResult::kFailed;
    const int received = ReceiveOne(&message, &failure);
    if (received == 0) break;
    if (received > 0) waiting_.push_back(std::move(message));
    if (received < 0 && failure == ReadResult::kFailed) return -1;
  }
  return static_cast<int>(waiting_.size());
}

// ---- writer

std::unique_ptr<MailslotWriter> MailslotWriter::Open(std::string_view name, std::string* error) {
  std::string path;
  try {
    path = MailslotPath(name);
  } catch (const std::exception& fault) {
    *error = fault.what();
    return nullptr;
  }
  sockaddr_un address;
  if (!FillAddress(path, &address)) {
    *error = path + ": too long for a socket address";
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = ErrorText("socket", errno);
    return nullptr;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  int result;
  do {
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
  iovec vectors[kMostParts + 1];
  size_t count = 0;
  size_t size = 0;
  vectors[count++] = {header_, sizeof header_};
  for (std::string_view part : parts) {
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
    const bool gone =
        fault == ECONNREFUSED || fault == ENOTCONN || fault == EPIPE || fault == ECONNRESET;
    return gone ? WriteResult::kGone : WriteResult::kFailed;
  }
}

bool MailslotWriter::WaitForRoom(uint32_t waitMs) {
  return PollUntil(fd_, POLLOUT, Clock::now() + std::chrono::milliseconds(waitMs)) > 0;
}

}  // namespace tralvo
