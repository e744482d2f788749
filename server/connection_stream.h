// The byte stream of one client connection as the HTTP library reads and
// writes it, with the server's bounds: each wait for the client lasts at
// most ioTimeout, the whole connection at most `deadline` from the moment a
// worker takes it, and at most maxReadBytes are read from it (request
// line, headers and body together). A client that trickles, stalls or
// floods is cut off by these alone, whatever it sends.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace tb::server {

struct ConnectionLimits {
  std::chrono::milliseconds ioTimeout{5000};
  std::chrono::milliseconds deadline{30000};
  size_t maxReadBytes = 0;
};

class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, const ConnectionLimits& limits);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return sock_; }

  // Ends the connection. When the client has sent more than was read, it
  // first sends a FIN and reads and drops what the client still sends,
  // briefly, so that the client gets the answer rather than a reset. With
  // drain false the socket is closed at once.
  void Close(bool drain);

 private:
  // Waits for the socket (POLLIN or POLLOUT) within the wait and deadline
  // bounds.
  bool Wait(short events) const;

  int sock_;
  ConnectionLimits limits_;
  std::chrono::steady_clock::time_point end_;
  size_t readTotal_ = 0;
  char buffer_[16384];
  size_t bufferStart_ = 0;
  size_t bufferEnd_ = 0;
};

}  // namespace tb::server
