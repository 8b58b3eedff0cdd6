// EDatabaseError: what the table dataset raises for a missing database,
// table, index or field and for failures the database engine reports.
#pragma once

#include "base/Exception.h"

namespace tralvo {

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
  static constexpr const char* kClassName = "EDatabaseError";
};

}  // namespace tralvo
