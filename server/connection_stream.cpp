/*
 * Replays a received request from memory through a cursor and collects the answer in a string.
 */
#include "server/connection_stream.h"

#include <algorithm>
#include <cstring>

namespace tb::server {

// Holds received by reference, so that string must outlive the stream.
ConnectionStream::ConnectionStream(const std::string& received, std::string peerAddress,
                                   int peerPort)
    : received_(received), peerAddress_(std::move(peerAddress)), peerPort_(peerPort) {}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  // at_ never passes the end, so this cannot wrap: with 8 of 10 bytes read, asking for 4 gives 2,
  // then 0.
  const size_t n = std::min(size, received_.size() - at_);
  std::memcpy(ptr, received_.data() + at_, n);
  at_ += n;
  return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  answer_.append(ptr, size);
  return ssize_t(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = peerAddress_;
  port = peerPort_;
}

// There is no socket to ask, so the address is empty.
void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip.clear();
  port = 0;
}

}  // namespace tb::server
