// The sending of finished responses on a thread of its own. Sending a
// response datagram costs the thread that serves requests about as much as
// a small part of a page (most of it the kernel waking the reader), so while
// the hub link runs, the serving thread hands each finished response over and
// goes on with the next request.
//
// What is handed over goes out in the order it was handed over, each
// message whole: responses (data messages), the completion notices of
// responses written to files, the write of the trace lines held back
// during a request (so they still follow the response they belong to), and
// the file writes handed over while the sender runs (HandedOverWrites.h: a
// session file saved before its request's response is handed over is
// written before that response goes out).
// Stopping sends everything queued first, so nothing that was finished is
// lost when the process ends.
//
// Threads: an instance's Queue and Flush may be called from any thread but
// its own. The process-wide sender (Start, Stop, Send) belongs to the main
// thread; the hub link starts it with its listener and stops it before its
// goodbye.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/HandedOverWrites.h"

namespace tralvo {

class ResponseSender {
 public:
  struct Message {
    enum class Kind {
      kResponse,          // prefix + body as one data message to the mailslot
      kCompletionNotice,  // "." to the mailslot: the response file is complete
      kTraceLines,        // the trace lines held back during the request
      kFileWrite,         // runs `write`
    };
    Kind kind = Kind::kResponse;
    std::string mailslot;
    std::string prefix;
    std::shared_ptr<const std::string> body;
    int openAttempts = 0;  // 0: those of the thread that hands the message over
    std::unique_ptr<HandedOverWrite> write;
  };

  // Starts the sending thread.
  ResponseSender();
  // Sends what is queued, then ends the thread.
  ~ResponseSender();
  ResponseSender(const ResponseSender&) = delete;
  ResponseSender& operator=(const ResponseSender&) = delete;

  // Queues a message. Waits while kMostQueued messages are waiting, so a
  // reader that stays behind holds its senders back as it did when they
  // sent themselves.
  void Queue(Message message);
  // Returns once everything queued before the call has been sent.
  void Flush();

  // Sends a message now on the calling thread; a failure goes to the info
  // log. True when it went out.
  static bool Deliver(const Message& message);

  // The process-wide sender. Start and Stop nest: the sender runs from the
  // first Start to the last Stop, and every Stop first sends what is queued
  // (a link says goodbye to the hub after its responses). While it runs it
  // takes the handed-over file writes. Main thread.
  static void Start();
  static void Stop();
  // Hands the message to the process-wide sender while it runs (true: it
  // will go out), else delivers it now (the result of Deliver).
  static bool Send(Message message);

  static constexpr size_t kMostQueued = 64;

 private:
  void Run();
  // After a message the sender naps for a while before it sleeps: under
  // load the next response comes within a request's time, and waking a
  // sleeping sender would cost the serving thread a few microseconds for
  // every one. A message queued meanwhile waits for the end of the nap.
  // (Yielding instead of napping slowed the serving thread down more than
  // the wake-ups cost.) Idle, the sender sleeps until woken.
  void Doze(std::unique_lock<std::mutex>& lock);
  static constexpr std::chrono::microseconds kNap{20};
  static constexpr std::chrono::microseconds kDozeTime{250};

  std::mutex mutex_;
  std::condition_variable wakeUp_;   // the sender: a message or the stop
  std::condition_variable changed_;  // the others: a message went out
  std::deque<Message> queue_;
  uint64_t queuedCount_ = 0;  // messages queued since the start
  uint64_t sentCount_ = 0;    // of those, the ones sent (or given up)
  bool sleeping_ = false;     // the sender sleeps until wakeUp_ is notified
  int waiting_ = 0;           // threads waiting for changed_
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tralvo
