#include "sync/http_exchange.h"

#include <algorithm>
#include <string_view>

#include "sync/exchange_waiter.h"
#include "sync/http_answer.h"

namespace tb::sync {

namespace {

// Bound on the status line and header lines together.
constexpr size_t kMaxHeaderBytes = 16 * 1024;

// A failure of the socket layer with what was being done.
Failure SocketFailure(const std::string& what, const Failure& cause) {
  return Failure{Error::NetworkFailed, what + ": " + cause.detail};
}

// A non-blocking TCP connection whose every wait goes through the waiter.
class Connection {
 public:
  explicit Connection(ExchangeWaiter& waiter) : waiter_(waiter) {}

  Status Connect(Ipv4Address ip, uint16_t port) {
    auto started = socket_.StartConnect(ip, port);
    if (!started) return SocketFailure("cannot connect", started.failure());
    if (started.value()) return Ok();
    if (auto s = waiter_.WaitFor(socket_, SocketReady::Writable, "connect"); !s) return s;
    if (auto s = socket_.FinishConnect(); !s) return SocketFailure("cannot connect", s.failure());
    return Ok();
  }

  Status SendAll(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      auto step = socket_.Send(bytes.data() + sent, bytes.size() - sent);
      if (!step) return SocketFailure("connection lost while sending", step.failure());
      if (step.value().state == SocketStep::Done) {
        sent += step.value().bytes;
      } else if (auto s = waiter_.WaitFor(socket_, SocketReady::Writable, "send the request"); !s) {
        return s;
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
      auto step = socket_.Receive(chunk, most);
      if (!step) return SocketFailure("connection lost while receiving", step.failure());
      if (step.value().state == SocketStep::Done) {
        into.append(chunk, step.value().bytes);
        return step.value().bytes;
      }
      if (auto s = waiter_.WaitFor(socket_, SocketReady::Readable, "receive the answer"); !s)
        return s.failure();
    }
  }

 private:
  ExchangeWaiter& waiter_;
  TcpSocket socket_;
};

// Resolves with the address loop: a few tries, a pause between them.
Result<Ipv4Address> ResolveWithRetries(const std::string& address, const ExchangeOptions& options,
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
