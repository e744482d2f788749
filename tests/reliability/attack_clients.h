// Clients that try to stall the server, for the stall tests and
// bench/server_hostile.sh: a crowd of idle connections, connections that
// trickle a request one byte at a time, and a flood of uploads full of
// forged claims; and a fresh downloader that times each GET. Each attacker
// comes from source addresses of its own (any 127.x address works on
// loopback), so the server's per-address limits apply to it and not to the
// normal clients.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace tb::reliability {

// A TCP connection to target:5000 from source (port chosen by the
// system); -1 when refused.
int ConnectFrom(const std::string& source, const std::string& target);

// Opens perSource connections from each source and holds them, sending
// nothing, until destroyed. opened() counts the connects that succeeded
// (the server may still close those over its limits at once).
class IdleCrowd {
 public:
  IdleCrowd(const std::string& target, const std::vector<std::string>& sources, size_t perSource);
  ~IdleCrowd();
  size_t opened() const { return fds_.size(); }
  // How many of them the server still keeps open.
  size_t StillOpen() const;

 private:
  std::vector<int> fds_;
};

// `count` connections over the sources, each sending the next byte of a
// GET head every `interval`; one the server closes is opened again.
class Tricklers {
 public:
  Tricklers(const std::string& target, const std::vector<std::string>& sources, size_t count,
            std::chrono::milliseconds interval);
  ~Tricklers();
  size_t reconnects() const { return reconnects_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> reconnects_{0};
  std::thread thread_;
};

// One client per source uploading, as fast as answers come, tables whose
// every record claims a perfect score it does not have.
class ForgedFlood {
 public:
  ForgedFlood(const std::string& target, const std::vector<std::string>& sources);
  ~ForgedFlood();
  size_t uploads() const { return uploads_; }  // answered with 200
  size_t refused() const { return refused_; }  // answered otherwise or cut off

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> uploads_{0}, refused_{0};
  std::vector<std::thread> threads_;
};

// One client per source fetching the dataset archive
// (/dataset/dataset.tar) again and again, reading it as fast as it comes.
class ArchiveCrowd {
 public:
  ArchiveCrowd(const std::string& target, const std::vector<std::string>& sources);
  ~ArchiveCrowd();
  size_t fetches() const { return fetches_; }  // whole archives received
  size_t failures() const { return failures_; }
  uint64_t bytes() const { return bytes_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<size_t> fetches_{0}, failures_{0};
  std::atomic<uint64_t> bytes_{0};
  std::vector<std::thread> threads_;
};

struct GetTimings {
  std::vector<double> millis;  // of the complete downloads
  size_t failures = 0;         // no complete table within 10 s
  double Percentile(double p) const;
};

// Fresh GETs (one connection each, from source) one after the other, with
// `pause` between them, for `duration`.
GetTimings TimeGets(const std::string& source, const std::string& target,
                    std::chrono::milliseconds duration, std::chrono::milliseconds pause);

}  // namespace tb::reliability
