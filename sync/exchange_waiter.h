// The waits of one exchange: each wait for the socket is bounded by the
// wait timeout and by the exchange's deadline. In DispatchEvents mode the
// waits are cut into short slices and the caller's dispatch runs between
// them, so a window stays alive while the server is slow.
#pragma once

#include <chrono>

#include "data/result.h"
#include "sync/exchange_options.h"
#include "sync/tcp_socket.h"

namespace tb::sync {

class ExchangeWaiter {
 public:
  explicit ExchangeWaiter(const ExchangeOptions& options);

  // Waits until the socket is ready. Fails after the wait timeout or at the
  // exchange's deadline; `what` names the wait in the failure.
  Status WaitFor(TcpSocket& socket, SocketReady ready, const char* what);

  // Sleeps for the pause (dispatching in DispatchEvents mode), but
  // never past the deadline. False when the deadline has passed or the
  // exchange was cancelled.
  bool Pause(Millis pause);

  // Whether the exchange's cancel flag is set.
  bool Cancelled() const;

 private:
  using Clock = std::chrono::steady_clock;
  // Whether the waits are sliced for the caller's dispatch.
  bool Dispatching() const { return bool(options_.mode.dispatch); }

  const ExchangeOptions& options_;
  Clock::time_point deadline_;
};

}  // namespace tb::sync
