// The exception classes every layer may raise. A plain `Exception` carries a
// message; `EAbort` and its kin are silent aborts that unwind a page
// production without an error text.
#pragma once

#include <exception>
#include <string>

namespace tralvo {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// The silent abort: callers that catch it write nothing.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
  explicit EAbort(std::string message) : Exception(std::move(message)) {}
};

// Raised by the abortmacro macro: ends the current macro only.
class EAbortMacro : public EAbort {
 public:
  using EAbort::EAbort;
};

// Ends the primary production of a page (a page jump).
class eAbortPrimary : public EAbort {
 public:
  using EAbort::EAbort;
};

}  // namespace tralvo
