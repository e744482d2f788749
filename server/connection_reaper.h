// Bounds the life of every client connection of one listening address.
// The HTTP library bounds each single wait for bytes, but a client that
// trickles one byte per wait could otherwise hold a worker for good. A
// watchdog thread looks at the process's open sockets once in a while and
// shuts down any connection to the address that has been open longer
// than the deadline; the worker's next read then fails and it closes.
// Linux only (it reads /proc/self/fd).
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tb::server {

class ConnectionReaper {
 public:
  // local: the listening address and port whose accepted connections are
  // watched.
  ConnectionReaper(const sockaddr_in& local, std::chrono::milliseconds deadline);
  ~ConnectionReaper();
  ConnectionReaper(const ConnectionReaper&) = delete;
  ConnectionReaper& operator=(const ConnectionReaper&) = delete;

  uint64_t reaped() const;

 private:
  struct Seen {
    uint64_t peerKey;  // peer address and port: tells a reused descriptor apart
    // First look at which a worker served it; the deadline counts from
    // there, so time spent queued behind busy workers is not held against it.
    std::optional<std::chrono::steady_clock::time_point> since;
  };

  void Loop();
  void Scan();

  sockaddr_in local_;
  std::chrono::milliseconds deadline_;
  std::map<int, Seen> seen_;
  uint64_t reaped_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tb::server
