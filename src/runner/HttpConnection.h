// The HTTP runner's server: cpp-httplib's request handling with a
// connection loop of our own. The library's loop costs every request eleven
// system calls: two waits before it reads, the peer and local address asked
// again, and two sends (head and body) with two waits each. Here a request
// costs a wait, a receive and one send: the socket's own time-outs bound
// the receive and the send, the addresses are asked once per connection,
// and what the library writes is gathered and sent when the request is done
// (or before it reads again, so an interim "100 Continue" is not held back).
#pragma once

#include <httplib.h>

namespace tralvo {

class HttpConnectionServer : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace tralvo
