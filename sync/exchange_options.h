// How one exchange with the server waits: the bound on each wait, the
// bound on the whole exchange, the address loop, and how the calling
// thread spends its waits. The public calls in sync_client.h use the
// product values; tests pass shorter ones.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sync/sync_client.h"
#include "sync/tcp_socket.h"

namespace tb::sync {

using Millis = std::chrono::milliseconds;

// Upload: the connection attempt and each later wait, 60 s.
inline constexpr Millis kUploadWaitTimeout{60'000};
// Download: the connection attempt and each later wait, 10 s.
inline constexpr Millis kDownloadWaitTimeout{10'000};
// A whole exchange never takes longer than this, however slowly a server
// trickles its bytes (each wait alone stays within the timeouts above).
inline constexpr Millis kUploadDeadline{300'000};
inline constexpr Millis kDownloadDeadline{120'000};
// The address is resolved at most this many times, with a pause between.
inline constexpr int kAddressTries = 3;
inline constexpr Millis kAddressPause{5'000};

// The IPv4 address of a host text, or nothing when it does not resolve.
using Resolver = std::function<std::optional<Ipv4Address>(const std::string& host)>;

struct ExchangeOptions {
  Millis waitTimeout = kDownloadWaitTimeout;
  Millis deadline = kDownloadDeadline;
  int addressTries = kAddressTries;
  Millis addressPause = kAddressPause;
  WaitMode mode = WaitMode::Blocking();
  // Empty: the system resolver (a dotted-decimal address is parsed with no
  // lookup).
  Resolver resolve;
  // When set, the waits are cut into short slices and the exchange fails
  // (Cancelled) soon after it becomes true.
  const std::atomic<bool>* cancel = nullptr;
};

ExchangeOptions UploadOptions(WaitMode mode);
ExchangeOptions DownloadOptions(WaitMode mode);

Status UploadRecords(const std::string& address, const ContributorUuid& uuid,
                     const RecordTable& table, const ExchangeOptions& options);
Result<RecordTable> DownloadRecords(const std::string& address, const ExchangeOptions& options);

}  // namespace tb::sync
