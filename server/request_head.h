// What the connection loop must know of a request before it hands it on:
// where its head ends, and from the head, how many body bytes to wait for.
// Only a scan: the HTTP library parses the request again in full, and
// answers whatever this scan lets through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::server {

struct RequestHead {
  size_t bytes = 0;  // request line and header lines with the empty line
  std::string method;
  std::string target;                        // the request line's second word
  std::string version;                       // its third word ("HTTP/1.1"); empty when missing
  std::optional<std::string> contentLength;  // first value, trimmed
  std::string uuid;                          // first "Uuid" value, trimmed
  bool expectContinue = false;               // "Expect: 100-continue"
  std::optional<std::string> range;          // first "Range" value, trimmed
};

// The head of the request at the start of `received`, or nullopt while no
// empty line has arrived.
std::optional<RequestHead> ScanRequestHead(std::string_view received);

// The value of a Content-Length header; nullopt when it is no number
// (one too large for 64 bits counts as a huge number).
std::optional<uint64_t> AnnouncedLength(std::string_view value);

// Whether the library reads a body for this method.
bool MethodHasBody(std::string_view method);

}  // namespace tb::server
