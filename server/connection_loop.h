// The server's connections. A few loop threads (two by default) accept,
// read and send over non-blocking sockets (epoll), each the connections it
// accepted; a request goes to a worker only once it has arrived whole (or
// the client stopped, or a bound was reached), and the worker's answer is
// sent by the connection's loop. An idle or trickling client so costs a
// descriptor and its bytes, never a worker. Downloads and
// other cheap requests have workers of their own, apart from the uploads
// whose scores are checked, so they never wait behind them.
//
// Bounds: each wait for the client at most ioTimeout, a request's arrival
// at most `deadline` from accept, at most maxHeadBytes of head and
// maxBodyBytes of body; at most perAddress connections from one address
// and maxConnections in all (below the descriptor limit), counted over
// every loop: a connection beyond them is closed at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/result.h"
#include "server/request_head.h"

namespace tb::server {

struct LoopOptions {
  std::chrono::milliseconds ioTimeout{5000};
  std::chrono::milliseconds deadline{30000};
  size_t maxHeadBytes = 64 * 1024;
  size_t maxBodyBytes = 0;
  size_t perAddress = 32;
  size_t maxConnections = 0;  // 0: the descriptor limit less a reserve
  size_t loopThreads = 2;     // threads that accept, read and send
  size_t downloadThreads = 2;
  size_t uploadThreads = 16;
};

struct ReceivedRequest {
  std::string bytes;  // as received: the head and what came of the body
  std::string peerAddress;
  int peerPort = 0;
  // The head asked for a body the server will not read (announced too
  // long, or refused by the head check): answer from the head alone.
  bool refusedOnHead = false;
};

// An answer ready before the request arrived, sent by the loop itself:
// the bytes stay where they are, held by `keep` until they are sent. The
// body is `body`, or with `file` set, `fileLength` bytes of that open file
// from `fileOffset`, which the kernel sends (sendfile) a share at a time,
// so that a large file neither fills memory nor holds the loop from its
// other connections. Sending a file has no overall bound, only the bound
// on each wait for the client.
struct ReadyAnswer {
  std::shared_ptr<const void> keep;
  std::string_view head, body;
  int file = -1;
  uint64_t fileOffset = 0, fileLength = 0;
};

struct LoopAnswer {
  std::string bytes;
  // Read and drop, briefly, what the client still sends after the answer,
  // so that it gets the answer rather than a reset; false closes at once.
  bool drain = true;
};

class ConnectionLoop {
 public:
  using Handler = std::function<LoopAnswer(const ReceivedRequest&)>;
  // Called once a head with a body has arrived; false leaves the body
  // unread (the request is handed on with refusedOnHead).
  using HeadCheck = std::function<bool(const RequestHead&, std::string_view peerAddress)>;
  // Called on the loop's thread with a whole request that has no body;
  // an answer is sent as it is, nullopt hands the request to a worker.
  // Must be quick and must not block.
  using QuickAnswer = std::function<std::optional<ReadyAnswer>(
      std::string_view request, std::string_view peerAddress, int peerPort)>;

  // Listens on address:port and serves until Stop.
  static Result<std::unique_ptr<ConnectionLoop>> Start(const std::string& address, uint16_t port,
                                                       const LoopOptions& options, Handler handler,
                                                       HeadCheck headCheck, QuickAnswer quick = {});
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
