// The HTTP runner's connection loop, spoken to over a raw socket: requests
// one after another and sent together on one connection, a body that waits
// for "100 Continue", answers smaller and larger than what is gathered, and
// the end of a connection after its last request.
#include "runner/HttpConnection.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tralvo {
namespace {

class HttpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("hello " + request.get_param_value("n"), "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(1 << 20, 'b'), "text/plain");
    });
    server_.Get("/sized", [](const httplib::Request& request, httplib::Response& response) {
      const size_t size = std::stoul(request.get_param_value("n"));
      std::string body(size, 'x');
      for (size_t at = 0; at < size; at += 97) body[at] = static_cast<char>('a' + at % 26);
      response.set_content(body, "text/plain");
    });
    // 300 pieces of 1000 bytes, written one by one: more than is gathered.
    server_.Get("/pieces", [](const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          300000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
            const std::string piece(1000, static_cast<char>('a' + offset / 1000 % 26));
            return sink.write(piece.data(), piece.size());
          });
    });
    server_.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("got " + request.body, "text/plain");
    });
    server_.set_keep_alive_max_count(3);
    server_.set_read_timeout(2, 0);
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  int Connect() const {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    timeval timeout{5, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return sock;
  }

  static void Send(int sock, const std::string& text) {
    ASSERT_EQ(::send(sock, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
  }

  // Reads until `until` appears (or the peer closes, or 5 s pass).
  static std::string ReadUntil(int sock, const std::string& until) {
    std::string text;
    char buffer[65536];
    while (text.find(until) == std::string::npos) {
      const ssize_t received = ::recv(sock, buffer, sizeof buffer, 0);
      if (received <= 0) break;
      text.append(buffer, static_cast<size_t>(received));
    }
    return text;
  }

  // The body of the next answer, read whole by its Content-Length.
  static std::string ReadBody(int sock) {
    std::string text = ReadUntil(sock, "\r\n\r\n");
    const size_t head = text.find("\r\n\r\n");
    const size_t length = text.find("Content-Length: ");
    if (head == std::string::npos || length == std::string::npos) return "(no answer) " + text;
    const size_t size = std::stoul(text.substr(length + 16));
    char buffer[65536];
    while (text.size() < head + 4 + size) {
      const ssize_t received = ::recv(sock, buffer, sizeof buffer, 0);
      if (received <= 0) break;
      text.append(buffer, static_cast<size_t>(received));
    }
    return text.substr(head + 4);
  }

  static bool Closed(int sock) {
    char byte;
    return ::recv(sock, &byte, 1, 0) == 0;
  }

  HttpConnectionServer server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(HttpConnectionTest, RequestsOneAfterAnotherAndTogetherAreAnsweredInOrderUntilTheLast) {
  const int sock = Connect();
  Send(sock, "GET /hello?n=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string first = ReadUntil(sock, "hello 1");
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << first;
  EXPECT_NE(first.find("Content-Length: 7\r\n"), std::string::npos) << first;

  // Two at once: both answered, in order; the third request of the
  // connection is its last.
  Send(sock,
       "GET /hello?n=2 HTTP/1.1\r\nHost: x\r\n\r\nGET /hello?n=3 HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string both = ReadUntil(sock, "hello 3");
  ASSERT_NE(both.find("hello 2"), std::string::npos) << both;
  EXPECT_LT(both.find("hello 2"), both.find("hello 3"));
  EXPECT_NE(both.find("Connection: close\r\n"), std::string::npos) << both;
  EXPECT_TRUE(Closed(sock));
  ::close(sock);
}

TEST_F(HttpConnectionTest, ABodyThatWaitsForContinueAndALargeAnswerGetThrough) {
  const int sock = Connect();
  Send(sock,
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n"
       "Expect: 100-continue\r\n\r\n");
  EXPECT_EQ(ReadUntil(sock, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  Send(sock, "ping");
  EXPECT_EQ(ReadBody(sock), "got ping");

  Send(sock, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(ReadBody(sock), std::string(1 << 20, 'b'));
  ::close(sock);
}

// Small answers are gathered with their head, larger ones go out beside it,
// many small writes go out in bounded batches: either way head and body
// arrive whole and in order, one answer after another.
TEST_F(HttpConnectionTest, AnswersAroundTheGatheredSizeArriveWholeAndInOrder) {
  server_.set_keep_alive_max_count(10);
  const int sock = Connect();
  for (const size_t size : {size_t{0}, size_t{1}, size_t{3900}, size_t{4095}, size_t{4096},
                            size_t{4097}, size_t{70000}}) {
    std::string expected(size, 'x');
    for (size_t at = 0; at < size; at += 97) expected[at] = static_cast<char>('a' + at % 26);
    Send(sock, "GET /sized?n=" + std::to_string(size) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(ReadBody(sock), expected) << size;
  }
  std::string pieces;
  for (size_t at = 0; at < 300; ++at) pieces += std::string(1000, static_cast<char>('a' + at % 26));
  Send(sock, "GET /pieces HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(ReadBody(sock), pieces);
  ::close(sock);
}

TEST_F(HttpConnectionTest, AnIdleConnectionIsClosedAfterTheKeepAliveTime) {
  server_.set_keep_alive_timeout(1);
  const int sock = Connect();
  Send(sock, "GET /hello?n=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  ReadUntil(sock, "hello 1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Closed(sock));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  ::close(sock);
}

}  // namespace
}  // namespace tralvo
