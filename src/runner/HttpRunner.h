// The embedded HTTP runner of the hub: an HTTP/1.1 server (cpp-httplib)
// that turns each request for the script path (and for "/") into a request
// message through the hub, answers with the application's response, and
// serves static files below the document root. Hostile input is answered
// with 400, 413 or 431 and never reaches the hub; slow clients meet read
// and write time-outs. Path mapping: docs/formats/hub.md.
#pragma once

#include <memory>
#include <string>

#include "runner/RequestRunner.h"

namespace httplib {
class Server;
}

namespace tralvo {

class HttpRunner {
 public:
  explicit HttpRunner(RequestRunner& runner);
  ~HttpRunner();
  HttpRunner(const HttpRunner&) = delete;
  HttpRunner& operator=(const HttpRunner&) = delete;

  // Binds the listening socket; port 0 takes a free one. False (with
  // *error) when the address cannot be bound.
  bool Bind(const std::string& host, int port, std::string* error);
  int Port() const { return port_; }

  // Serves until Stop (from another thread). Bind first.
  void Serve();
  void Stop();

 private:
  void InstallHandlers();

  RequestRunner& runner_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
};

// How an HTTP runner reads a URL path: a dynamic request for "/", the
// script path and anything below it (the rest is the path info), else a
// static file.
struct PathMapping {
  bool dynamic = false;
  std::string pathInfo;
};
PathMapping MapRequestPath(std::string_view path, std::string_view scriptPath);

}  // namespace tralvo
