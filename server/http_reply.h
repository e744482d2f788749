// An answer of the server as it goes on the wire, and the usual form of
// its head: "HTTP/1.1 STATUS REASON", then the headers in the order of
// their names (any case): "Connection: close" (one request per
// connection), the body's "Content-Length" (its whole length for HEAD,
// which gets no body), its "Content-Type" when it has one, "Accept-Ranges:
// bytes" to HEAD, and those of the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb::server {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

struct HttpReply {
  int status = 0;
  std::string head;  // the status line and the headers, with the empty line
  // The body: `body`, or with `file` set, `fileLength` bytes of that open
  // file from `fileOffset`. `keep` holds what they are part of until sent.
  std::shared_ptr<const void> keep;
  std::string_view body;
  int file = -1;
  uint64_t fileOffset = 0, fileLength = 0;
  // The body's bytes for the log line (for HEAD, what GET would get).
  uint64_t loggedBytes = 0;
  // After the answer, read and drop a little of what the client still
  // sends, so that it gets the answer rather than a reset; false for an
  // answer that refused the request's body, which is not read.
  bool drain = true;
};

const char* ReasonPhrase(int status);

// The status line and `headers` in their order, with the empty line.
std::string WriteHead(int status, const HttpHeaders& headers);

// An answer in the usual form to a request with `method`, with `body`
// (held by `keep`) of `contentType`, and `headers` beyond the usual ones.
HttpReply Reply(int status, std::string_view method, std::string_view contentType,
                std::string_view body, std::shared_ptr<const void> keep, HttpHeaders headers = {});
// The same with a body of its own ("text/plain"), and with none.
HttpReply TextReply(int status, std::string_view method, std::string text);
HttpReply EmptyReply(int status, std::string_view method);

}  // namespace tb::server
