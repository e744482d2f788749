/*
 * One detached thread serves connections one after another on port 5000, so further clients wait
 * in the listen backlog meanwhile. The constructor binds and listens before starting that thread,
 * so a client can connect as soon as it returns. The caller and the thread share the answer
 * string, which the mutex guards.
 */
#include "tests/fuzz/answer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tb::fuzzing {

namespace {

// Announced body length of a request header, 0 when none.
size_t AnnouncedBody(const std::string& head) {
  // The leading line break matches the name only at the start of a header line; strtoul stops at
  // the first non-digit.
  const char* key = "\r\nContent-Length: ";
  const size_t at = head.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoul(head.c_str() + at + std::strlen(key), nullptr, 10);
}

}  // namespace

AnswerServer::AnswerServer(const std::string& address) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(5000);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    std::fprintf(stderr, "cannot listen on %s:5000: %s\n", address.c_str(), std::strerror(errno));
    std::abort();
  }
  thread_ = std::thread([this] { Serve(); });
  thread_.detach();  // lives as long as the fuzzing process
}

AnswerServer::~AnswerServer() = default;

void AnswerServer::SetAnswer(std::string answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void AnswerServer::Serve() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    ::close(fd);
  }
}

void AnswerServer::Answer(int fd) {
  std::string answer;
  {
    // Copied under the lock, so a slow client never blocks SetAnswer and a connection keeps one
    // answer throughout.
    std::lock_guard lock(mutex_);
    answer = answer_;
  }
  // Two seconds per call: a silent client cannot hold the only serving thread.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

  std::string request;
  char chunk[64 * 1024];
  size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, size_t(n));
    headEnd = request.find("\r\n\r\n");
  }
  // The + 2 keeps the last header's line break; with headEnd 40 and a body of 10, want is 54.
  const size_t want = headEnd + 4 + AnnouncedBody(request.substr(0, headEnd + 2));
  while (request.size() < want) {
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, size_t(n));
  }

  size_t sent = 0;
  while (sent < answer.size()) {
    const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the client has had what it wanted and closed
    sent += size_t(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Closing with unread bytes could reset the connection and lose the answer, so drain first.
  while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
  }
}

}  // namespace tb::fuzzing
