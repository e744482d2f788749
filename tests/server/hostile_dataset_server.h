// A stand-in for the contest server's dataset on a loopback address, port
// 5000, that gives the answers a hostile or broken server could give: the
// manifest it is handed, and an archive answer that announces the length
// it is told to and sends the bytes it is handed, then, if asked, bytes
// without end until the client goes. Connections are served one after the
// other on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace tb::testing {

struct HostileDataset {
  int manifestStatus = 200;
  std::string manifest{};  // the body of /dataset/manifest.json
  int archiveStatus = 200;
  std::optional<uint64_t> announced{};  // Content-Length of /dataset/dataset.tar
  std::string archive{};                // its first bytes
  bool endless = false;                 // then 'x' after 'x' until the client goes
};

class HostileDatasetServer {
 public:
  HostileDatasetServer(const std::string& address, HostileDataset answers);
  ~HostileDatasetServer();
  HostileDatasetServer(const HostileDatasetServer&) = delete;
  HostileDatasetServer& operator=(const HostileDatasetServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  size_t ArchiveRequests() const { return archiveRequests_; }
  // Archive body bytes sent so far, over all its answers.
  uint64_t ArchiveBytesSent() const { return archiveBytes_; }

 private:
  void Serve();
  void Answer(int fd);
  bool Send(int fd, const char* data, size_t n, std::atomic<uint64_t>* count = nullptr);

  HostileDataset answers_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> archiveRequests_{0};
  std::atomic<uint64_t> archiveBytes_{0};
  std::thread thread_;
};

}  // namespace tb::testing
