// The road of one request that both runners share: the request message
// through the hub to an application process, the wait for the response on
// the runner's own mailslot (or for the completion notice of an output
// file), and the response read into a RunnerResponse, with the message
// pages of the runner settings when the hub is absent or too slow.
// Any thread; each request uses its own mailbox.
//
// The messages for the hub go through its mailslot, unless the runner is
// given a sender of its own: the runner inside the hub's process hands them
// to the hub directly. The answers come back through the mailbox either way.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runner/FormCollector.h"
#include "runner/RequestMapping.h"
#include "runner/ResponseText.h"
#include "runner/RunnerConfig.h"
#include "runner/RunnerMailbox.h"
#include "runner/SpoolDirectory.h"

namespace tralvo {

class RequestRunner {
 public:
  // Takes a message for the hub; false when the hub cannot be reached.
  using HubSender = std::function<bool(std::string_view message)>;

  // Told the connect id of each request the runner is done with: answered,
  // or given up after the time-out.
  using DoneNotice = std::function<void(std::string_view connectId)>;

  // Without a sender the messages go to the hub's mailslot.
  explicit RequestRunner(RunnerConfig config, HubSender toHub = {}, DoneNotice done = {});

  const RunnerConfig& Config() const { return config_; }

  // Sends the request (facts and the collected form) and returns the answer
  // for the browser. Never throws.
  RunnerResponse Run(HttpRequestFacts facts, const FormContent& form, SpoolDirectory& spool);

  // The answer for a page setting of the runner settings (a URL path of a
  // file below the document root, a URL, or HTML text), with `status`.
  RunnerResponse MessagePage(const std::string& setting, int status,
                             std::string_view fallbackText) const;

  // The file a "SENDFILE: " response names, when it lies below the document
  // root; else a 404 page.
  RunnerResponse SendFileResponse(const std::string& sendFile) const;

 private:
  RunnerResponse Exchange(HttpRequestFacts& facts, const FormContent& form, SpoolDirectory& spool);
  // A mailbox that waits for no answer: one given back, or a new one.
  std::unique_ptr<RunnerMailbox> TakeMailbox(std::string* error);
  // Only after its request was answered: after a time-out the answer may
  // still come, and it must not reach the next request.
  void GiveBack(std::unique_ptr<RunnerMailbox> mailbox);

  RunnerConfig config_;
  HubSender toHub_;
  DoneNotice done_;
  std::atomic<uint64_t> connectCounter_{0};
  // Mailboxes are used again: making one binds a socket file and ending
  // it removes the file, a third of the runner's time per request.
  std::mutex idleMutex_;
  std::vector<std::unique_ptr<RunnerMailbox>> idle_;
};

// The largest file a runner reads into an answer.
inline constexpr size_t kLargestSentFile = size_t{256} << 20;

}  // namespace tralvo
