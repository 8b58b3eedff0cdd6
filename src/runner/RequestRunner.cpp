/*
 * Carries one request to an application process and brings its answer back. Run guards Exchange,
 * which borrows a mailbox, sends the message with a fresh connect id, waits, and turns the text
 * into a response or a message page. Idle mailboxes sit in a list shared under a mutex; the
 * connect id tells a late answer to an earlier request from the one awaited. A mailbox goes back
 * only after an answer, otherwise it is dropped.
 */
#include "runner/RequestRunner.h"

#include <unistd.h>

#include "base/InfoLog.h"
#include "base/TextUtil.h"
#include "hublink/apicall.h"
#include "platform/Paths.h"
#include "platform/ProcessId.h"
#include "platform/TickCount.h"
#include "runner/ConfinedFiles.h"
#include "runner/RunnerMailbox.h"
#include "runner/SecureRandom.h"

namespace tralvo {
namespace {

std::string OutputFileName(const SpoolDirectory& spool) {
  return IncludeTrailingDelimiter(NativePath(spool.Directory())) + "wo" +
         std::to_string(SecureRandomBetween(100000000000000, 999999999999999)) + ".htm";
}

constexpr size_t kMostIdleMailboxes = 128;

// The hub's own answer to an earlier request of a mailbox used again.
bool MeantForAnother(const std::string& message, std::string_view connectId) {
  const std::optional<std::string_view> tagged = ConnectIdOf(message);
  // An untagged message is accepted as our own; only a different tag rejects it.
  return tagged && *tagged != connectId;
}

// A response for a mailslot target carries the response itself; an output
// file is announced by "." on the input mailslot (a notice whose file is
// not there is an earlier request's).
std::optional<std::string> AwaitResponse(RunnerMailbox& mailbox, std::string_view connectId,
                                         const std::string& outputFile, uint32_t timeoutMs) {
  // One deadline covers the whole wait, so stale messages do not extend it: with 30000 ms and a
  // stale message after 10000, the next wait is 20000. The test against now also keeps the
  // unsigned difference above zero.
  const uint64_t deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    const uint64_t now = GetTickCount64();
    if (now >= deadline) return std::nullopt;
    std::optional<std::string> message = mailbox.Receive(static_cast<uint32_t>(deadline - now));
    if (!message) return std::nullopt;
    if (outputFile.empty()) {
      if (MeantForAnother(*message, connectId)) continue;
      return message;
    }
    if (*message != ".") continue;
    std::optional<std::string> text = ReadWholeFile(outputFile, kLargestSentFile);
    if (!text) continue;
    ::unlink(outputFile.c_str());
    if (MeantForAnother(*text, connectId)) continue;
    return text;
  }
}

}  // namespace

RequestRunner::RequestRunner(RunnerConfig config, HubSender toHub, DoneNotice done)
    : config_(std::move(config)), toHub_(std::move(toHub)), done_(std::move(done)) {
  if (!toHub_) toHub_ = [](std::string_view message) { return WriteToHub(message); };
}

RunnerResponse RequestRunner::Run(HttpRequestFacts facts, const FormContent& form,
                                  SpoolDirectory& spool) {
  try {
    return Exchange(facts, form, spool);
  } catch (const std::exception& failure) {
    WriteInfoLog(std::string("Runner: request failed: ") + failure.what());
    return PlainPage(500, "The request could not be passed on.");
  }
}

// Only the list is touched under the lock; clearing or creating a mailbox happens outside it, so
// other threads are not held up.
std::unique_ptr<RunnerMailbox> RequestRunner::TakeMailbox(std::string* error) {
  std::unique_ptr<RunnerMailbox> mailbox;
  {
    std::lock_guard lock(idleMutex_);
    if (!idle_.empty()) {
      mailbox = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!mailbox) return RunnerMailbox::Create(error);
  mailbox->DiscardWaiting();
  return mailbox;
}

void RequestRunner::GiveBack(std::unique_ptr<RunnerMailbox> mailbox) {
  std::lock_guard lock(idleMutex_);
  if (idle_.size() < kMostIdleMailboxes) idle_.push_back(std::move(mailbox));
}

RunnerResponse RequestRunner::Exchange(HttpRequestFacts& facts, const FormContent& form,
                                       SpoolDirectory& spool) {
  std::string error;
  std::unique_ptr<RunnerMailbox> mailbox = TakeMailbox(&error);
  if (!mailbox) {
    WriteInfoLog("Runner: no mailslot for the response: " + error);
    return PlainPage(500, "The request could not be passed on.");
  }
  const std::string outputFile = config_.outputFiles ? OutputFileName(spool) : std::string();
  // Set before the description is built, which writes it as its Output File line.
  facts.outputName = outputFile.empty() ? mailbox->Name() : outputFile;
  // The process id keeps runners in different processes apart, the atomic counter the threads in
  // this one.
  const std::string connectId =
      std::to_string(CurrentProcessId()) + "." + std::to_string(++connectCounter_);
  const std::string message =
      BuildRequestMessage(connectId, facts.scriptPath, mailbox->Name(), facts.outputName,
                          facts.queryString, BuildRequestDescription(facts, form));
  // With the hub out of reach the exchange ends here: no done notice goes out, and the mailbox is
  // destroyed instead of given back.
  if (!toHub_(message)) return MessagePage(config_.noHubPage, 503, "The hub does not answer.");
  std::optional<std::string> text =
      AwaitResponse(*mailbox, connectId, outputFile, config_.timeoutMs);
  // Comes before the test of text, so a time-out is reported as well.
  if (done_) done_(connectId);
  // After a time-out an unread output file may be left; after an answer it is already gone and
  // this call has no effect.
  if (!outputFile.empty()) ::unlink(outputFile.c_str());
  if (!text) return MessagePage(config_.timeoutPage, 504, "The page was not produced in time.");
  GiveBack(std::move(mailbox));
  RunnerResponse response = ParseResponseTextMoved(std::move(*text));
  // A hidden handle: the hub keeps the session on this process.
  if (!response.handleTag.empty()) {
    WriteRetryScope once(1);
    // The result is ignored: a failed notice does not spoil the answer already in hand.
    toHub_("RUN|AFFINITY|" + SafeLineValue(response.handleTag));
  }
  if (!response.sendFile.empty()) return SendFileResponse(response.sendFile);
  return response;
}

RunnerResponse RequestRunner::SendFileResponse(const std::string& sendFile) const {
  const std::optional<std::string> file = ConfinedSendFile(config_.documentRoot, sendFile);
  std::optional<std::string> content;
  if (file) content = ReadWholeFile(*file, kLargestSentFile);
  if (!content) {
    WriteInfoLog("Runner: SENDFILE refused (missing or outside the document root): " + sendFile);
    return PlainPage(404, "The file is not available.");
  }
  RunnerResponse response;
  response.contentType = ContentTypeOf(*file);
  response.body = std::move(*content);
  return response;
}

// The setting's form decides: a URL gives a 302 and leaves status unused, a leading < means HTML
// text, and the rest is tried as a path under the document root.
RunnerResponse RequestRunner::MessagePage(const std::string& setting, int status,
                                          std::string_view fallbackText) const {
  const std::string page = Trim(setting);
  if (StartsText("http://", page) || StartsText("https://", page)) {
    RunnerResponse response = PlainPage(302, fallbackText);
    response.location = page;
    return response;
  }
  if (!page.empty() && page.front() == '<') {
    RunnerResponse response = PlainPage(status, fallbackText);
    response.body = page;
    return response;
  }
  // The fallback page is built first, so a file that cannot be read leaves its text in place; a
  // file that is read replaces type and body but keeps status.
  RunnerResponse response = PlainPage(status, fallbackText);
  if (const std::optional<std::string> file = ConfinedFile(config_.documentRoot, page)) {
    if (std::optional<std::string> content = ReadWholeFile(*file, kLargestSentFile)) {
      response.contentType = ContentTypeOf(*file);
      response.body = std::move(*content);
    }
  }
  return response;
}

}  // namespace tralvo
