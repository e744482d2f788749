/*
 * Implements the TCP client socket on the POSIX calls, with a non-blocking descriptor held in
 * handle_. A caller resolves the host, calls StartConnect, and if the connection is still under
 * way waits for Writable and calls FinishConnect. After that it sends and receives, going back to
 * Wait when a step reports WouldBlock. The destructor closes the descriptor, also after a failed
 * connect.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sync/tcp_socket.h"

namespace tb::sync {

namespace {

Failure SystemFailure(int err) {
  return Failure{Error::NetworkFailed, std::strerror(err)};
}

int Fd(intptr_t handle) {
  return static_cast<int>(handle);
}

Ipv4Address FromInAddr(in_addr ip) {
  Ipv4Address out;
  std::memcpy(out.data(), &ip.s_addr, 4);
  return out;
}

}  // namespace

std::optional<Ipv4Address> ResolveIpv4(const std::string& host) {
  in_addr ip{};
  if (::inet_pton(AF_INET, host.c_str(), &ip) == 1) return FromInAddr(ip);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // The first address found is used, and copied out before the list is freed. The hints ask for
  // AF_INET, which makes the cast to sockaddr_in valid.
  ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return FromInAddr(ip);
}

TcpSocket::~TcpSocket() {
  if (handle_ >= 0) ::close(Fd(handle_));
}

Result<bool> TcpSocket::StartConnect(Ipv4Address ip, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemFailure(errno);
  // Stored before connecting, so that the destructor closes the socket on the failure paths below
  // too.
  handle_ = fd;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr.s_addr, ip.data(), 4);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  if (errno != EINPROGRESS) return SystemFailure(errno);
  return false;
}

Status TcpSocket::FinishConnect() {
  int err = 0;
  socklen_t len = sizeof err;
  // SO_ERROR holds the outcome of the connect and reading it clears it, so the result must be kept
  // from this one call.
  if (::getsockopt(Fd(handle_), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return SystemFailure(err);
  return Ok();
}

Result<SocketStep> TcpSocket::Send(const uint8_t* data, size_t size) {
  for (;;) {
    // May take fewer than size bytes; the caller goes on from the count returned. With
    // MSG_NOSIGNAL a peer that has gone gives an error instead of a SIGPIPE that could end the
    // process.
    const ssize_t n = ::send(Fd(handle_), data, size, MSG_NOSIGNAL);
    if (n >= 0) return SocketStep{SocketStep::Done, static_cast<size_t>(n)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketStep{SocketStep::WouldBlock, 0};
    if (errno != EINTR) return SystemFailure(errno);
  }
}

Result<SocketStep> TcpSocket::Receive(char* into, size_t most) {
  for (;;) {
    const ssize_t n = ::recv(Fd(handle_), into, most, 0);
    // 0 bytes for a non-zero most is the end of the stream, not a reason to wait.
    if (n >= 0) return SocketStep{SocketStep::Done, static_cast<size_t>(n)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketStep{SocketStep::WouldBlock, 0};
    if (errno != EINTR) return SystemFailure(errno);
  }
}

// A negative timeout is raised to 0, because poll would take it as a wait without end. An
// interrupted wait returns false before the time is up, so the caller has to measure its own
// deadline.
Result<bool> TcpSocket::Wait(SocketReady ready, std::chrono::milliseconds timeout) {
  pollfd p{Fd(handle_), static_cast<short>(ready == SocketReady::Readable ? POLLIN : POLLOUT), 0};
  const int n =
      ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count())));
  if (n < 0) {
    if (errno == EINTR) return false;  // the caller's loop waits again
    return SystemFailure(errno);
  }
  // POLLERR / POLLHUP also count as ready: the next call reports them.
  return n > 0 && p.revents != 0;
}

}  // namespace tb::sync
