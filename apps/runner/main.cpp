// tralvo-runner: the CGI runner. A web server starts it per request (CGI
// environment, the body on standard input); it turns the request into a
// request message through the hub, waits for the application's response
// and prints it as a CGI response. No arguments.
#include <cstdio>
#include <signal.h>

#include "CgiRequest.h"
#include "base/InfoLog.h"
#include "platform/TApplication.h"
#include "runner/RequestRunner.h"
#include "server/RunnerSettings.h"

int main() {
  using namespace tralvo;
  ::signal(SIGPIPE, SIG_IGN);
  TApplication::Instance();

  std::string warning;
  RunnerConfig config = LoadRunnerConfig(&warning);
  if (!warning.empty()) WriteInfoLog("Runner: " + warning);
  const Environment environment = ProcessEnvironment();
  HttpRequestFacts facts = CgiFacts(environment);
  if (!facts.scriptPath.empty()) config.scriptPath = facts.scriptPath;
  facts.scriptPath = config.scriptPath;
  if (facts.serverSoftware.empty()) facts.serverSoftware = config.serverSoftware;

  RequestRunner runner(config);
  const bool head = facts.method == "HEAD";
  RunnerResponse response;
  SpoolDirectory spool(config.spoolDirectory);
  FormCollector form(spool, config.limits);
  std::string body;
  int status = 0;
  std::string error;
  if (facts.contentLength > config.limits.maxBodyBytes) {
    response = PlainPage(413, "The request body is too large.");
  } else if (!ReadBody(stdin, facts.contentLength, &body)) {
    response = PlainPage(400, "The request body ended early.");
  } else if (!CollectBody(facts.contentType, body, form, config.limits.maxFields, &status,
                          &error)) {
    response = PlainPage(status, "The request body cannot be read.");
  } else {
    response = runner.Run(facts, form.Content(), spool);
  }
  const std::string text = CgiResponseText(response, head);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  CloseRunnerSettings();
  return 0;
}
