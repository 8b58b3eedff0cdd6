// Round trips between two processes: a request-sized (2 KB) and a
// response-sized (100 KB) message through the mailslot layer (WriteSlotData
// out, the child's listener thread puts the pieces together and answers with
// WriteSlotData, the parent reassembles), next to the floor: the same bytes
// as one plain Unix datagram each way, echoed by the same child. Beside
// them the sender's own cost of a page-sized response, and the serving
// thread's cost of handing one to the sender thread instead.
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <signal.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "hublink/MailPieceAssembler.h"
#include "hublink/ResponseSender.h"
#include "hublink/TMailBoxListenerThread.h"
#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "platform/TApplication.h"

namespace tralvo {
namespace {

constexpr const char* kChildSlot = "bench.child";
constexpr const char* kParentSlot = "bench.parent";
constexpr size_t kLargest = 200 * 1024;

// Answers every whole message with the same bytes, from the listener thread.
class EchoListener : public TMailBoxListenerThread {
 public:
  using TMailBoxListenerThread::TMailBoxListenerThread;
  ~EchoListener() override { StopListening(); }

 protected:
  void MessageArrived(const std::string& message) override {
    WriteSlotData(kParentSlot, "", message.data(), message.size());
  }
};

int BoundDatagramSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  const int size = 4 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("bind " + path);
  return fd;
}

void ConnectTo(int fd, const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("connect " + path);
}

// The two processes: forked once, before any thread exists in the parent.
class Peers {
 public:
  static Peers& Instance() {
    static Peers peers;
    return peers;
  }

  // The reply, valid until the next round trip.
  const std::string& RoundTripMailslot(const std::string& message) {
    if (!WriteSlotData(kChildSlot, "", message.data(), message.size()))
      throw std::runtime_error("send failed");
    for (;;) {
      uint64_t id = 0;
      std::string_view piece;
      if (reply_->ReadView(&id, &piece, 5000) != Mailslot::ReadResult::kMessage)
        throw std::runtime_error("no reply");
      if (assembler_.Add(id, piece, 0, &replyText_) == MailPieceAssembler::Result::kComplete)
        return replyText_;
    }
  }

  size_t RoundTripPlain(const std::string& message) {
    if (::send(plain_, message.data(), message.size(), 0) < 0)
      throw std::runtime_error("plain send");
    const ssize_t got = ::recv(plain_, buffer_.data(), buffer_.size(), 0);
    if (got < 0) throw std::runtime_error("plain recv");
    return static_cast<size_t>(got);
  }

 private:
  Peers() : buffer_(kLargest, '\0') {
    char pattern[] = "/tmp/tralvo-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    directory_ = pattern;
    ::setenv("TRALVO_RUNTIME_DIR", directory_.c_str(), 1);
    child_ = ::fork();
    if (child_ == 0) RunChild();
    std::string error;
    reply_ = Mailslot::Create(kParentSlot, kMailslotMaxMessageSize, 5000, &error);
    if (!reply_) throw std::runtime_error(error);
    plain_ = BoundDatagramSocket(directory_ + "/plain.parent");
    for (int i = 0; i < 500 && ::access((directory_ + "/plain.child").c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ConnectTo(plain_, directory_ + "/plain.child");
  }
  ~Peers() {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    std::string command = "rm -rf '" + directory_ + "'";
    if (::system(command.c_str()) != 0) return;
  }

  [[noreturn]] void RunChild() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    TApplication::Instance().BindMainThread();
    EchoListener listener(kChildSlot, kMailslotMaxMessageSize, 5000);
    listener.Resume();
    const int fd = BoundDatagramSocket(directory_ + "/plain.child.tmp");
    ::rename((directory_ + "/plain.child.tmp").c_str(), (directory_ + "/plain.child").c_str());
    std::string buffer(kLargest, '\0');
    for (;;) {
      sockaddr_un from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 0) continue;
      ::sendto(fd, buffer.data(), static_cast<size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
               fromLength);
    }
  }

  std::string directory_;
  pid_t child_ = -1;
  std::unique_ptr<Mailslot> reply_;
  MailPieceAssembler assembler_;
  std::string replyText_;
  int plain_ = -1;
  std::string buffer_;
};

std::string Message(int64_t size) {
  std::string message(static_cast<size_t>(size), 'm');
  message[0] = '<';
  return message;
}

void BM_MailslotRoundTrip(benchmark::State& state) {
  Peers& peers = Peers::Instance();
  const std::string message = Message(state.range(0));
  for (auto _ : state) {
    const std::string& reply = peers.RoundTripMailslot(message);
    if (reply.size() != message.size()) state.SkipWithError("reply cut");
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

void BM_PlainDatagramRoundTrip(benchmark::State& state) {
  Peers& peers = Peers::Instance();
  const std::string message = Message(state.range(0));
  for (auto _ : state) {
    const size_t got = peers.RoundTripPlain(message);
    if (got != message.size()) state.SkipWithError("reply cut");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}

BENCHMARK(BM_PlainDatagramRoundTrip)->Arg(2048)->Arg(10 * 1024)->Arg(100 * 1024)->UseRealTime();
BENCHMARK(BM_MailslotRoundTrip)->Arg(2048)->Arg(10 * 1024)->Arg(100 * 1024)->UseRealTime();

// The sender's side of a response: WriteSlotData of a page-sized response
// with its handle line to a reader of the same thread, which takes it
// without a copy; no other process is woken.
void BM_ResponseSendAndTake(benchmark::State& state) {
  Peers::Instance();  // the runtime directory
  static constexpr const char* kSlot = "\\\\.\\mailslot\\bench.response";
  std::string error;
  static std::unique_ptr<Mailslot> reader =
      Mailslot::Create(kSlot, kMailslotMaxMessageSize, 1000, &error);
  if (!reader) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string response = Message(state.range(0));
  const std::string prefix = "HANDLE: 17\r\n";
  for (auto _ : state) {
    if (!WriteSlotData(kSlot, prefix, response.data(), response.size()))
      state.SkipWithError("send failed");
    uint64_t id = 0;
    std::string_view data;
    if (reader->ReadView(&id, &data, 1000) != Mailslot::ReadResult::kMessage)
      state.SkipWithError("nothing came");
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ResponseSendAndTake)->Arg(10 * 1024);

// The serving thread's side of a response handed to the sender thread: one
// page-sized response every `gap` microseconds (a request's time under load,
// or a quiet pace at which the sender has gone to sleep and must be woken).
// Only the hand-over is timed; a thread of the bench reads the responses.
void BM_ResponseHandOver(benchmark::State& state) {
  Peers::Instance();  // the runtime directory
  static constexpr const char* kSlot = "\\\\.\\mailslot\\bench.handover";
  std::string error;
  std::unique_ptr<Mailslot> reader = Mailslot::Create(kSlot, kMailslotMaxMessageSize, 100, &error);
  if (!reader) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::atomic<bool> done{false};
  std::thread reading([&] {
    MailslotMessage message;
    while (!done) reader->Read(&message);
  });
  const auto body = std::make_shared<const std::string>(Message(10 * 1024));
  const auto gap = std::chrono::microseconds(state.range(0));
  {
    ResponseSender sender;
    for (auto _ : state) {
      const auto pace = std::chrono::steady_clock::now() + gap;
      while (std::chrono::steady_clock::now() < pace) {
      }
      ResponseSender::Message message;
      message.mailslot = kSlot;
      message.prefix = "HANDLE: 17\r\n";
      message.body = body;
      const auto start = std::chrono::steady_clock::now();
      sender.Queue(std::move(message));
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  done = true;
  reading.join();
}

// Fixed counts: the timed part is tiny beside the gaps.
BENCHMARK(BM_ResponseHandOver)->Arg(80)->Iterations(20000)->UseManualTime();
BENCHMARK(BM_ResponseHandOver)->Arg(1000)->Iterations(2000)->UseManualTime();

}  // namespace
}  // namespace tralvo
