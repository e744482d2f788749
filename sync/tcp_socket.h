// A non-blocking IPv4 TCP client socket on the system's socket interface
// (sync/tcp_socket.cpp, on BSD sockets or Winsock 2). No call blocks except
// Wait, and Wait only for the time it is given. Failures carry the system's
// own description of the error.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "data/result.h"

namespace tb::sync {

// An IPv4 address as its four bytes in network order: a.b.c.d is {a, b, c, d}.
using Ipv4Address = std::array<uint8_t, 4>;

// The system resolver: a dotted-decimal address without lookup, a name
// through the resolver (IPv4 only).
std::optional<Ipv4Address> ResolveIpv4(const std::string& host);

enum class SocketReady { Readable, Writable };

// What one send or receive did: moved `bytes` bytes, or could not move any
// now (WouldBlock). A receive that is Done with 0 bytes means the peer has
// closed the connection.
struct SocketStep {
  enum State { Done, WouldBlock } state = Done;
  size_t bytes = 0;
};

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Creates the socket and starts connecting. True: connected at once;
  // false: the connection is under way (wait until Writable, then call
  // FinishConnect).
  Result<bool> StartConnect(Ipv4Address ip, uint16_t port);
  // The outcome of a connection that was under way.
  Status FinishConnect();

  Result<SocketStep> Send(const uint8_t* data, size_t size);
  Result<SocketStep> Receive(char* into, size_t most);

  // True once the socket is ready (an error or a closed connection counts
  // as ready: the next call reports it), false when `timeout` has passed.
  Result<bool> Wait(SocketReady ready, std::chrono::milliseconds timeout);

 private:
  // A POSIX descriptor or a Winsock SOCKET; -1 / INVALID_SOCKET when none.
  intptr_t handle_ = -1;
};

}  // namespace tb::sync
