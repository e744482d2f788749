// A request as the server reads it (server/http_framing.h): views into the
// bytes the connection received, which outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::server {

struct HttpHeader {
  std::string_view name, value;
};

struct HttpRequest {
  // The request line's three words. A request refused for its head has
  // what could be read of them: the method for the log line.
  std::string_view method, target, version;  // target without a fragment ("#...")
  std::string path;                          // the target's path (before "?"), %-decoded
  std::vector<HttpHeader> headers;           // as sent, but for those without a value
  std::string_view body;

  // The first value sent for a header (its name in any case).
  std::optional<std::string_view> Header(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
};

}  // namespace tb::server
