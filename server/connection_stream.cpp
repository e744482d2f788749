#include "server/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tb::server {

namespace {

using Clock = std::chrono::steady_clock;

// What the client may still send after its answer before the close.
constexpr size_t kDrainBytes = 256 * 1024;
constexpr std::chrono::milliseconds kDrainTime{200};

void AddressOf(const sockaddr_storage& sa, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (sa.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(int sock, const ConnectionLimits& limits)
    : sock_(sock), limits_(limits), end_(Clock::now() + limits.deadline) {}

bool ConnectionStream::Wait(short events) const {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
    const auto wait = std::min(left, limits_.ioTimeout);
    if (wait.count() <= 0) return false;
    pollfd p{sock_, events, 0};
    const int r = poll(&p, 1, int(wait.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

bool ConnectionStream::is_readable() const {
  return bufferStart_ < bufferEnd_ || Wait(POLLIN);
}

bool ConnectionStream::is_writable() const {
  return Wait(POLLOUT);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (bufferStart_ == bufferEnd_) {
    if (readTotal_ >= limits_.maxReadBytes) return -1;  // more than a request may hold
    if (!Wait(POLLIN)) return -1;
    const size_t want = std::min(sizeof buffer_, limits_.maxReadBytes - readTotal_);
    ssize_t n;
    do n = recv(sock_, buffer_, want, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
    readTotal_ += size_t(n);
    bufferStart_ = 0;
    bufferEnd_ = size_t(n);
  }
  const size_t n = std::min(size, bufferEnd_ - bufferStart_);
  std::memcpy(ptr, buffer_ + bufferStart_, n);
  bufferStart_ += n;
  return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  if (!Wait(POLLOUT)) return -1;
  ssize_t n;
  do n = send(sock_, ptr, size, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (getpeername(sock_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) AddressOf(sa, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  if (getsockname(sock_, reinterpret_cast<sockaddr*>(&sa), &len) == 0) AddressOf(sa, ip, port);
}

void ConnectionStream::Close(bool drain) {
  // Only unread bytes at the close make the system answer with a reset; a
  // client that sent just its request is closed at once.
  pollfd pending{sock_, POLLIN, 0};
  drain = drain && (bufferStart_ < bufferEnd_ || poll(&pending, 1, 0) > 0);
  if (drain && shutdown(sock_, SHUT_WR) == 0) {
    const auto until = Clock::now() + kDrainTime;
    size_t dropped = 0;
    char sink[4096];
    while (dropped < kDrainBytes) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{sock_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
      const ssize_t n = recv(sock_, sink, sizeof sink, 0);
      if (n <= 0) break;  // the client closed too
      dropped += size_t(n);
    }
  }
  close(sock_);
  sock_ = -1;
}

}  // namespace tb::server
