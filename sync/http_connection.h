// The client side of one HTTP connection on the project's own sockets
// (sync/tcp_socket.h): connect, send, receive, read the answer's lines.
// Every wait goes through an ExchangeWaiter, so each is bounded, and the
// GUI's events are dispatched meanwhile when the exchange asks for that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "data/result.h"
#include "sync/exchange_waiter.h"
#include "sync/tcp_socket.h"

namespace tb::sync {

// Bound on the status line and header lines together.
inline constexpr size_t kMaxAnswerHeadBytes = 16 * 1024;

class HttpConnection {
 public:
  explicit HttpConnection(ExchangeWaiter& waiter) : waiter_(waiter) {}

  Status Connect(Ipv4Address ip, uint16_t port);
  Status SendAll(std::span<const uint8_t> bytes);
  // Appends at most `most` received bytes to `into`; 0 when the server has
  // closed the connection.
  Result<size_t> Receive(std::string& into, size_t most);
  // The same into a buffer of the caller's.
  Result<size_t> ReceiveInto(char* into, size_t most);
  // Reads one CR LF line of the answer's head starting at `from` in
  // `buffer`, receiving more as needed; `from` moves past it.
  Result<std::string_view> ReadLine(std::string& buffer, size_t& from);

 private:
  ExchangeWaiter& waiter_;
  TcpSocket socket_;
};

// Resolves with the address loop: a few tries, a pause between them.
Result<Ipv4Address> ResolveWithRetries(const std::string& address, const ExchangeOptions& options,
                                       ExchangeWaiter& waiter);

}  // namespace tb::sync
