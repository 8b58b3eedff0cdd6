// The id of this process, asked of the system once: getpid() is a system
// call, and links, log lines and mailslot messages take the id many times
// per request. A forked child asks again. Any thread.
#pragma once

#include <sys/types.h>

namespace tralvo {

pid_t CurrentProcessId();

}  // namespace tralvo
