// The application's response writer as the hub information sees it: the
// hub file may switch its "HTTP:" colon and its HTTP header on. The
// application object installs its output here while it exists. Main thread.
#pragma once

namespace tralvo {

class THubOutputTarget {
 public:
  virtual ~THubOutputTarget() = default;
  virtual void SetHTTPColon(bool on) = 0;
  virtual void SetUseHTTPHeader(bool on) = 0;
};

// nullptr while there is no application output.
THubOutputTarget* HubOutputTarget();
void SetHubOutputTarget(THubOutputTarget* target);  // not owned

}  // namespace tralvo
