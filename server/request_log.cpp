/*
 * Formats one log line from a RequestLogEntry. FormatRequestLine joins the fields in a fixed order
 * and passes the method and the Uuid through filters, so that bytes chosen by the client cannot
 * break the line or add fields to it.
 */
#include "server/request_log.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "data/contributor_uuid.h"

namespace tb::server {

namespace {

// Letters only, at most ten: the method as the request line gave it.
std::string CleanMethod(std::string_view m) {
  std::string out;
  for (char c : m) {
    if (out.size() == 10) break;
    out += std::isupper(static_cast<unsigned char>(c)) ? c : '?';
  }
  return out.empty() ? "-" : out;
}

std::string IsoTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // The whole count is in milliseconds: 1500 gives second 1 and, from the remainder, ".500".
  const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t secs = std::time_t(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000));
  return buf;
}

}  // namespace

std::string ShortUuid(std::string_view uuidHeader) {
  if (uuidHeader.empty()) return "-";
  // The check comes before the cut, so the eight characters shown are from a text already found
  // well-formed.
  if (!IsCanonicalUuidText(uuidHeader)) return "invalid";
  return std::string(uuidHeader.substr(0, 8)) + "\xE2\x80\xA6";  // "…"
}

std::string FormatRequestLine(const RequestLogEntry& e) {
  std::string line = IsoTime(e.when);
  line += ' ';
  line += e.peerAddress.empty() ? std::string("-") : std::string(e.peerAddress);
  line += ':' + std::to_string(e.peerPort);
  line += ' ' + CleanMethod(e.method);
  line += ' ' + std::to_string(e.status);
  line += " in=" + std::to_string(e.bytesIn);
  line += " out=" + std::to_string(e.bytesOut);
  // The unfiltered method is compared, so the field appears for exactly "POST".
  if (e.method == "POST") line += " uuid=" + ShortUuid(e.uuidHeader);
  if (e.reviewed) {
    line += " accepted=" + std::to_string(e.accepted);
    line += " rejected=" + std::to_string(e.rejected);
    line += " unverifiable=" + std::to_string(e.unverifiable);
  }
  return line;
}

}  // namespace tb::server
