// How the server cuts one request out of the bytes a connection sent, and
// all it decides from them before any part of it answers: whether the
// request has arrived whole, what its head says, whether its body is read
// and how long it is, whether the client waits for "100 Continue", and
// which part of the server it goes to. A pure function of the bytes, so
// that it is tested and fuzzed without sockets.
//
// A connection carries one request; bytes after it are never read as
// another. The head is the request line and the header lines up to the
// first empty line, at most maxHeadBytes in all; each line is at most
// 8192 bytes with its CR LF. The request line is METHOD TARGET VERSION,
// words apart by spaces; the methods are those of HTTP/1.1 (GET, HEAD,
// POST, PUT, DELETE, CONNECT, OPTIONS, TRACE, PATCH, PRI) and the versions
// HTTP/1.0 and HTTP/1.1. A header line that does not end in CR LF, or has
// no colon, or has no value, is passed over. The first value of a header
// is the one that counts.
//
// Only requests of the exchange with POST, PUT, PATCH, PRI or DELETE have a
// body the server reads: Content-Length of it (at most maxBodyBytes), or,
// without Content-Length (but for DELETE, then without a body), what comes
// until the client ends its sending, at most maxBodyBytes + 1 bytes. A form
// (application/x-www-form-urlencoded) of more than 8 KiB is refused.
#pragma once

#include <cstddef>
#include <string_view>

#include "server/http_request.h"

namespace tb::server {

// The part of the server that answers a path.
enum class Route {
  Exchange,   // "/" and every path not below
  Dashboard,  // server/dashboard.h
  Dataset,    // server/dataset_share.h
  Web,        // server/web_files.h
};
Route RouteOf(std::string_view path);

struct FrameLimits {
  size_t maxHeadBytes = 64 * 1024;
  size_t maxBodyBytes = 0;
};

struct Framed {
  enum class State {
    NeedMore,  // nothing to answer yet
    Complete,  // the request is whole
    Refused,   // answered with `status` and nothing else
  };
  State state = State::NeedMore;
  int status = 0;         // Refused: 400, 413 or 414
  bool headRead = false;  // the head was read whole and is valid
  HttpRequest request;    // as far as it could be read
  Route route = Route::Exchange;
  bool readsBody = false;       // the head announces a body that the server reads
  bool bodyRefused = false;     // Refused for the length it announces: no byte of it is read
  bool expectContinue = false;  // "Expect: 100-continue"
  size_t wanted = 0;            // NeedMore: the bytes to have before the next look
  size_t consumed = 0;          // Complete, Refused: the bytes of the request
};

// Frames the request at the start of `received`. `ended`: no more bytes
// will come (the client ended its sending, or a bound of time passed), so
// that a request cut short is answered from what came. With nothing
// received there is nothing to answer: NeedMore.
Framed FrameRequest(std::string_view received, bool ended, const FrameLimits& limits);

}  // namespace tb::server
