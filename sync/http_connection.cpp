/*
 * Moves bytes over one connection by trying the socket first and waiting only when it is not
 * ready, with the waiter deciding how long. The calls must come in order: connect, send the
 * request, read the head lines, then receive the body. The connection refers to the waiter without
 * owning it, so the waiter must outlive it.
 */
#include "sync/http_connection.h"

#include <algorithm>

#include "sync/http_answer.h"

namespace tb::sync {

namespace {

// A failure of the socket layer with what was being done.
Failure SocketFailure(const std::string& what, const Failure& cause) {
  return Failure{Error::NetworkFailed, what + ": " + cause.detail};
}

}  // namespace

Status HttpConnection::Connect(Ipv4Address ip, uint16_t port) {
  auto started = socket_.StartConnect(ip, port);
  if (!started) return SocketFailure("cannot connect", started.failure());
  // True means the connection is already up; otherwise the wait below lasts until the attempt has
  // ended, and FinishConnect tells whether it succeeded.
  if (started.value()) return Ok();
  if (auto s = waiter_.WaitFor(socket_, SocketReady::Writable, "connect"); !s) return s;
  if (auto s = socket_.FinishConnect(); !s) return SocketFailure("cannot connect", s.failure());
  return Ok();
}

Status HttpConnection::SendAll(std::span<const uint8_t> bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    auto step = socket_.Send(bytes.data() + sent, bytes.size() - sent);
    if (!step) return SocketFailure("connection lost while sending", step.failure());
    if (step.value().state == SocketStep::Done) {
      // One call may take only part of the bytes, so sending resumes after the ones counted here.
      sent += step.value().bytes;
    } else if (auto s = waiter_.WaitFor(socket_, SocketReady::Writable, "send the request"); !s) {
      return s;
    }
  }
  return Ok();
}

Result<size_t> HttpConnection::ReceiveInto(char* into, size_t most) {
  for (;;) {
    auto step = socket_.Receive(into, most);
    if (!step) return SocketFailure("connection lost while receiving", step.failure());
    if (step.value().state == SocketStep::Done) return step.value().bytes;
    if (auto s = waiter_.WaitFor(socket_, SocketReady::Readable, "receive the answer"); !s)
      return s.failure();
  }
}

Result<size_t> HttpConnection::Receive(std::string& into, size_t most) {
  char chunk[16 * 1024];
  auto got = ReceiveInto(chunk, std::min(most, sizeof chunk));
  if (got) into.append(chunk, got.value());
  return got;
}

Result<std::string_view> HttpConnection::ReadLine(std::string& buffer, size_t& from) {
  for (;;) {
    const LineScan scan = TakeLine(buffer, from);
    if (scan.state == LineState::Complete) {
      // The line is a view into buffer, and a later call that receives more may move its storage,
      // so it has to be used before the next read.
      from = scan.next;
      return scan.line;
    }
    if (scan.state == LineState::BareLineFeed)
      return Failure{Error::Malformed, "answer line not ended by CR LF"};
    // This also keeps the amount requested below above zero; a 0-byte result has to mean a closed
    // connection.
    if (buffer.size() >= kMaxAnswerHeadBytes)
      return Failure{Error::Malformed, "answer header too long"};
    auto got = Receive(buffer, kMaxAnswerHeadBytes - buffer.size());
    if (!got) return got.failure();
    if (got.value() == 0)
      return Failure{Error::NetworkFailed, "connection closed before the answer header ended"};
  }
}

Result<Ipv4Address> ResolveWithRetries(const std::string& address, const ExchangeOptions& options,
                                       ExchangeWaiter& waiter) {
  const Resolver& resolve = options.resolve ? options.resolve : Resolver(ResolveIpv4);
  const int tries = std::max(1, options.addressTries);
  for (int attempt = 1;; ++attempt) {
    if (auto ip = resolve(address)) return *ip;
    // The attempt count is tested first, so no pause follows the last try: 3 tries make at most 2
    // pauses.
    if (attempt >= tries || !waiter.Pause(options.addressPause))
      return Failure{Error::NotFound, "cannot resolve the server address " + address};
  }
}

}  // namespace tb::sync
