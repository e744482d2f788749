// The socket calls of POSIX systems that sync/tcp_socket.cpp needs beyond
// the BSD calls Winsock shares (sync/tcp_socket_win.h is the other side of
// this interface): the headers, the native handle, error codes and their
// texts, a non-blocking socket, and the wait, on poll.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "data/result.h"
#include "sync/tcp_socket.h"

namespace tb::sync::socket_system {

using Native = int;
using OptionLength = socklen_t;

inline Native ToNative(intptr_t handle) {
  return static_cast<int>(handle);
}

// Nothing to start: the calls are always there.
inline bool Start() {
  return true;
}

inline int LastError() {
  return errno;
}

inline Failure SystemFailure(int err) {
  return Failure{Error::NetworkFailed, std::strerror(err)};
}

inline bool Interrupted(int err) {
  return err == EINTR;
}

inline bool WouldBlock(int err) {
  return err == EAGAIN || err == EWOULDBLOCK;
}

inline bool ConnectUnderWay(int err) {
  return err == EINPROGRESS;
}

// A non-blocking TCP socket that child processes do not inherit.
inline Result<intptr_t> OpenStream() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemFailure(errno);
  return intptr_t{fd};
}

inline void Close(intptr_t handle) {
  ::close(ToNative(handle));
}

// A peer that has gone raises no SIGPIPE: the send reports EPIPE instead.
inline ssize_t SendSome(intptr_t handle, const uint8_t* data, size_t size) {
  return ::send(ToNative(handle), data, size, MSG_NOSIGNAL);
}

inline ssize_t ReceiveSome(intptr_t handle, char* into, size_t most) {
  return ::recv(ToNative(handle), into, most, 0);
}

inline Result<bool> WaitReady(intptr_t handle, SocketReady ready, int64_t milliseconds) {
  pollfd p{ToNative(handle), static_cast<short>(ready == SocketReady::Readable ? POLLIN : POLLOUT),
           0};
  const int n = ::poll(&p, 1, static_cast<int>(milliseconds));
  if (n < 0) {
    if (errno == EINTR) return false;  // the caller's loop waits again
    return SystemFailure(errno);
  }
  // POLLERR / POLLHUP also count as ready: the next call reports them.
  return n > 0 && p.revents != 0;
}

}  // namespace tb::sync::socket_system
