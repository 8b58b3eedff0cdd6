/*
 * Sends one administrative request to the running hub and turns the reply into printed text and an
 * exit code.
 */
#include "OperatorClient.h"

#include <cstdio>
#include <memory>

#include "hublink/apicall.h"
#include "runner/RunnerMailbox.h"

namespace tralvo {
namespace {

constexpr uint32_t kAnswerWaitMs = 5000;

int Ask(const std::string& request) {
  std::string error;
  std::unique_ptr<RunnerMailbox> mailbox = RunnerMailbox::Create(&error);
  if (!mailbox) {
    std::fprintf(stderr, "tralvo-hub: %s\n", error.c_str());
    return 1;
  }
  // The mailbox exists before the request goes out, because the request carries its name.
  if (!WriteToHub("ADM|" + mailbox->Name() + "|" + request)) {
    std::fprintf(stderr, "tralvo-hub: no hub is running\n");
    return 1;
  }
  const std::optional<std::string> answer = mailbox->Receive(kAnswerWaitMs);
  if (!answer) {
    std::fprintf(stderr, "tralvo-hub: the hub did not answer\n");
    return 1;
  }
  std::fwrite(answer->data(), 1, answer->size(), stdout);
  if (answer->empty() || answer->back() != '\n') std::fputc('\n', stdout);
  // An answer that starts with ERR is still printed on standard output; only the exit code tells
  // it apart.
  return answer->rfind("ERR", 0) == 0 ? 1 : 0;
}

}  // namespace

int RunOperatorList() {
  return Ask("LIST");
}

int RunOperatorSend(const std::string& target, const std::string& word,
                    const std::string& argument) {
  // The bar separates the fields, so a target "a|b" would push word and argument one place along.
  for (const std::string& field : {target, word, argument}) {
    if (field.find_first_of("|\r\n") != std::string::npos) {
      std::fprintf(stderr, "tralvo-hub: \"|\" and line breaks cannot stand in a command\n");
      return 2;
    }
  }
  return Ask("SEND|" + target + "|" + word + "|" + argument);
}

}  // namespace tralvo
