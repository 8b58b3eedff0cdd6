// The process-wide in-request mark: set by the command line while a request
// is being served, so that components show no status texts meanwhile. Any
// thread.
#pragma once

namespace tralvo {

bool InRequest();
void SetInRequest(bool inRequest);

}  // namespace tralvo
