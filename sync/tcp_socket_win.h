// The socket calls of Winsock 2 that sync/tcp_socket.cpp needs beyond the
// BSD calls it shares with POSIX (sync/tcp_socket_posix.h is the other side
// of this interface): the headers, the native handle, error codes and their
// texts, a non-blocking socket (FIONBIO), and the wait, on select.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>

#include "data/result.h"
#include "data/windows_error_text.h"
#include "sync/tcp_socket.h"

namespace tb::sync::socket_system {

using Native = SOCKET;
using OptionLength = int;

inline Native ToNative(intptr_t handle) {
  return static_cast<SOCKET>(handle);
}

// Winsock is started once per process and left running until it ends.
inline bool Start() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

inline int LastError() {
  return ::WSAGetLastError();
}

inline Failure SystemFailure(int err) {
  return Failure{Error::NetworkFailed, WindowsErrorText(static_cast<DWORD>(err), "Winsock")};
}

// Winsock calls on a non-blocking socket are not interrupted.
inline bool Interrupted(int) {
  return false;
}

inline bool WouldBlock(int err) {
  return err == WSAEWOULDBLOCK;
}

inline bool ConnectUnderWay(int err) {
  return err == WSAEWOULDBLOCK;
}

// A non-blocking TCP socket that child processes do not inherit.
inline Result<intptr_t> OpenStream() {
  const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return SystemFailure(::WSAGetLastError());
  u_long nonBlocking = 1;
  if (::ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    const int err = ::WSAGetLastError();
    ::closesocket(s);
    return SystemFailure(err);
  }
  return static_cast<intptr_t>(s);
}

inline void Close(intptr_t handle) {
  ::closesocket(ToNative(handle));
}

// A send or receive never moves more than this at once (its size is an int).
constexpr size_t kMaxStep = 1 << 20;

inline int SendSome(intptr_t handle, const uint8_t* data, size_t size) {
  return ::send(ToNative(handle), reinterpret_cast<const char*>(data),
                static_cast<int>(std::min(size, kMaxStep)), 0);
}

inline int ReceiveSome(intptr_t handle, char* into, size_t most) {
  return ::recv(ToNative(handle), into, static_cast<int>(std::min(most, kMaxStep)), 0);
}

inline Result<bool> WaitReady(intptr_t handle, SocketReady ready, int64_t milliseconds) {
  const SOCKET s = ToNative(handle);
  fd_set wanted, failed;
  FD_ZERO(&wanted);
  FD_ZERO(&failed);
  FD_SET(s, &wanted);
  // A failed non-blocking connect shows in the exception set, not the
  // write set: it counts as ready, and FinishConnect reports the error.
  if (ready == SocketReady::Writable) FD_SET(s, &failed);
  timeval tv{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000 * 1000)};
  const int n = ready == SocketReady::Readable ? ::select(0, &wanted, nullptr, &failed, &tv)
                                               : ::select(0, nullptr, &wanted, &failed, &tv);
  if (n == SOCKET_ERROR) return SystemFailure(::WSAGetLastError());
  return n > 0;
}

}  // namespace tb::sync::socket_system
