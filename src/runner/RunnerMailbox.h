// A runner's own mailslot for its requests, one at a time: its name goes
// into the request message as input and output name, and the response (or
// the completion notice of an output file) comes back on it. Pieced
// messages are put together again. One request's thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "hublink/MailPieceAssembler.h"

namespace tralvo {

class Mailslot;

class RunnerMailbox {
 public:
  // A mailslot of a name no other request uses; nullptr (with *error) when
  // it cannot be made.
  static std::unique_ptr<RunnerMailbox> Create(std::string* error);
  ~RunnerMailbox();

  // "\\.\mailslot\TralvoRun.<pid>.<counter>"
  const std::string& Name() const { return name_; }

  // The next whole, non-empty message; nullopt when none came within timeoutMs.
  std::optional<std::string> Receive(uint32_t timeoutMs);
  // Drops whatever came since the last request, before the next one.
  void DiscardWaiting();

 private:
  RunnerMailbox(std::string name, std::unique_ptr<Mailslot> mailslot);

  std::string name_;
  std::unique_ptr<Mailslot> mailslot_;
  MailPieceAssembler assembler_;
};

}  // namespace tralvo
