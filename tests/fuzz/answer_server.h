// A loopback stand-in for the contest server that answers every
// connection with the bytes it was last given, exactly as they are: the
// fuzz input. It reads the request (header and announced body) first, so
// the client sees the answer and not a reset, then sends, closes its side
// and waits for the client to close.
#pragma once

#include <mutex>
#include <string>
#include <thread>

namespace tb::fuzzing {

class AnswerServer {
 public:
  explicit AnswerServer(const std::string& address);  // address:5000; aborts when it cannot bind
  ~AnswerServer();
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  // The answer for the connections accepted from now on.
  void SetAnswer(std::string answer);

 private:
  void Serve();
  void Answer(int fd);

  int listen_fd_ = -1;
  std::mutex mutex_;
  std::string answer_;
  std::thread thread_;
};

}  // namespace tb::fuzzing
