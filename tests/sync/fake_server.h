// A stand-in for the contest server on a loopback address, port 5000: it
// records the bytes of every request and plays a canned answer, step by
// step, so tests can give the client every kind of broken or slow answer.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tb::testing {

struct AnswerStep {
  enum Kind {
    Send,      // send `bytes`
    Pause,     // wait `pause`, connection open
    HoldOpen,  // keep the connection open until the client closes it
  };
  Kind kind = Send;
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

AnswerStep SendBytes(std::string bytes);
AnswerStep PauseFor(std::chrono::milliseconds pause);
AnswerStep HoldOpen();

// After the last step the server closes the connection.
using AnswerScript = std::vector<AnswerStep>;

class FakeServer {
 public:
  // Binds address:5000 and serves connections one after the other on a
  // thread of its own. ok() tells whether the address could be bound.
  FakeServer(std::string address, AnswerScript script);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  bool ok() const { return listen_fd_ >= 0; }
  // The request bytes of each connection so far, in order.
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  void Answer(int fd);
  std::string ReadRequest(int fd);
  // Sleeps up to `d`; false when the server is stopping.
  bool Sleep(std::chrono::milliseconds d);

  AnswerScript script_;
  int listen_fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// An address:5000 that takes no connection and sends no refusal: a
// listener whose accept queue is full, so new connection attempts are
// left unanswered.
class SilentListener {
 public:
  explicit SilentListener(const std::string& address);
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  bool ok() const { return ok_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  bool ok_ = false;
};

// A 200 answer carrying `body`, with or without a Content-Length.
std::string OkAnswer(const std::string& body, bool withLength = true);

}  // namespace tb::testing
