// Remote component calls of the com macro: the component that calls an
// automation object outside the process. Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace tralvo {

struct TRemoteComponentSpec {
  std::string classId;
  std::string machine;  // empty for this machine ("localhost" and ".")
  std::string parameters;
};

// "class id,machine,parameter text", cut at its first two commas.
TRemoteComponentSpec ParseRemoteComponentSpec(std::string_view spec);

// Creates the remote component `name` from its settings line and makes
// it active; returns the creation error, empty on success. This process
// cannot create automation objects, so every creation fails with a text
// that names the component, its class and machine.
std::string CreateRemoteComponent(std::string_view name, std::string_view spec);

}  // namespace tralvo
