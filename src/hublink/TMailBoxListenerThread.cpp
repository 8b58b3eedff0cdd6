/*
 * Reads a mailslot in a loop on its own thread and joins the pieces of each message. A finished
 * text moves from delivered_ to lastMessage_ in Deliver and then to MessageArrived, which blocks
 * in Synchronize while the main thread runs a handler; nothing is read meanwhile. Stopping sets
 * the termination flag before it writes the wake-up text, so the woken loop finds the flag set.
 */
#include "hublink/TMailBoxListenerThread.h"

#include <algorithm>
#include <mutex>

#include "base/Exception.h"
#include "base/InfoLog.h"
#include "hublink/RetryPause.h"
#include "platform/Directories.h"
#include "platform/Mailslot.h"
#include "platform/TApplication.h"
#include "platform/TickCount.h"

namespace tralvo {
namespace {

constexpr int kCreateAttempts = 3;
constexpr uint32_t kLongestCreatePause = 199;
constexpr size_t kSmallestReadBuffer = 128;
constexpr uint64_t kStaleSweepMs = 10000;

}  // namespace

TMailBoxListenerThread::TMailBoxListenerThread(std::string mailslotName, size_t maxMessageSize,
                                               uint32_t readTimeoutMs)
    : mailslotName_(std::move(mailslotName)),
      maxMessageSize_(maxMessageSize),
      readTimeoutMs_(readTimeoutMs) {}

// A derived class that overrides the virtual steps must call StopListening() in its own
// destructor, because the thread could otherwise call an override whose object part is already
// gone. The repeated call here then finds the thread finished.
TMailBoxListenerThread::~TMailBoxListenerThread() {
  StopListening();
}

void TMailBoxListenerThread::StopListening() {
  Terminate();
  // A thread that never started or has already left Execute reads nothing, so no wake-up text is
  // written. WaitFor returns at once for the first and joins the second.
  if (!Started() || Finished()) {
    WaitFor();
    return;
  }
  WriteSlotText(mailslotName_, "");  // wakes the read; ignored once termination is asked
  WaitFor();
}

std::string TMailBoxListenerThread::LastMessage() const {
  std::lock_guard lock(lock_);
  return lastMessage_;
}

void TMailBoxListenerThread::CreateMailbox() {
  std::string reason;
  const size_t bufferSize = std::max(kSmallestReadBuffer, maxMessageSize_);
  for (int attempt = 1; attempt <= kCreateAttempts; ++attempt) {
    // Three attempts have at most two pauses between them, so the random default adds no more than
    // 2 * 199 = 398 ms before the exception.
    if (attempt > 1) PauseForRetry(0, kLongestCreatePause);
    mailbox_ = Mailslot::Create(mailslotName_, bufferSize, readTimeoutMs_, &reason);
    if (mailbox_) return;
  }
  throw Exception("TMailBoxListenerThread.Execute could not CreateMailBox named " + mailslotName_ +
                  ".\t" + reason);
}

void TMailBoxListenerThread::Execute() {
  CreateMailbox();
  listening_ = true;
  // The destructor runs on a normal end and on the read exception alike. It is set up after
  // CreateMailbox, which leaves no mailbox when it throws. listening_ goes false before the
  // mailslot is closed, so Listening() does not report a mailslot already gone.
  struct CloseOnExit {
    TMailBoxListenerThread& thread;
    ~CloseOnExit() {
      thread.listening_ = false;
      thread.mailbox_.reset();
    }
  } closeOnExit{*this};

  TApplication& application = TApplication::Instance();
  uint64_t lastSweep = GetTickCount64();
  while (!application.Terminated() && !Terminated()) {
    uint64_t messageId = 0;
    std::string_view piece;
    const Mailslot::ReadResult result = mailbox_->ReadView(&messageId, &piece, readTimeoutMs_);
    const uint64_t now = GetTickCount64();
    // The sweep is checked only after a read returns, so a long read delays it. With lastSweep at
    // 5000, a read ending at 14999 skips it and one ending at 15000 runs it.
    if (now - lastSweep >= kStaleSweepMs) {
      lastSweep = now;
      if (const size_t dropped = assembler_.DropStale(now))
        WriteInfoLog(mailslotName_ + ": dropped " + std::to_string(dropped) +
                     " incomplete message(s) whose next piece never came");
    }
    switch (result) {
      case Mailslot::ReadResult::kTimedOut:
        if (!Terminated()) TimedOut();
        break;
      case Mailslot::ReadResult::kDropped:
        WriteInfoLog(mailslotName_ + ": " + mailbox_->LastError());
        break;
      case Mailslot::ReadResult::kFailed:
        // This leaves Execute; ThreadBody logs the text and keeps it for FatalError(). A dropped
        // read, in contrast, is only logged and the loop goes on.
        throw Exception(ProgramPath() + "\r\ncould not get MailSlotInfo \r\n" +
                        mailbox_->LastError());
      case Mailslot::ReadResult::kMessage: {
        // Whatever arrives after termination was asked is discarded, which includes the wake-up
        // text of StopListening.
        if (Terminated()) break;
        lastReadLength_ = piece.size();
        switch (assembler_.Add(messageId, piece, now, &delivered_)) {
          case MailPieceAssembler::Result::kComplete:
            Deliver();
            break;
          case MailPieceAssembler::Result::kTooLong:
            WriteInfoLog(mailslotName_ + ": dropped a message longer than " +
                         std::to_string(MailPieceAssembler::kLongestMessage) + " bytes");
            break;
          case MailPieceAssembler::Result::kKept:
          case MailPieceAssembler::Result::kSkipped:
            break;
        }
        break;
      }
    }
  }
}

void TMailBoxListenerThread::Deliver() {
  {
    std::lock_guard lock(lock_);
    // The swap needs the lock because LastMessage() may be copying the text on another thread.
    lastMessage_.swap(delivered_);  // delivered_ keeps the old buffer for the next message
  }
  try {
    // The text stays unchanged while a handler runs, since this thread waits in Synchronize and
    // cannot start the next delivery. A failing handler costs only its own message, not the loop.
    MessageArrived(lastMessage_);  // only this thread writes it, so reading needs no lock
  } catch (const ESynchronizeTerminated&) {
    // The application ended first; the loop ends on its own.
  } catch (const std::exception& error) {
    WriteInfoLog(mailslotName_ + ": a message handler failed: " + error.what());
  }
}

void TMailBoxListenerThread::MessageArrived(const std::string&) {
  // With synchronizeAlways_ set, an overridden RunMessageHandler is reached even without a
  // handler. The application can still end after this check; Synchronize then throws and Deliver
  // catches it.
  if ((onMessage_ || synchronizeAlways_) && !TApplication::Instance().Terminated())
    Synchronize([this] { RunMessageHandler(); });
}

void TMailBoxListenerThread::RunMessageHandler() {
  if (onMessage_) onMessage_(*this);
}

void TMailBoxListenerThread::TimedOut() {
  if ((onTimeOut_ || synchronizeAlways_) && !TApplication::Instance().Terminated()) {
    try {
      Synchronize([this] { RunTimeOutHandler(); });
    } catch (const ESynchronizeTerminated&) {
    } catch (const std::exception& error) {
      WriteInfoLog(mailslotName_ + ": the time-out handler failed: " + error.what());
    }
  }
  // Comes after the handler, so the handler still runs for the time-out that ends the loop.
  if (stopAfterTimeOut_) Terminate();
}

void TMailBoxListenerThread::RunTimeOutHandler() {
  if (onTimeOut_) onTimeOut_(*this);
}

}  // namespace tralvo
