/*
 * Speaks just enough HTTP/1.0 over raw sockets to send prepared answers, consistent or not. The
 * constructor listens before it starts the thread, so a client can connect as soon as ok() is
 * true. Serve takes one connection at a time and hands it to Answer, which reads the request,
 * picks the manifest or the archive and pushes the bytes out through Send. What changes while the
 * thread runs is the stop flag and the two counters, all atomic.
 */
#include "tests/server/hostile_dataset_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tb::testing {

namespace {

// True also on POLLERR or POLLHUP, which poll reports unasked: the caller's next accept, recv or
// send then meets the error. A timeout or a failed poll gives false.
bool Wait(int fd, short events, int millis) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, millis) > 0;
}

std::string Head(int status, std::optional<uint64_t> length) {
  std::string h = "HTTP/1.0 " + std::to_string(status) + (status == 200 ? " OK" : " Failed") +
                  "\r\nConnection: close\r\n";
  if (length) h += "Content-Length: " + std::to_string(*length) + "\r\n";
  return h + "\r\n";
}

}  // namespace

HostileDatasetServer::HostileDatasetServer(const std::string& address, HostileDataset answers)
    : answers_(std::move(answers)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5000);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 8) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  thread_ = std::thread([this] { Serve(); });
}

// Joins before closing, so that Serve cannot poll or accept on a descriptor already given up.
HostileDatasetServer::~HostileDatasetServer() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void HostileDatasetServer::Serve() {
  while (!stop_) {
    if (!Wait(listenFd_, POLLIN, 20)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Answer(fd);
    ::close(fd);
  }
}

// Sends everything unless the client goes (or the server stops); the
// bytes sent are added to *count.
bool HostileDatasetServer::Send(int fd, const char* data, size_t n, std::atomic<uint64_t>* count) {
  while (n > 0 && !stop_) {
    if (!Wait(fd, POLLOUT, 20)) continue;
    // MSG_DONTWAIT keeps a full socket buffer from blocking the thread here, where it would not
    // see stop_.
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (w <= 0) return false;
    if (count) *count += uint64_t(w);
    data += w;
    n -= size_t(w);
  }
  return n == 0;
}

void HostileDatasetServer::Answer(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && Wait(fd, POLLIN, 2000)) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, size_t(n));
  }
  const bool archive = request.starts_with("GET /dataset/dataset.tar ");
  if (!archive) {
    const std::string a =
        Head(answers_.manifestStatus, answers_.manifest.size()) + answers_.manifest;
    Send(fd, a.data(), a.size());
    return;
  }
  ++archiveRequests_;
  // The announced length is never compared with the archive's size; without one, the close marks
  // the end of the body.
  const std::string head = Head(answers_.archiveStatus, answers_.announced);
  if (!Send(fd, head.data(), head.size())) return;
  if (!Send(fd, answers_.archive.data(), answers_.archive.size(), &archiveBytes_)) return;
  const std::string more(1 << 16, 'x');
  while (answers_.endless && Send(fd, more.data(), more.size(), &archiveBytes_)) {
  }
}

}  // namespace tb::testing
