// The listener thread: creates a mailslot, reads it until told to stop, puts
// pieced messages together again and delivers each whole message through
// MessageArrived (on the listener thread). Handlers run on the main thread.
//
// Stopping: Terminate(), then an empty text message to the mailslot wakes a
// waiting read (StopListening() does both and waits). A failure to create the
// mailslot or to read it ends the thread; see FatalError().
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hublink/KernelObjects.h"
#include "hublink/MailPieceAssembler.h"
#include "hublink/TqkThread.h"
#include "hublink/apicall.h"

namespace tralvo {

class Mailslot;

class TMailBoxListenerThread : public TqkThread {
 public:
  using Handler = std::function<void(TMailBoxListenerThread& sender)>;

  // Created suspended; Resume() starts it.
  explicit TMailBoxListenerThread(std::string mailslotName,
                                  size_t maxMessageSize = kMailslotMaxMessageSize,
                                  uint32_t readTimeoutMs = kMailslotReadTimeoutMs);
  ~TMailBoxListenerThread() override;

  // Terminate(), the wake-up message, WaitFor(). Owner thread.
  void StopListening();

  // The whole message delivered last. Any thread; handlers read it.
  std::string LastMessage() const;
  // Bytes of the last piece read.
  size_t LastReadLength() const { return lastReadLength_; }
  const std::string& MailslotName() const { return mailslotName_; }
  size_t MaxMessageSize() const { return maxMessageSize_; }
  uint32_t ReadTimeout() const { return readTimeoutMs_; }
  // True once the mailslot exists (and until it is closed). Any thread.
  bool Listening() const { return listening_; }

  // Set these before Resume().
  void SetOnMessage(Handler handler) { onMessage_ = std::move(handler); }
  void SetOnTimeOut(Handler handler) { onTimeOut_ = std::move(handler); }
  // Run the handler steps on the main thread even when no handler is set.
  void SetSynchronizeAlways(bool always) { synchronizeAlways_ = always; }
  void SetStopAfterTimeOut(bool stop) { stopAfterTimeOut_ = stop; }

 protected:
  void Execute() override;
  // A whole message arrived (listener thread). Runs RunMessageHandler on the
  // main thread when there is a handler (or the option says so).
  virtual void MessageArrived(const std::string& message);
  // Main thread: calls the message handler.
  virtual void RunMessageHandler();
  // No message within the read time-out (listener thread).
  virtual void TimedOut();
  // Main thread: calls the time-out handler.
  virtual void RunTimeOutHandler();

 private:
  void CreateMailbox();
  // Makes delivered_ the last message and hands it to MessageArrived.
  void Deliver();

  std::string mailslotName_;
  size_t maxMessageSize_;
  uint32_t readTimeoutMs_;
  std::unique_ptr<Mailslot> mailbox_;
  MailPieceAssembler assembler_;
  mutable TqkCriticalSection lock_;  // guards lastMessage_ (written by the listener thread only)
  std::string lastMessage_;
  std::string delivered_;  // the assembler's output, reused
  std::atomic<size_t> lastReadLength_{0};
  std::atomic<bool> listening_{false};
  Handler onMessage_;
  Handler onTimeOut_;
  bool synchronizeAlways_ = false;
  bool stopAfterTimeOut_ = false;
};

}  // namespace tralvo
