// The one line the server logs per request. Nothing of the request's own
// text goes into it except through a filter: the contributor is shown by
// the first eight characters of a well-formed "Uuid" only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tb::server {

struct RequestLogEntry {
  std::chrono::system_clock::time_point when;
  std::string_view peerAddress;
  int peerPort = 0;
  std::string_view method;
  int status = 0;
  size_t bytesIn = 0;           // request body
  size_t bytesOut = 0;          // response body
  std::string_view uuidHeader;  // as received; may be empty or anything
  bool reviewed = false;        // an upload was reviewed: counts below are set
  uint32_t accepted = 0;
  uint32_t rejected = 0;
  uint32_t unverifiable = 0;  // claims the server's dataset could not score in full
};

// "2026-12-15T13:50:01.123Z 127.0.1.5:41234 POST 200 in=139216 out=0
//  uuid=0123ABCD… accepted=3 rejected=0 unverifiable=0"
std::string FormatRequestLine(const RequestLogEntry& e);

// First eight characters and an ellipsis for a well-formed Uuid, "-" when
// none was sent, "invalid" for anything else.
std::string ShortUuid(std::string_view uuidHeader);

}  // namespace tb::server
