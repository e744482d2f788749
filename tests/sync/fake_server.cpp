/*
 * Plays canned HTTP answers from a background thread, and separately builds a listener that leaves
 * connection attempts hanging. The server's thread starts only if the bind worked; it takes one
 * client at a time, reads its request, stores it, then walks the script and closes the connection.
 * The test thread shares the request list with it under a mutex, and an atomic flag tells its
 * loops to end. Since a request is stored before the first answer byte is sent, a client that has
 * its answer will find its request recorded.
 */
#include "tests/sync/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tb::testing {

namespace {

constexpr uint16_t kPort = 5000;

// Returns a listening descriptor that the caller must close, or -1 with nothing left open.
int BoundSocket(const std::string& address, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Without this, binding an address again could fail while connections of an earlier listener
  // linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Poll also reports a hangup or error, so a closed peer counts as readable and the following recv
// tells. A timeout and a failed poll both give false.
bool WaitReadable(int fd, int millis) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, millis) > 0;
}

}  // namespace

AnswerStep SendBytes(std::string bytes) {
  return {AnswerStep::Send, std::move(bytes), {}};
}
AnswerStep PauseFor(std::chrono::milliseconds pause) {
  return {AnswerStep::Pause, {}, pause};
}
AnswerStep HoldOpen() {
  return {AnswerStep::HoldOpen, {}, {}};
}

std::string OkAnswer(const std::string& body, bool withLength) {
  std::string a = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (withLength) a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return a + "\r\n" + body;
}

FakeServer::FakeServer(std::string address, AnswerScript script) : script_(std::move(script)) {
  listen_fd_ = BoundSocket(address, 8);
  if (listen_fd_ >= 0) thread_ = std::thread([this] { Serve(); });
}

FakeServer::~FakeServer() {
  // The order matters: the thread must be joined before the descriptor is closed, or it could poll
  // a number already reused elsewhere.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::vector<std::string> FakeServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FakeServer::Sleep(std::chrono::milliseconds d) {
  const auto end = std::chrono::steady_clock::now() + d;
  while (!stop_ && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !stop_;
}

void FakeServer::Serve() {
  while (!stop_) {
    if (!WaitReadable(listen_fd_, 20)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request = ReadRequest(fd);
    {
      // Released before the answer is played, so Requests() never waits for a pause in the script.
      std::lock_guard lock(mutex_);
      requests_.push_back(std::move(request));
    }
    Answer(fd);
    ::close(fd);
  }
}

// The header up to the empty line, then as many body bytes as its
// Content-Length says. Gives up when the client goes quiet.
std::string FakeServer::ReadRequest(int fd) {
  std::string got;
  // npos means the end of the header has not been seen yet, so the loop goes on whatever the size.
  size_t wanted = std::string::npos;
  while (!stop_ && got.size() < wanted) {
    if (!WaitReadable(fd, 2000)) break;
    char buf[8192];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    const size_t end = got.find("\r\n\r\n");
    if (end != std::string::npos && wanted == std::string::npos) {
      size_t length = 0;
      const size_t cl = got.find("Content-Length: ");
      // Matches in the body don't count. The 16 skips the name, colon and space; with a header end
      // at 150 and a length of 10, wanted is 150 + 4 + 10 = 164.
      if (cl != std::string::npos && cl < end)
        length = std::strtoul(got.c_str() + cl + 16, nullptr, 10);
      wanted = end + 4 + length;
    }
  }
  return got;
}

void FakeServer::Answer(int fd) {
  for (const AnswerStep& step : script_) {
    switch (step.kind) {
      case AnswerStep::Send: {
        size_t sent = 0;
        // send may take only part of the bytes. MSG_NOSIGNAL turns a vanished client into an error
        // instead of a SIGPIPE that would end the test process.
        while (sent < step.bytes.size()) {
          const ssize_t n =
              ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) return;  // the client has gone
          sent += static_cast<size_t>(n);
        }
        break;
      }
      case AnswerStep::Pause:
        if (!Sleep(step.pause)) return;
        break;
      case AnswerStep::HoldOpen:
        // Until the client closes (or resets) the connection.
        while (!stop_) {
          if (!WaitReadable(fd, 20)) continue;
          char buf[4096];
          if (::recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
        return;
    }
  }
}

SilentListener::SilentListener(const std::string& address) {
  listen_fd_ = BoundSocket(address, 0);
  if (listen_fd_ < 0) return;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  // Connect (and never accept) until an attempt is left unanswered: from
  // then on the accept queue is full and the kernel drops new attempts.
  for (int i = 0; i < 16; ++i) {
    // Non-blocking, so that connect returns at once and the poll below sets the time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    fillers_.push_back(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
    pollfd p{fd, POLLOUT, 0};
    // Zero means 300 ms with neither a connection nor a refusal. If none of the 16 attempts gets
    // there, ok_ stays false.
    if (::poll(&p, 1, 300) == 0) {
      ok_ = true;
      return;
    }
  }
}

SilentListener::~SilentListener() {
  for (int fd : fillers_) ::close(fd);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

}  // namespace tb::testing
