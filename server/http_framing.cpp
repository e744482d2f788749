#include "server/http_framing.h"

#include <array>

#include "server/dashboard.h"
#include "server/dataset_share.h"
#include "server/web_files.h"
#include "sync/http_text.h"

namespace tb::server {

namespace {

constexpr size_t kMaxLineBytes = 8192;  // a line of the head, with its line end
constexpr size_t kMaxFormBytes = 8192;
constexpr std::array<std::string_view, 10> kMethods = {
    "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};

// The pieces of `s` between the separators, blanks trimmed, empty ones
// left out; the first N of them kept. Returns how many there were.
template <size_t N>
size_t Split(std::string_view s, char separator, std::array<std::string_view, N>& pieces) {
  size_t count = 0;
  for (;;) {
    const size_t end = s.find(separator);
    const std::string_view piece = sync::TrimBlanks(s.substr(0, end));
    if (!piece.empty() && count++ < N) pieces[count - 1] = piece;
    if (end == std::string_view::npos) return count;
    s.remove_prefix(end + 1);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the `digits` hexadecimal digits at s[at]; -1 unless they are.
int Hex(std::string_view s, size_t at, size_t digits) {
  if (at + digits > s.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + digits; ++i) {
    const int d = HexDigit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// "%XX" as the byte XX; a "%" that starts no such pair stays.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const int v = s[i] == '%' ? Hex(s, i + 1, 2) : -1;
    out += v >= 0 ? static_cast<char>(v) : s[i];
    if (v >= 0) i += 2;
  }
  return out;
}

// Reads the request line and the header lines of `head` (the bytes up to
// the head's empty line, or all there are of a head cut short) into `r`:
// 0 when they are a valid head, else the status that refuses it.
int ReadHead(std::string_view head, HttpRequest& r) {
  const size_t end = head.find('\n');
  const std::string_view line = head.substr(0, end == std::string_view::npos ? end : end + 1);
  if (line.size() > kMaxLineBytes) return 414;
  if (!line.ends_with("\r\n") || line.find('\0') != std::string_view::npos) return 400;
  std::array<std::string_view, 3> words;
  const size_t count = Split(line.substr(0, line.size() - 2), ' ', words);
  r.method = words[0];
  if (count != 3) return 400;
  r.target = words[1].substr(0, words[1].find('#'));
  r.version = words[2];
  bool known = false;
  for (std::string_view m : kMethods) known = known || r.method == m;
  if (!known || (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")) return 400;
  std::array<std::string_view, 1> path;
  if (Split(r.target, '?', path) > 2) return 400;
  r.path = PercentDecoded(path[0]);

  r.headers.reserve(8);
  for (size_t at = line.size();;) {
    const size_t nl = head.find('\n', at);
    if (nl == std::string_view::npos) return 400;  // no empty line ends it
    std::string_view l = head.substr(at, nl + 1 - at);
    at = nl + 1;
    if (!l.ends_with("\r\n")) continue;
    if (l == "\r\n") return 0;
    if (l.size() > kMaxLineBytes) return 400;
    l.remove_suffix(2);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    const size_t colon = l.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view value = sync::TrimBlanks(l.substr(colon + 1));
    if (!value.empty()) r.headers.push_back({l.substr(0, colon), value});
  }
}

Framed Refuse(Framed f, int status, size_t consumed) {
  f.state = Framed::State::Refused;
  f.status = status;
  f.consumed = consumed;
  return f;
}

Framed Complete(Framed f, std::string_view received, size_t headBytes, size_t bodyBytes) {
  f.state = Framed::State::Complete;
  f.request.body = received.substr(headBytes, bodyBytes);
  f.consumed = headBytes + bodyBytes;
  const auto type = f.request.Header("Content-Type");
  if (type && type->starts_with("application/x-www-form-urlencoded") &&
      f.request.body.size() > kMaxFormBytes) {
    f.state = Framed::State::Refused;
    f.status = 413;
  }
  return f;
}

}  // namespace

std::optional<std::string_view> HttpRequest::Header(std::string_view name) const {
  for (const HttpHeader& h : headers)
    if (sync::SameName(h.name, name)) return h.value;
  return std::nullopt;
}

size_t HttpRequest::HeaderCount(std::string_view name) const {
  size_t n = 0;
  for (const HttpHeader& h : headers) n += sync::SameName(h.name, name);
  return n;
}

Route RouteOf(std::string_view path) {
  if (IsDashboardPath(path)) return Route::Dashboard;
  if (IsDatasetPath(path)) return Route::Dataset;
  if (IsWebPath(path)) return Route::Web;
  return Route::Exchange;
}

Framed FrameRequest(std::string_view received, bool ended, const FrameLimits& limits) {
  Framed f;
  if (received.empty()) return f;
  // The head ends with its first empty line (LF, or CR LF).
  const std::string_view window = received.substr(0, limits.maxHeadBytes);
  size_t headBytes = 0;
  for (size_t at = 0; !headBytes;) {
    const size_t nl = window.find('\n', at);
    if (nl == std::string_view::npos) break;
    if (nl == at || (nl == at + 1 && window[at] == '\r')) headBytes = nl + 1;
    at = nl + 1;
  }
  if (!headBytes) {
    if (!ended && received.size() < limits.maxHeadBytes) {
      f.wanted = limits.maxHeadBytes;
      return f;
    }
    const int status = ReadHead(window, f.request);
    return Refuse(std::move(f), status, received.size());
  }
  if (const int status = ReadHead(received.substr(0, headBytes), f.request))
    return Refuse(std::move(f), status, headBytes);
  f.headRead = true;
  f.route = RouteOf(f.request.path);
  f.expectContinue = f.request.Header("Expect") == "100-continue";
  const std::string_view method = f.request.method;
  f.readsBody =
      f.route == Route::Exchange && (method == "POST" || method == "PUT" || method == "PATCH" ||
                                     method == "PRI" || method == "DELETE");
  const auto length = f.request.Header("Content-Length");
  if (!f.readsBody || (!length && method == "DELETE"))
    return Complete(std::move(f), received, headBytes, 0);

  const size_t arrived = received.size() - headBytes;
  if (!length) {  // the body ends with the client's sending
    const size_t most = limits.maxBodyBytes + 1;
    if (!ended && arrived < most) {
      f.wanted = headBytes + most;
      return f;
    }
    return Complete(std::move(f), received, headBytes, std::min(arrived, most));
  }
  const sync::ContentLength announced = sync::ParseContentLength(*length);
  if (announced.kind != sync::ContentLength::Kind::Bytes || announced.bytes > limits.maxBodyBytes) {
    f.bodyRefused = true;
    const bool malformed = announced.kind == sync::ContentLength::Kind::Malformed;
    return Refuse(std::move(f), malformed ? 400 : 413, headBytes);
  }
  const size_t bodyBytes = size_t(announced.bytes);
  if (arrived >= bodyBytes) return Complete(std::move(f), received, headBytes, bodyBytes);
  if (ended) {  // cut short: refused with what came
    f.request.body = received.substr(headBytes);
    return Refuse(std::move(f), 400, received.size());
  }
  f.wanted = headBytes + bodyBytes;
  return f;
}

}  // namespace tb::server
