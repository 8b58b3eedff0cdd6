/*
 * Sets up the request state of a runner component and forwards page building and file-name
 * extraction to free functions, giving them the stored script URL and query text.
 */
#include "hublink/TWebRunner.h"

#include <unistd.h>

#include "server/RunnerMessagePage.h"
#include "server/RunnerSettings.h"

namespace tralvo {

TWebRunner::TWebRunner(TComponent* owner)
    : TWebIniLink(owner),
      connectId_(std::to_string(gettid())),
      timeoutMs_(tralvo::RunnerTimeoutMs()),
      options_(tralvo::RunnerOptions()) {}

const ClassInfo& TWebRunner::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TWebRunner>("TWebRunner", &TWebIniLink::StaticClass()).Creator().Build();
  return info;
}

void TWebRunner::SetConnectId(std::string_view connectId) {
  // A text of 300 characters keeps its first 255; a shorter or empty one is stored whole.
  connectId_ = std::string(connectId.substr(0, kMaxConnectIdLength));
}

std::string TWebRunner::RunnerMessagePage(std::string_view message, std::string_view mode) const {
  // The namespace qualifier selects the free function; the bare name would find this member.
  return tralvo::RunnerMessagePage(message, mode, scriptUrl_, queryString_, PageTitle());
}

std::string TWebRunner::ScriptFileName() const {
  return tralvo::ScriptFileName(scriptUrl_);
}

}  // namespace tralvo
