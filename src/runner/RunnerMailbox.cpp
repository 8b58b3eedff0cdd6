/*
 * Gives a runner its own mailslot and rebuilds whole messages from the pieces that arrive there.
 * Receive feeds pieces to the assembler until a message is complete. The assembler outlives a
 * single Receive, so pieces of a request that timed out may linger until DiscardWaiting clears
 * slot and assembler.
 */
#include "runner/RunnerMailbox.h"

#include <atomic>
#include <unistd.h>

#include "hublink/apicall.h"
#include "platform/Mailslot.h"
#include "platform/TickCount.h"

namespace tralvo {

std::unique_ptr<RunnerMailbox> RunnerMailbox::Create(std::string* error) {
  static std::atomic<uint64_t> counter{0};
  // The process id separates running processes and the atomic counter separates mailboxes within
  // one, even when threads create them at once.
  const std::string name = std::string(kMailslotPrefix) + "TralvoRun." +
                           std::to_string(::getpid()) + "." + std::to_string(++counter);
  std::unique_ptr<Mailslot> mailslot =
      Mailslot::Create(name, kMailslotMaxMessageSize, kMailslotReadTimeoutMs, error);
  if (!mailslot) return nullptr;
  return std::unique_ptr<RunnerMailbox>(new RunnerMailbox(name, std::move(mailslot)));
}

RunnerMailbox::RunnerMailbox(std::string name, std::unique_ptr<Mailslot> mailslot)
    : name_(std::move(name)), mailslot_(std::move(mailslot)) {}

RunnerMailbox::~RunnerMailbox() = default;

void RunnerMailbox::DiscardWaiting() {
  uint64_t messageId = 0;
  std::string_view piece;
  for (;;) {
    // A time-out of 0 takes only what is already there. Stopping on kFailed as well keeps a broken
    // slot from looping forever.
    const Mailslot::ReadResult result = mailslot_->ReadView(&messageId, &piece, 0);
    if (result == Mailslot::ReadResult::kTimedOut || result == Mailslot::ReadResult::kFailed) break;
  }
  // Forgets half-received messages along with the waiting ones.
  assembler_ = MailPieceAssembler();
}

std::optional<std::string> RunnerMailbox::Receive(uint32_t timeoutMs) {
  const uint64_t deadline = GetTickCount64() + timeoutMs;
  std::string message;
  for (;;) {
    const uint64_t now = GetTickCount64();
    // Tested before the subtraction below, which would otherwise wrap. All pieces share one
    // deadline: with 45000 ms allowed and 12000 used, the next read waits 33000 at most.
    if (now >= deadline) return std::nullopt;
    uint64_t messageId = 0;
    std::string_view piece;
    const Mailslot::ReadResult result =
        mailslot_->ReadView(&messageId, &piece, static_cast<uint32_t>(deadline - now));
    if (result == Mailslot::ReadResult::kTimedOut) return std::nullopt;
    if (result != Mailslot::ReadResult::kMessage) continue;
    if (assembler_.Add(messageId, piece, GetTickCount64(), &message) !=
        MailPieceAssembler::Result::kComplete)
      continue;
    if (!message.empty()) return message;
  }
}

}  // namespace tralvo
