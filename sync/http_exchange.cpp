/*
 * Runs one request from address to body, returning at the first step that fails. One waiter serves
 * resolving, connecting and transferring, so a slow step leaves less time for the later ones. One
 * buffer takes the head as it arrives and may already hold the start of the body, with pos marking
 * where unread bytes begin.
 */
#include "sync/http_exchange.h"

#include <algorithm>
#include <string_view>

#include "sync/exchange_waiter.h"
#include "sync/http_answer.h"
#include "sync/http_connection.h"

namespace tb::sync {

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

  HttpConnection conn(waiter);
  if (auto s = conn.Connect(ip.value(), kServerPort); !s) return s.failure();
  if (auto s = conn.SendAll(request); !s) return s.failure();

  std::string buffer;
  size_t pos = 0;
  auto statusLine = conn.ReadLine(buffer, pos);
  if (!statusLine) return statusLine.failure();
  HttpAnswer answer;
  answer.status = ParseStatusCode(statusLine.value());
  if (answer.status != 200) return answer;

  std::optional<uint64_t> contentLength;
  for (;;) {
    auto line = conn.ReadLine(buffer, pos);
    if (!line) return line.failure();
    // The empty line ends the head; pos now stands where the body begins, whether or not its bytes
    // have arrived.
    if (line.value().empty()) break;
    auto length = ContentLengthOf(line.value());
    if (!length) return length.failure();
    // If the header is repeated, the last value counts.
    if (length.value()) contentLength = length.value();
  }
  if (bodyBytes == 0) return answer;
  // A missing length is accepted, and so is a larger one: the body loop then takes bodyBytes and
  // leaves the rest unread.
  if (contentLength && *contentLength < bodyBytes)
    return Failure{Error::Malformed, "Content-Length " + std::to_string(*contentLength) +
                                         " is below " + std::to_string(bodyBytes)};

  // Body bytes that came with the header, then the rest; never more.
  std::string body = buffer.substr(pos, bodyBytes);
  // If 100 of 300 body bytes came with the head, this asks for at most 200, then for what is still
  // lacking.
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
