// The hub link's mailslot transport: sending text and data messages to
// named mailslots (cut into pieces when long), and the names and sizes in
// use. Start here; the receiving side is TMailBoxListenerThread (listener)
// and TWebRunnerApiIncomingMail / TWebCommandLineIncomingMail (workers);
// MailLink.h is what a link component implements for them.
//
// Framing of pieces and the message catalogue: docs/formats/mailslot-messages.md.
//
// Every sender opens, writes and closes the target itself, so any thread may
// send. A send never blocks without a bound: a missing reader, a reader that
// is gone and a queue that stays full end in false after the retries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tralvo {

class MailslotWriter;

// The most a piece carries: a data piece, its leading "+" included; a text
// piece, its leading "+" not included.
inline constexpr size_t kMailslotPieceSize = 49024;
// The largest message a mailslot of this process accepts.
inline constexpr size_t kMailslotMaxMessageSize = 49152;
// How long a listener's read waits before it counts as timed out.
inline constexpr uint32_t kMailslotReadTimeoutMs = 1500;
// Open attempts of a message (1 for an empty one or while terminating).
inline constexpr int kMailslotWriteRetries = 5;
// How long a piece waits for room in a reader's full queue before the send
// fails: the reader is alive but stuck.
inline constexpr uint32_t kFullQueuePatienceMs = 3000;

inline constexpr const char* kMailslotPrefix = "\\\\.\\mailslot\\";
inline constexpr const char* kHubMailslot = "\\\\.\\mailslot\\Tralvo";
inline constexpr const char* kAdminMailslot = "\\\\.\\mailslot\\Tralvo.Admin";

// A name that contains "\mailslot\" (any case) as it is, any other with
// "\\.\mailslot\" in front: "Admin1" -> "\\.\mailslot\Admin1".
std::string FullMailslotName(std::string_view name);

// Text message to a mailslot. True when every piece was written whole;
// false for an empty name, a missing reader, or a queue that stayed full
// for kFullQueuePatienceMs (the sending stops at the first failed piece).
bool WriteSlotText(std::string_view mailslot, std::string_view text);

// WriteSlotText through the caller's own connection to `mailslot`, opened
// when empty and kept open for the next message; for a sender that needs
// the connection itself (the hub asks it how much of its sending the reader
// has not taken yet).
bool WriteSlotTextOn(std::unique_ptr<MailslotWriter>& writer, std::string_view mailslot,
                     std::string_view text);

// WriteSlotText to the hub's mailslot.
bool WriteToHub(std::string_view text);

// To `mailslot` when it is not empty, else to the hub.
bool WriteSlotOrHub(std::string_view mailslot, std::string_view text);

// Data message: prefix followed by `size` bytes of data. False for an empty
// name and when a piece could not be written.
bool WriteSlotData(std::string_view mailslot, std::string_view prefix, const void* data,
                   size_t size);

// The open attempts a message sent now by the calling thread gets: 1 for an
// empty one or while the application terminates, else the count of the
// innermost WriteRetryScope, else kMailslotWriteRetries.
int MailslotOpenAttempts(bool nothingToSend);

// WriteSlotText and WriteSlotData with `attempts` open attempts, for a
// message that another thread sends later on behalf of the one that asked
// for it (with that thread's MailslotOpenAttempts at the time).
bool WriteSlotText(std::string_view mailslot, std::string_view text, int attempts);
bool WriteSlotData(std::string_view mailslot, std::string_view prefix, const void* data,
                   size_t size, int attempts);

// While it lives, sends of the calling thread open their target with
// `retries` attempts instead of kMailslotWriteRetries (the hello and goodbye
// messages use 1 and 2). Scopes nest.
class WriteRetryScope {
 public:
  explicit WriteRetryScope(int retries);
  ~WriteRetryScope();
  WriteRetryScope(const WriteRetryScope&) = delete;
  WriteRetryScope& operator=(const WriteRetryScope&) = delete;

 private:
  int previous_;
};

}  // namespace tralvo
