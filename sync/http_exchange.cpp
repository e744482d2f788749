#include "sync/http_exchange.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "sync/exchange_waiter.h"
#include "sync/http_answer.h"

namespace tb::sync {

namespace {

// Bound on the status line and header lines together.
constexpr size_t kMaxHeaderBytes = 16 * 1024;

Failure SystemFailure(Error code, const std::string& what) {
  return Failure{code, what + ": " + std::strerror(errno)};
}

// A non-blocking TCP socket, closed on destruction.
class Connection {
 public:
  explicit Connection(ExchangeWaiter& waiter) : waiter_(waiter) {}
  ~Connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Status Connect(in_addr ip, uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return SystemFailure(Error::NetworkFailed, "cannot create a socket");
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = ip;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return Ok();
    if (errno != EINPROGRESS) return SystemFailure(Error::NetworkFailed, "cannot connect");
    if (auto s = waiter_.WaitFor(fd_, POLLOUT, "connect"); !s) return s;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    if (err != 0)
      return Failure{Error::NetworkFailed, std::string("cannot connect: ") + std::strerror(err)};
    return Ok();
  }

  Status SendAll(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (auto s = waiter_.WaitFor(fd_, POLLOUT, "send the request"); !s) return s;
      } else if (n < 0 && errno != EINTR) {
        return SystemFailure(Error::NetworkFailed, "connection lost while sending");
      }
    }
    return Ok();
  }

  // Appends at most `most` received bytes to `into`; 0 when the server has
  // closed the connection.
  Result<size_t> Receive(std::string& into, size_t most) {
    char chunk[16 * 1024];
    most = std::min(most, sizeof chunk);
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, most, 0);
      if (n >= 0) {
        into.append(chunk, static_cast<size_t>(n));
        return static_cast<size_t>(n);
      }
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (auto s = waiter_.WaitFor(fd_, POLLIN, "receive the answer"); !s) return s.failure();
      } else if (errno != EINTR) {
        return SystemFailure(Error::NetworkFailed, "connection lost while receiving");
      }
    }
  }

 private:
  ExchangeWaiter& waiter_;
  int fd_ = -1;
};

// Resolves with the address loop: a few tries, a pause between them.
Result<in_addr> ResolveWithRetries(const std::string& address, const ExchangeOptions& options,
                                   ExchangeWaiter& waiter) {
  const Resolver& resolve = options.resolve ? options.resolve : Resolver(ResolveIpv4);
  const int tries = std::max(1, options.addressTries);
  for (int attempt = 1;; ++attempt) {
    if (auto ip = resolve(address)) return *ip;
    if (attempt >= tries || !waiter.Pause(options.addressPause))
      return Failure{Error::NotFound, "cannot resolve the server address " + address};
  }
}

// Reads one CR LF line starting at `from`, receiving more as needed.
Result<std::string_view> ReadLine(Connection& conn, std::string& buffer, size_t& from) {
  for (;;) {
    const LineScan scan = TakeLine(buffer, from);
    if (scan.state == LineState::Complete) {
      from = scan.next;
      return scan.line;
    }
    if (scan.state == LineState::BareLineFeed)
      return Failure{Error::Malformed, "answer line not ended by CR LF"};
    if (buffer.size() >= kMaxHeaderBytes)
      return Failure{Error::Malformed, "answer header too long"};
    auto got = conn.Receive(buffer, kMaxHeaderBytes - buffer.size());
    if (!got) return got.failure();
    if (got.value() == 0)
      return Failure{Error::NetworkFailed, "connection closed before the answer header ended"};
  }
}

}  // namespace

bool IsPlainHostText(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::optional<in_addr> ResolveIpv4(const std::string& host) {
  in_addr ip{};
  if (::inet_pton(AF_INET, host.c_str(), &ip) == 1) return ip;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  ip = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return ip;
}

Result<HttpAnswer> ExchangeHttp(const std::string& address, std::span<const uint8_t> request,
                                size_t bodyBytes, const ExchangeOptions& options) {
  if (!IsPlainHostText(address))
    return Failure{Error::BadValue, "not a server address: \"" + address + "\""};
  ExchangeWaiter waiter(options);
  auto ip = ResolveWithRetries(address, options, waiter);
  if (!ip) return ip.failure();

  Connection conn(waiter);
  if (auto s = conn.Connect(ip.value(), kServerPort); !s) return s.failure();
  if (auto s = conn.SendAll(request); !s) return s.failure();

  std::string buffer;
  size_t pos = 0;
  auto statusLine = ReadLine(conn, buffer, pos);
  if (!statusLine) return statusLine.failure();
  HttpAnswer answer;
  answer.status = ParseStatusCode(statusLine.value());
  if (answer.status != 200) return answer;

  std::optional<uint64_t> contentLength;
  for (;;) {
    auto line = ReadLine(conn, buffer, pos);
    if (!line) return line.failure();
    if (line.value().empty()) break;
    auto length = ContentLengthOf(line.value());
    if (!length) return length.failure();
    if (length.value()) contentLength = length.value();
  }
  if (bodyBytes == 0) return answer;
  if (contentLength && *contentLength < bodyBytes)
    return Failure{Error::Malformed, "Content-Length " + std::to_string(*contentLength) +
                                         " is below " + std::to_string(bodyBytes)};

  // Body bytes that came with the header, then the rest; never more.
  std::string body = buffer.substr(pos, bodyBytes);
  while (body.size() < bodyBytes) {
    auto got = conn.Receive(body, bodyBytes - body.size());
    if (!got) return got.failure();
    if (got.value() == 0)
      return Failure{Error::NetworkFailed, "server closed the connection after " +
                                               std::to_string(body.size()) + " of " +
                                               std::to_string(bodyBytes) + " body bytes"};
  }
  answer.body.assign(body.begin(), body.end());
  return answer;
}

}  // namespace tb::sync
