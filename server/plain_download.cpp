/*
 * Decides in one pass over the received bytes whether they are a bare "GET /" request.
 * IsPlainDownload matches the request line exactly, then cuts off one header line at a time and
 * checks its name and value; the first line out of form ends the scan with false.
 */
#include "server/plain_download.h"

#include <strings.h>

#include <array>

namespace tb::server {

namespace {

// Headers whose values the library ignores for "GET /" (it always closes
// after one request).
constexpr std::array<std::string_view, 7> kHarmlessHeaders = {
    "Host", "User-Agent", "Accept", "Accept-Language", "Pragma", "Cache-Control", "Connection"};

// The sizes are compared first because strncasecmp over the shorter length alone would take
// "Accept-Language" for "Accept".
bool Harmless(std::string_view name) {
  for (std::string_view h : kHarmlessHeaders)
    if (name.size() == h.size() && strncasecmp(name.data(), h.data(), h.size()) == 0) return true;
  return false;
}

bool TokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Control bytes other than tab and bytes from 0x80 up fail, whether char is signed or not.
bool ValueChar(char c) {
  return (c >= 0x20 && c <= 0x7E) || c == '\t';
}

}  // namespace

bool IsPlainDownload(std::string_view request) {
  constexpr std::string_view kLine11 = "GET / HTTP/1.1\r\n", kLine10 = "GET / HTTP/1.0\r\n";
  if (!request.starts_with(kLine11) && !request.starts_with(kLine10)) return false;
  // Both request lines are 16 bytes long, so one removal suits either version.
  request.remove_prefix(kLine11.size());
  for (;;) {
    const size_t end = request.find("\r\n");
    if (end == std::string_view::npos) return false;
    const std::string_view line = request.substr(0, end);
    request.remove_prefix(end + 2);
    if (line.empty()) return request.empty();  // the head ends; nothing may follow
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view name = line.substr(0, colon);
    for (char c : name)
      if (!TokenChar(c)) return false;
    if (!Harmless(name)) return false;
    for (char c : line.substr(colon + 1))
      if (!ValueChar(c)) return false;
  }
}

}  // namespace tb::server
