// The listener of a link component: every whole message goes to the link's
// incoming-mail worker, then to the listener's own handlers. The worker is
// started with the listener and stopped after it.
#pragma once

#include <memory>
#include <string>

#include "hublink/MailLink.h"
#include "hublink/TMailBoxListenerThread.h"
#include "hublink/TWebRunnerApiIncomingMail.h"

namespace tralvo {

class TWebRunnerApiMailThread : public TMailBoxListenerThread {
 public:
  // Created suspended (Resume() starts the listener); the worker runs at once.
  TWebRunnerApiMailThread(std::string mailslotName, MailLink& link,
                          std::unique_ptr<TWebRunnerApiIncomingMail> worker);
  // Stops the listener, then the worker (woken, so it ends at once).
  ~TWebRunnerApiMailThread() override;

  MailLink& Link() { return link_; }
  TWebRunnerApiIncomingMail& Worker() { return *worker_; }

 protected:
  void MessageArrived(const std::string& message) override;

 private:
  MailLink& link_;
  std::unique_ptr<TWebRunnerApiIncomingMail> worker_;
};

// The application's command line listener: its worker hands messages to the
// main thread, and it sends the hello message when created and the goodbye
// message when released (main thread).
class TWebCommandLineMailThread : public TWebRunnerApiMailThread {
 public:
  TWebCommandLineMailThread(std::string mailslotName, MailLink& link);
  ~TWebCommandLineMailThread() override;

  // "CMD|" + mail tag + "|" + the mailslot name without "\\.\mailslot\WebApp."
  // + "|HELO" (or "|EXIT").
  static std::string HelloMessage(const std::string& mailTag, const std::string& mailslotName);
  static std::string GoodbyeMessage(const std::string& mailTag, const std::string& mailslotName);

  static constexpr int kHelloRetries = 1;
  static constexpr int kGoodbyeRetries = 2;
};

}  // namespace tralvo
