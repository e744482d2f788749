// The framing of a request (server/http_framing.h) on any bytes. The
// first input byte chooses whether the client has ended its sending and
// how small the bounds are; the rest is what it sent. Every answer holds:
// the request never takes more than was received, a refusal has one of
// the statuses the framing gives, "more" asks for bytes not yet there, a
// head that asks for "100 Continue" was read, and a whole request framed
// again from its own bytes is the same request, with nothing of what came
// after it read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/http_framing.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using tb::server::Framed;
using tb::server::FrameRequest;

bool SameRequest(const Framed& a, const Framed& b) {
  const auto& x = a.request;
  const auto& y = b.request;
  if (x.method != y.method || x.target != y.target || x.version != y.version || x.path != y.path ||
      x.body != y.body || x.headers.size() != y.headers.size())
    return false;
  for (size_t i = 0; i < x.headers.size(); ++i)
    if (x.headers[i].name != y.headers[i].name || x.headers[i].value != y.headers[i].value)
      return false;
  return a.state == b.state && a.status == b.status && a.consumed == b.consumed &&
         a.route == b.route && a.expectContinue == b.expectContinue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool ended = data[0] & 1;
  const tb::server::FrameLimits limits =
      data[0] & 2 ? tb::server::FrameLimits{64, 16} : tb::server::FrameLimits{64 * 1024, 139216};
  const std::string received(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Framed f = FrameRequest(received, ended, limits);

  switch (f.state) {
    case Framed::State::NeedMore:
      FUZZ_CHECK(received.empty() || (!ended && f.wanted > received.size()));
      FUZZ_CHECK(!f.bodyRefused);
      return 0;
    case Framed::State::Refused:
      FUZZ_CHECK(f.status == 400 || f.status == 413 || f.status == 414);
      FUZZ_CHECK(!f.bodyRefused || f.headRead);
      break;
    case Framed::State::Complete:
      FUZZ_CHECK(f.status == 0 && f.headRead);
      FUZZ_CHECK(f.request.body.size() <= limits.maxBodyBytes + 1);
      FUZZ_CHECK(f.readsBody || f.request.body.empty());
      break;
  }
  FUZZ_CHECK(f.consumed <= received.size());
  FUZZ_CHECK(!f.expectContinue || f.headRead);
  // A body is the received bytes the request ends with.
  FUZZ_CHECK(f.request.body.empty() ||
             f.request.body.data() + f.request.body.size() == received.data() + f.consumed);
  if (f.state != Framed::State::Complete) return 0;

  // The same request from its own bytes; and with more after them, unless
  // its body runs to the end of the sending.
  const std::string own = received.substr(0, f.consumed);
  FUZZ_CHECK(SameRequest(f, FrameRequest(own, ended, limits)));
  const bool delimited =
      !f.readsBody || f.request.Header("Content-Length") || f.request.method == "DELETE";
  if (delimited)
    FUZZ_CHECK(SameRequest(f, FrameRequest(own + "GET / HTTP/1.1\r\n\r\n", ended, limits)));
  return 0;
}
