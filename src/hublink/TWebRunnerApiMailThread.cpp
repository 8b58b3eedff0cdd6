/*
 * Connects a mailslot listener to an incoming-mail worker and announces the command line's
 * mailslot to the hub. Messages pass from the listener thread into the worker's queue, and the
 * worker deals with them on its own thread. Destruction runs the other way from the flow: the
 * listener stops first, so it cannot add to a worker that is going away.
 */
#include "hublink/TWebRunnerApiMailThread.h"

#include "base/TextUtil.h"
#include "hublink/TWebCommandLineIncomingMail.h"
#include "hublink/apicall.h"

namespace tralvo {
namespace {

std::string Announcement(const std::string& mailTag, const std::string& mailslotName,
                         const char* word) {
  // If the full name is this prefix followed by "Desk" and the tag is "T1", the hello is
  // "CMD|T1|Desk|HELO". A full name without the prefix goes in whole.
  const std::string prefix = std::string(kMailslotPrefix) + "WebApp.";
  const std::string full = FullMailslotName(mailslotName);
  const std::string shortName = StartsText(prefix, full) ? full.substr(prefix.size()) : full;
  return "CMD|" + mailTag + "|" + shortName + "|" + word;
}

}  // namespace

TWebRunnerApiMailThread::TWebRunnerApiMailThread(std::string mailslotName, MailLink& link,
                                                 std::unique_ptr<TWebRunnerApiIncomingMail> worker)
    : TMailBoxListenerThread(std::move(mailslotName)), link_(link), worker_(std::move(worker)) {
  // The worker must not be null. It runs before the listener can deliver anything.
  worker_->Resume();
}

TWebRunnerApiMailThread::~TWebRunnerApiMailThread() {
  StopListening();
  worker_->TerminateAndWake();
  // Messages still queued are not processed, as the worker's loop checks for termination before
  // each one.
  worker_->TerminateAndWait();
}

void TWebRunnerApiMailThread::MessageArrived(const std::string& message) {
  // Queued first, because the base call may block until the main thread has run a handler, or
  // throw.
  worker_->Enqueue(message);
  TMailBoxListenerThread::MessageArrived(message);
}

TWebCommandLineMailThread::TWebCommandLineMailThread(std::string mailslotName, MailLink& link)
    : TWebRunnerApiMailThread(mailslotName, link,
                              std::make_unique<TWebCommandLineIncomingMail>(link)) {
  WriteRetryScope retries(kHelloRetries);
  // Sent while the listener is still suspended; the mailslot is created only after Resume().
  WriteToHub(HelloMessage(link.MailTag(), MailslotName()));  // the hub may not be there
}

TWebCommandLineMailThread::~TWebCommandLineMailThread() {
  // The goodbye goes out once nothing reads the mailslot any more. The base destructor repeats the
  // stop without effect, then ends the worker.
  StopListening();
  WriteRetryScope retries(kGoodbyeRetries);
  WriteToHub(GoodbyeMessage(Link().MailTag(), MailslotName()));
}

std::string TWebCommandLineMailThread::HelloMessage(const std::string& mailTag,
                                                    const std::string& mailslotName) {
  return Announcement(mailTag, mailslotName, "HELO");
}

std::string TWebCommandLineMailThread::GoodbyeMessage(const std::string& mailTag,
                                                      const std::string& mailslotName) {
  return Announcement(mailTag, mailslotName, "EXIT");
}

}  // namespace tralvo
