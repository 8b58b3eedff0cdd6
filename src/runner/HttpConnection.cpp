#include "runner/HttpConnection.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tralvo {
namespace {

using Clock = std::chrono::steady_clock;

// Smaller writes (a response's head, say) are gathered; a larger one goes out
// at once together with what was gathered, without being copied.
constexpr size_t kGatheredWriteBytes = 4096;
// Small writes are gathered up to this size.
constexpr size_t kMostGatheredBytes = size_t{256} << 10;
// Reads below this size are served from the connection's buffer.
constexpr size_t kReadBufferBytes = 4096;
// A kept connection waits for its next request in slices this long, so that
// a server that stops is noticed.
constexpr int kWaitSliceMs = 100;

void SetTimeout(int sock, int option, time_t seconds, time_t microseconds) {
  const timeval timeout{seconds, static_cast<suseconds_t>(microseconds)};
  ::setsockopt(sock, SOL_SOCKET, option, &timeout, sizeof timeout);
}

// The numeric address and the port of a socket address, as the library
// reports them.
void NameOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  if (address.ss_family == AF_INET)
    port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  else if (address.ss_family == AF_INET6)
    port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  std::array<char, NI_MAXHOST> text{};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, text.data(),
                    static_cast<socklen_t>(text.size()), nullptr, 0, NI_NUMERICHOST) == 0)
    ip = text.data();
}

// One connection: reads through a buffer, gathers writes until Flush.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int sock, int readTimeoutMs) : sock_(sock), readTimeoutMs_(readTimeoutMs) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      NameOf(address, length, remoteIp_, remotePort_);
    length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      NameOf(address, length, localIp_, localPort_);
  }

  bool is_readable() const override {
    return readAt_ < readEnd_ || Wait(POLLIN, readTimeoutMs_) > 0;
  }
  bool is_writable() const override { return !failed_; }

  // A receive waits no longer than the socket's read time-out.
  ssize_t read(char* ptr, size_t size) override {
    if (!Flush()) return -1;
    if (readAt_ < readEnd_) {
      const size_t given = std::min(size, readEnd_ - readAt_);
      std::memcpy(ptr, buffer_.data() + readAt_, given);
      readAt_ += given;
      return static_cast<ssize_t>(given);
    }
    if (size >= buffer_.size()) return Receive(ptr, size);
    const ssize_t received = Receive(buffer_.data(), buffer_.size());
    if (received <= 0) return received;
    const size_t given = std::min(size, static_cast<size_t>(received));
    std::memcpy(ptr, buffer_.data(), given);
    readAt_ = given;
    readEnd_ = static_cast<size_t>(received);
    return static_cast<ssize_t>(given);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    if (size < kGatheredWriteBytes && gathered_.size() + size <= kMostGatheredBytes) {
      gathered_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    std::array<iovec, 2> parts{iovec{gathered_.data(), gathered_.size()},
                               iovec{const_cast<char*>(ptr), size}};
    const bool sent = SendAll(parts.data(), parts.size());
    gathered_.clear();
    return sent ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remoteIp_;
    port = remotePort_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = localIp_;
    port = localPort_;
  }
  socket_t socket() const override { return sock_; }

  // Sends what was gathered; false once a send failed.
  bool Flush() {
    if (failed_ || gathered_.empty()) return !failed_;
    iovec part{gathered_.data(), gathered_.size()};
    const bool sent = SendAll(&part, 1);
    gathered_.clear();
    return sent;
  }

  // Waits up to `seconds` for the next request; false when none came, the
  // connection broke or the server stopped.
  bool AwaitRequest(const std::atomic<socket_t>& server, time_t seconds) {
    if (readAt_ < readEnd_) return true;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    while (server != INVALID_SOCKET) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      const int ready = Wait(POLLIN, static_cast<int>(std::min<long long>(left, kWaitSliceMs)));
      if (ready != 0) return ready > 0;
    }
    return false;
  }

 private:
  // 1 ready, 0 time-out, -1 failure.
  int Wait(short events, int timeoutMs) const {
    for (;;) {
      pollfd entry{sock_, events, 0};
      const int ready = ::poll(&entry, 1, timeoutMs);
      if (ready >= 0) return ready;
      if (errno != EINTR) return -1;
    }
  }

  ssize_t Receive(char* ptr, size_t size) {
    for (;;) {
      const ssize_t received = ::recv(sock_, ptr, size, 0);
      if (received >= 0 || errno != EINTR) return received;
    }
  }

  // Sends the parts in order; a send the socket takes only partly goes on
  // from where it stopped.
  bool SendAll(iovec* parts, size_t count) {
    size_t done = 0;
    for (;;) {
      while (count > 0 && parts->iov_len <= done) {
        done -= parts->iov_len;
        ++parts;
        --count;
      }
      if (count == 0) return true;
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = count;
      const ssize_t sent = ::sendmsg(sock_, &message, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) {
          done = 0;
          continue;
        }
        failed_ = true;
        return false;
      }
      done = static_cast<size_t>(sent);
    }
  }

  int sock_;
  int readTimeoutMs_;
  std::string remoteIp_;
  int remotePort_ = -1;
  std::string localIp_;
  int localPort_ = -1;
  std::array<char, kReadBufferBytes> buffer_{};
  size_t readAt_ = 0;
  size_t readEnd_ = 0;
  std::string gathered_;
  bool failed_ = false;
};

}  // namespace

bool HttpConnectionServer::process_and_close_socket(socket_t sock) {
  // The socket's own time-outs bound every receive and send.
  SetTimeout(sock, SO_RCVTIMEO, read_timeout_sec_, read_timeout_usec_);
  SetTimeout(sock, SO_SNDTIMEO, write_timeout_sec_, write_timeout_usec_);
  bool served = false;
  {
    ConnectionStream stream(sock,
                            static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000));
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
      if (!stream.AwaitRequest(svr_sock_, keep_alive_timeout_sec_)) break;
      bool closed = false;
      served = process_request(stream, left == 1, closed, nullptr);
      if (!stream.Flush()) served = false;
      if (!served || closed) break;
    }
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

}  // namespace tralvo
