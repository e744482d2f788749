/*
 * Relays each accepted connection in its own thread, while one more thread does the accepting. A
 * relay reads the request up to the blank line, sends what it has to the target, then copies the
 * answer back until either side ends, the cut is reached or stop_ is set. Faults apply only when
 * the request line asks for the archive by GET. The destructor joins the acceptor before the
 * relays, because the acceptor is what appends to relays_.
 */
#include "tests/server/stream_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tb::testing {

namespace {

sockaddr_in At(const std::string& address) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(5000);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  return sa;
}

bool SendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

StreamProxy::StreamProxy(const std::string& listen, const std::string& target, ProxyFault fault)
    : target_(target), fault_(fault) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in sa = At(listen);
  // On failure listenFd_ goes back to -1, which makes ok() false, and no acceptor thread is
  // started.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return;
  }
  acceptor_ = std::thread([this] { Accept(); });
}

StreamProxy::~StreamProxy() {
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& t : relays_) t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void StreamProxy::Accept() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice stop_ when no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) relays_.emplace_back([this, client] { Relay(client); });
  }
}

void StreamProxy::Relay(int client) {
  // The request: its head, passed on as it is.
  std::string request;
  char buf[65536];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, size_t(n));
  }
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = At(target_);
  if (::connect(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      !SendAll(server, request.data(), request.size())) {
    ::close(server);
    ::close(client);
    return;
  }
  const bool archive = request.rfind("GET /dataset/dataset.tar ", 0) == 0;
  const ProxyFault fault = archive ? fault_ : ProxyFault{};
  uint64_t passed = 0;
  while (!stop_ && passed < fault.cutAfter) {
    const ssize_t n = ::recv(server, buf, sizeof buf, 0);
    if (n <= 0) break;
    size_t take = size_t(n);
    if (fault.cutAfter - passed < take) take = size_t(fault.cutAfter - passed);
    // Offsets count from the first byte of the head: with flipAt 70000 and 65536 bytes already
    // passed, buf[4464] changes.
    if (fault.flipAt >= passed && fault.flipAt < passed + take) buf[fault.flipAt - passed] ^= 0x5A;
    if (!SendAll(client, buf, take)) break;
    passed += take;
  }
  ::close(server);
  ::close(client);
}

}  // namespace tb::testing
