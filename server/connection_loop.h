// The server's connections. A few loop threads (two by default) accept,
// read and send over non-blocking sockets (epoll), each the connections it
// accepted. The bytes of a request are framed (server/http_framing.h) as
// they come; a request is answered only once it has arrived whole (or the
// client stopped, or a bound was reached), by the loop itself when the
// answer is at hand, else by a worker, and the answer is sent by the
// connection's loop. An idle or trickling client so costs a descriptor and
// its bytes, never a worker. Downloads and other cheap requests have
// workers of their own, apart from the uploads whose scores are checked,
// so they never wait behind them.
//
// Bounds: each wait for the client at most ioTimeout, a request's arrival
// at most `deadline` from accept, the head and body within `limits`; at
// most perAddress connections from one address
// and maxConnections in all (below the descriptor limit), counted over
// every loop: a connection beyond them is closed at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/result.h"
#include "server/http_framing.h"
#include "server/http_reply.h"

namespace tb::server {

struct LoopOptions {
  std::chrono::milliseconds ioTimeout{5000};
  std::chrono::milliseconds deadline{30000};
  FrameLimits limits;
  size_t perAddress = 32;
  size_t maxConnections = 0;  // 0: the descriptor limit less a reserve
  size_t loopThreads = 2;     // threads that accept, read and send
  size_t downloadThreads = 2;
  size_t uploadThreads = 16;
};

// A request as the loop hands it over.
struct Incoming {
  Framed framed;  // Complete or Refused; NeedMore only with bodyRefused
  std::string peerAddress;
  int peerPort = 0;
  bool bodyRefused = false;   // the server refused the body on the head: none of it was read
  bool continueSent = false;  // "100 Continue" went out while the body was awaited
  bool bytesAfter = false;    // bytes came after the request (they are not read)
};

class ConnectionLoop {
 public:
  // Where a request is answered: on the loop's thread (for answers at
  // hand: they must be quick and never block), or by a worker.
  enum class Lane { Loop, Downloads, Uploads };
  // What the loop asks of the server.
  struct Service {
    // Called on the loop's thread once the head of a request whose body
    // is read has arrived; false refuses the body, which is not read.
    std::function<bool(const HttpRequest&, std::string_view peerAddress)> admit;
    std::function<Lane(const Incoming&)> lane;
    // The answer, on the lane's thread.
    std::function<HttpReply(const Incoming&)> answer;
  };

  // Listens on address:port and serves until Stop.
  static Result<std::unique_ptr<ConnectionLoop>> Start(const std::string& address, uint16_t port,
                                                       const LoopOptions& options, Service service);
  ~ConnectionLoop();
  ConnectionLoop(const ConnectionLoop&) = delete;
  ConnectionLoop& operator=(const ConnectionLoop&) = delete;

  // Stops accepting, drops connections still arriving, lets the requests
  // being answered finish (within their bounds), then returns.
  void Stop();

  size_t maxConnections() const;

 private:
  struct Impl;
  explicit ConnectionLoop(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tb::server
