// The operator's side of the hub: lists the application processes with
// their figures, or sends a hub command to one of them (or to every process
// of an AppID), through the running hub's mailslot.
#pragma once

#include <string>

namespace tralvo {

// Prints the hub's answer on standard output; the exit code: 0 when the hub
// answered OK, 1 otherwise.
int RunOperatorList();
int RunOperatorSend(const std::string& target, const std::string& word,
                    const std::string& argument);

}  // namespace tralvo
