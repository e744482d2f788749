/*
 * Scans a request's head line by line and copies out the few fields needed before the body is
 * read. ScanRequestHead starts again from the first byte on each call and keeps no state between
 * calls. AnnouncedLength and MethodHasBody then interpret the length and method it found.
 */
#include "server/request_head.h"

#include <strings.h>

#include <charconv>

namespace tb::server {

namespace {

// Also strips a carriage return at the end, which a header line keeps when it ended in more than
// one.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool NameIs(std::string_view name, const char* wanted) {
  const size_t n = std::char_traits<char>::length(wanted);
  return name.size() == n && strncasecmp(name.data(), wanted, n) == 0;
}

}  // namespace

std::optional<RequestHead> ScanRequestHead(std::string_view received) {
  RequestHead head;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t nl = received.find('\n', start);
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = received.substr(start, nl - start);
    // A bare line feed ends a line as well as CR LF does.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = nl + 1;
    if (line.empty()) break;
    if (first) {
      const size_t a = line.find(' ');
      head.method = std::string(line.substr(0, a));
      if (a != std::string_view::npos) {
        const size_t b = line.find(' ', a + 1);
        // For "GET /a HTTP/1.1", a is 3 and b is 6, so the target is the 2 characters from
        // position 4. Without a second space it is the rest of the line.
        head.target = std::string(line.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
        if (b != std::string_view::npos) head.version = std::string(line.substr(b + 1));
      }
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    // An empty first value still counts here and for Range, since the optional is then set; an
    // empty Uuid gives way to a later one.
    if (NameIs(name, "Content-Length") && !head.contentLength) {
      head.contentLength = std::string(value);
    } else if (NameIs(name, "Uuid") && head.uuid.empty()) {
      head.uuid = std::string(value);
    } else if (NameIs(name, "Range") && !head.range) {
      head.range = std::string(value);
    } else if (NameIs(name, "Expect")) {
      head.expectContinue = value == "100-continue";
    }
  }
  head.bytes = start;
  return head;
}

std::optional<uint64_t> AnnouncedLength(std::string_view value) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // from_chars takes no plus sign or spaces, and stops at the "a" of "12a", so these give nullopt.
  // A number too large is still consumed to its last digit and passes on to the range check.
  if (value.empty() || end != value.data() + value.size()) return std::nullopt;
  return ec == std::errc::result_out_of_range ? UINT64_MAX : n;
}

bool MethodHasBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI" ||
         method == "DELETE";
}

}  // namespace tb::server
