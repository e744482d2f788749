// One HTTP/1.0 exchange on a plain TCP connection: resolve the address
// (a few tries), connect, send the request bytes as they are, read the
// status line and, for a 200 answer, the header lines and a fixed number
// of body bytes. Every wait is bounded (exchange_options.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/result.h"
#include "sync/exchange_options.h"

namespace tb::sync {

struct HttpAnswer {
  int status = 0;             // 0: the status line had no "HTTP/"
  std::vector<uint8_t> body;  // for status 200: exactly the bytes asked for
};

// Fails on any transport or protocol problem: unresolvable address,
// refused or timed-out connection, connection lost, malformed answer, a
// "Content-Length" below bodyBytes, or fewer than bodyBytes body bytes.
// An answer whose status is not 200 is returned with its status and no
// body; its header lines and body are not read. With bodyBytes 0 no body
// byte is read.
Result<HttpAnswer> ExchangeHttp(const std::string& address, std::span<const uint8_t> request,
                                size_t bodyBytes, const ExchangeOptions& options);

// True for a host text that may go into the "Host" header: letters,
// digits, dots and hyphens only.
bool IsPlainHostText(const std::string& host);

}  // namespace tb::sync
