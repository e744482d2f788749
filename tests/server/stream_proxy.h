// A relay on loopback for the fetch tests: listens on its own address's
// port 5000 and passes each connection on to the server, and for requests
// of the archive can cut the answer after a number of bytes or change one
// of its bytes, as a broken network would.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tb::testing {

struct ProxyFault {
  // Answer bytes (head included) passed on before the connection is cut;
  // UINT64_MAX: never cut.
  uint64_t cutAfter = UINT64_MAX;
  // Answer byte that is changed (flipped); UINT64_MAX: none.
  uint64_t flipAt = UINT64_MAX;
};

class StreamProxy {
 public:
  // Relays listen:5000 to target:5000; `fault` applies to the archive's
  // answers.
  StreamProxy(const std::string& listen, const std::string& target, ProxyFault fault);
  ~StreamProxy();
  bool ok() const { return listenFd_ >= 0; }

 private:
  void Accept();
  void Relay(int client);

  std::string target_;
  ProxyFault fault_;
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;
};

}  // namespace tb::testing
