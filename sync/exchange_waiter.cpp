/*
 * Bounds the waits of one exchange by a single deadline, fixed when the waiter is constructed, so
 * time spent resolving, connecting and transferring counts against the same budget. Waits run in
 * slices when there is a dispatch or a cancel flag to serve. The options are held by reference and
 * must outlive the waiter.
 */
#include "sync/exchange_waiter.h"

#include <algorithm>
#include <thread>

namespace tb::sync {

namespace {

// Slice of a wait between two dispatches: short enough that a window
// repaints and answers clicks without visible delay.
constexpr Millis kDispatchSlice{15};
// Slice of a wait between two looks at the cancel flag.
constexpr Millis kCancelSlice{100};

}  // namespace

ExchangeWaiter::ExchangeWaiter(const ExchangeOptions& options)
    : options_(options), deadline_(Clock::now() + options.deadline) {}

bool ExchangeWaiter::Cancelled() const {
  return options_.cancel && options_.cancel->load();
}

Status ExchangeWaiter::WaitFor(TcpSocket& socket, SocketReady ready, const char* what) {
  const auto start = Clock::now();
  const auto end = std::min(start + options_.waitTimeout, deadline_);
  for (;;) {
    if (Cancelled()) return Failure{Error::Cancelled, std::string("while waiting to ") + what};
    const auto now = Clock::now();
    if (now >= end) {
      // Equality tells which bound won the min above: with 60 s per wait and 20 s left until the
      // deadline, end is the deadline and the message blames the whole exchange.
      const bool overall = end == deadline_;
      return Failure{Error::NetworkFailed,
                     std::string(overall ? "exchange took too long while waiting to "
                                         : "timed out waiting to ") +
                         what};
    }
    // Rounded up, since a remainder of 0.4 ms cut down to 0 would make the loop spin until the
    // end.
    Millis left = std::chrono::ceil<Millis>(end - now);
    if (Dispatching()) left = std::min(left, kDispatchSlice);
    if (options_.cancel) left = std::min(left, kCancelSlice);
    auto got = socket.Wait(ready, left);
    if (!got) return Failure{Error::NetworkFailed, "waiting failed: " + got.failure().detail};
    if (got.value()) return Ok();
    if (Dispatching()) options_.mode.dispatch();
  }
}

bool ExchangeWaiter::Pause(Millis pause) {
  const auto end = std::min(Clock::now() + pause, deadline_);
  for (;;) {
    const auto now = Clock::now();
    if (now >= end || Cancelled()) break;
    Millis left = std::chrono::ceil<Millis>(end - now);
    if (Dispatching()) left = std::min(left, kDispatchSlice);
    if (options_.cancel) left = std::min(left, kCancelSlice);
    std::this_thread::sleep_for(left);
    if (Dispatching()) options_.mode.dispatch();
  }
  return Clock::now() < deadline_ && !Cancelled();
}

}  // namespace tb::sync
