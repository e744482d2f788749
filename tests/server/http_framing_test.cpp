// The framing of a request, without sockets: when a request is whole, what
// is refused on its head, how long its body is, and what its head says.
#include "server/http_framing.h"

#include <gtest/gtest.h>

namespace tb::server {
namespace {

using State = Framed::State;

// The head may take 16384 bytes, a body 9000. The cases step just over each: a declared length of
// 9001 is refused with 413.
constexpr FrameLimits kLimits{16 * 1024, 9000};

// One input and the verdict expected on it. The flag ended says that the client has finished
// sending, which can change the verdict on the same bytes: the 18 bytes of a head in part are
// NeedMore while more may come, and Refused with 400 once nothing can. The status stays 0 unless
// the request is refused.
struct Case {
  const char* name;
  std::string received;
  bool ended;
  State state;
  int status = 0;
  size_t consumed = 0;  // Complete and Refused; NeedMore: the bytes wanted
};

// Pads a line to an exact size, line end included: "GET /" (5) + 8176 + " HTTP/1.1" (9) + CRLF (2)
// is the longest request line accepted, 8192 bytes.
std::string Long(size_t bytes) {
  return std::string(bytes, 'a');
}

// Calls FrameRequest once per case on all the bytes received so far; no state is carried from one
// case to the next.
TEST(HttpFraming, DecidesWholeRefusedOrMoreOnceAndForAll) {
  const std::string get = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";              // 27 bytes
  const std::string post = "POST / HTTP/1.0\r\nContent-Length: 5\r\n\r\n";  // 38 bytes
  const std::string open = "POST / HTTP/1.0\r\n\r\n";                       // 19 bytes
  // In the Refused cases the count is all that was received, while a Complete one stops at the end
  // of its request: two downloads of 27 bytes each consume 27, not 54. A body without a length is
  // wanted up to one byte past its limit, 19 + 9000 + 1 = 9020, so that a body too long can be
  // told from one that just fits; with 9010 body bytes received, it is Complete at 9020 without
  // waiting for the end.
  const Case cases[] = {
      // Whole, or not yet.
      {"a download", get, false, State::Complete, 0, 27},
      {"nothing yet", "", false, State::NeedMore, 0, 0},
      {"nothing ever", "", true, State::NeedMore, 0, 0},
      {"a head in part", "GET / HTTP/1.1\r\nHo", false, State::NeedMore, 0, 16 * 1024},
      {"a head cut short", "GET / HTTP/1.1\r\nHo", true, State::Refused, 400, 18},
      {"a request line cut short", "GET / HT", true, State::Refused, 400, 8},
      {"lines ending in LF alone", "GET / HTTP/1.1\nHost: a\n\n", false, State::Refused, 400, 24},
      {"a head ending in LF alone", "GET / HTTP/1.1\r\nHost: a\r\n\n", false, State::Refused, 400,
       26},
      // Bounds of the head.
      {"a head over the limit", "GET / HTTP/1.1\r\n" + std::string(16 * 1024, 'x'), false,
       State::Refused, 400, 16 * 1024 + 16},
      {"a head ending past the limit", "GET / HTTP/1.1\r\nX: " + Long(16 * 1024 - 21) + "\r\n\r\n",
       false, State::Refused, 400, 16 * 1024 + 2},
      {"a request line of 8192 bytes", "GET /" + Long(8176) + " HTTP/1.1\r\n\r\n", false,
       State::Complete, 0, 8194},
      {"a request line of 8193 bytes", "GET /" + Long(8177) + " HTTP/1.1\r\n\r\n", false,
       State::Refused, 414, 8195},
      {"a request line without end", "GET /" + Long(16 * 1024), false, State::Refused, 414,
       16 * 1024 + 5},
      {"a header line of 8193 bytes", "GET / HTTP/1.1\r\nX: " + Long(8188) + "\r\n\r\n", false,
       State::Refused, 400, 8211},
      // The request line.
      {"an unknown method", "FOO / HTTP/1.1\r\n\r\n", false, State::Refused, 400, 18},
      {"a method in lower case", "get / HTTP/1.1\r\n\r\n", false, State::Refused, 400, 18},
      {"another version", "GET / HTTP/2.0\r\n\r\n", false, State::Refused, 400, 18},
      {"two words", "GET /\r\n\r\n", false, State::Refused, 400, 9},
      {"four words", "GET / HTTP/1.1 x\r\n\r\n", false, State::Refused, 400, 20},
      {"words apart by several spaces", "GET  /  HTTP/1.1\r\n\r\n", false, State::Complete, 0, 20},
      {"two queries", "GET /?a?b HTTP/1.1\r\n\r\n", false, State::Refused, 400, 22},
      {"a NUL in the request line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), false,
       State::Refused, 400, 19},
      {"an empty request line", "\r\n", false, State::Refused, 400, 2},
      // Bodies.
      {"a body whole", post + "abcde", false, State::Complete, 0, 43},
      {"a body in part", post + "abc", false, State::NeedMore, 0, 43},
      {"a body cut short", post + "abc", true, State::Refused, 400, 41},
      {"a length over the limit", "POST / HTTP/1.0\r\nContent-Length: 9001\r\n\r\n", false,
       State::Refused, 413, 41},
      {"a length beyond 64 bits", "POST / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n",
       false, State::Refused, 413, 57},
      {"a length no number", "POST / HTTP/1.0\r\nContent-Length: 5x\r\n\r\n", false, State::Refused,
       400, 39},
      {"a length negative", "PUT / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", false, State::Refused,
       400, 38},
      {"two lengths: the first counts",
       "POST / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 5\r\n\r\nabcde", false,
       State::Complete, 0, 59},
      {"no length: the body ends with the sending", open + "abc", false, State::NeedMore, 0, 9020},
      {"no length, ended", open + "abc", true, State::Complete, 0, 22},
      {"no length, one byte over the limit", open + Long(9010), false, State::Complete, 0, 9020},
      {"DELETE without a length", "DELETE / HTTP/1.1\r\n\r\nabc", false, State::Complete, 0, 21},
      {"GET with a length", "GET / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", false,
       State::Complete, 0, 37},
      {"a form over 8 KiB",
       "PUT / HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + Long(9000),
       true, State::Refused, 413, 9067},
      {"a body to the dashboard is not read",
       "POST /status HTTP/1.0\r\nContent-Length: 99999\r\n\r\n", false, State::Complete, 0, 48},
      {"nor one to the dataset", "PUT /dataset/x HTTP/1.0\r\nContent-Length: x\r\n\r\n", false,
       State::Complete, 0, 46},
      // Requests sent together: the first is the connection's.
      {"two downloads", get + get, false, State::Complete, 0, 27},
      {"an upload and a download", post + "abcde" + get, false, State::Complete, 0, 43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Framed f = FrameRequest(c.received, c.ended, kLimits);
    EXPECT_EQ(f.state, c.state);
    EXPECT_EQ(f.status, c.status);
    // The last number of a case has two meanings: for NeedMore it is the total to have received,
    // head included (38 + 5 = 43 for a body in part), otherwise the bytes used up.
    EXPECT_EQ(c.state == State::NeedMore ? f.wanted : f.consumed, c.consumed);
  }
}

// One head with many oddities that are tolerated rather than refused, then an upload, then heads
// that are refused. Together they fix which spelling each field of the request keeps.
TEST(HttpFraming, ReadsTheHeadAsSent) {
  const Framed f = FrameRequest(
      "POST  /%64ataset/%41%g1?x=1#top  HTTP/1.1\r\n"
      "Uuid:  0123  \r\n"
      "Host : spaced\r\n"
      "No colon\r\n"
      "Empty:\r\n"
      "X-Bare: lf\n"
      "UUID: second\r\n"
      "Expect: 100-continue\r\n"
      "Content-Length: 3\r\n\r\nab",
      false, kLimits);
  ASSERT_TRUE(f.headRead);
  // Only 2 of the 3 announced body bytes are there, which would be NeedMore on a route that reads
  // its body.
  EXPECT_EQ(f.state, State::Complete);  // the dataset reads no body
  EXPECT_EQ(f.request.method, "POST");
  // The target keeps its escapes and its query; only the fragment "#top" is cut off.
  EXPECT_EQ(f.request.target, "/%64ataset/%41%g1?x=1");
  // The path loses the query and is unescaped: %64 gives "d" and %41 gives "A", while %g1 stays as
  // sent because g is no hex digit. The route below follows from this decoded path.
  EXPECT_EQ(f.request.path, "/dataset/A%g1");
  EXPECT_EQ(f.route, Route::Dataset);
  // Names match in any case, values lose the spaces around them, and the first of several headers
  // wins, so "second" is only counted.
  EXPECT_EQ(f.request.Header("uuid"), "0123");
  EXPECT_EQ(f.request.HeaderCount("Uuid"), 2u);
  // A space before the colon belongs to the name, so "Host " is another header than "Host".
  EXPECT_EQ(f.request.Header("Host"), std::nullopt);
  EXPECT_EQ(f.request.Header("Host "), "spaced");
  EXPECT_EQ(f.request.Header("Empty"), std::nullopt);
  // The line ending in LF alone is dropped by itself: the UUID line after it still counts, as the
  // 2 above shows.
  EXPECT_EQ(f.request.Header("X-Bare"), std::nullopt);
  EXPECT_TRUE(f.expectContinue);
  EXPECT_FALSE(f.readsBody);

  const Framed upload = FrameRequest(
      "POST / HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 3\r\n\r\nab", false, kLimits);
  // The same 2 bytes of 3 as above, but this route reads its body, so the third is waited for.
  EXPECT_EQ(upload.state, State::NeedMore);
  EXPECT_TRUE(upload.readsBody);
  EXPECT_FALSE(upload.expectContinue);  // the value is exact
  EXPECT_EQ(upload.route, Route::Exchange);

  // A head refused keeps what could be read of it, for the log line.
  const Framed cut = FrameRequest("POST / HTTP/1.0\r\nUuid: u\r\nX: y", true, kLimits);
  EXPECT_EQ(cut.state, State::Refused);
  EXPECT_FALSE(cut.headRead);
  EXPECT_EQ(cut.request.method, "POST");
  EXPECT_EQ(cut.request.Header("Uuid"), "u");
  // No CRLF ends the request line here, so not even the method is read.
  EXPECT_EQ(FrameRequest("GET / HTTP/1.1\n\n", false, kLimits).request.method, "");
}

}  // namespace
}  // namespace tb::server
