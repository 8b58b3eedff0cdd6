// The application object's side of browser detection: the request cycle,
// the link builders and the expires macro ask the browser information that
// the request reader runs (BrowserInfo.h). Without one they get the
// engine's answers: no hash, no anchors in query strings, no pragma.
#include "macros/BrowserInfo.h"
#include "macros/webanim.h"

namespace tralvo {

namespace {

// The browser information, caught up with the request being served.
TkwBrowserInfo* CurrentBrowserInfo(const TWebOutputApp& app) {
  TkwBrowserInfo* info = BrowserInfoOf(app);
  if (info != nullptr) info->FollowRequest();
  return info;
}

}  // namespace

std::string TWebAnimatedApp::BrowserHash() {
  TkwBrowserInfo* info = CurrentBrowserInfo(*this);
  if (info == nullptr) return TWebOutputApp::BrowserHash();
  // The hash is asked once the request's session is chosen (for a new
  // session and for the browser check), which is when the flags of the
  // session can be settled.
  info->SettleSessionState(NewSession());
  return info->UserAgentHash();
}

void TWebAnimatedApp::SetBrowserStatus(std::string_view text) {
  if (TkwBrowserInfo* info = BrowserInfoOf(*this)) info->SetStatus(text);
}

bool TWebAnimatedApp::BrowserWantsPragmaNoCache() {
  TkwBrowserInfo* info = CurrentBrowserInfo(*this);
  return info != nullptr && info->ExpireWithPragmaNocache();
}

bool TWebAnimatedApp::AnchorInQueryString() const {
  const TkwBrowserInfo* info = CurrentBrowserInfo(*this);
  return info != nullptr && info->AnchorInQueryString();
}

}  // namespace tralvo
