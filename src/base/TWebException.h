// TWebException: the framework's exception class. Its text names who raised it.
#pragma once

#include <string>
#include <string_view>

#include "base/Exception.h"

namespace tralvo {

class TComponent;

class TWebException : public Exception {
 public:
  // No originator: CR LF + message + "!" + CR LF.
  explicit TWebException(std::string_view message);
  // A component: name + "(" + class name + "):" + CR LF + message + "!".
  TWebException(const TComponent* originator, std::string_view message);
  // Another object, given by its class name: CR LF + class name + ":" + message + "!" + CR LF.
  static TWebException ForObject(std::string_view className, std::string_view message);

 private:
  struct Formatted {};
  TWebException(Formatted, std::string text) : Exception(std::move(text)) {}
};

}  // namespace tralvo
