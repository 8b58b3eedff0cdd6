// The hook through which the component base reaches the hub information,
// which sits in a higher layer: the hub information implements this class
// and announces itself with SetOpenComponentRegistry; it clears the pointer
// again before it goes. Main thread only.
#pragma once

#include <string>

namespace tralvo {

class TComponent;

class TOpenComponentRegistry {
 public:
  virtual ~TOpenComponentRegistry() = default;
  // A command component that has run its set-up step ("yes").
  virtual void RegisterOpenComponent(TComponent* component, const std::string& name,
                                     const std::string& value) = 0;
  // The component goes away; unknown components are ignored.
  virtual void UnregisterOpenComponent(TComponent* component) = 0;
  // The module that owns the hub information (the partner lookup searches it
  // last); may be nullptr.
  virtual TComponent* Module() = 0;
};

// nullptr while no hub information exists.
TOpenComponentRegistry* OpenComponentRegistry();
void SetOpenComponentRegistry(TOpenComponentRegistry* registry);

}  // namespace tralvo
