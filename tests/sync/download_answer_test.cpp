// The download against a fake server playing every kind of answer: only a
// 200 answer with at least 139,216 body bytes (and no smaller
// Content-Length) yields a table, and no answer holds the client past its
// wait timeout.
#include <gtest/gtest.h>

#include "sync/exchange_options.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

using namespace std::chrono_literals;

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct AnswerCase {
  const char* name;
  AnswerScript script;
  bool succeeds;
};

// Built once and kept, because the case list is made anew for the suite's size, for each test and
// for each test name.
const std::string& Body() {
  static const std::string body = TableBytes(PatternTable());
  return body;
}

// Each header has to bring its own CRLF; the last one added here is the blank line that ends the
// head.
std::string Head(const std::string& statusLine, const std::string& headers = "") {
  return statusLine + "\r\n" + headers + "\r\n";
}

// Most failing cases with a bad status line, length or line ending still carry the full table, so
// a client that skipped that check would wrongly succeed. ArrivesInPieces splits the status line,
// a CR from its LF, and the blank line, so parsing cannot rely on one read holding a whole line.
std::vector<AnswerCase> DownloadCases() {
  const std::string& body = Body();
  // One byte below the table's size, the longest body that must still fail.
  const std::string shortBody = body.substr(0, kRecordTableBytes - 1);
  const std::string location = "Location: http://127.0.2.9:5000/\r\n";
  return {
      {"Ok", {SendBytes(OkAnswer(body))}, true},
      {"OkWithoutLength", {SendBytes(OkAnswer(body, false))}, true},
      {"OkHttp11", {SendBytes(Head("HTTP/1.1 200 OK", "Content-Length: 139216\r\n") + body)}, true},
      {"LongerBodyIsCut", {SendBytes(OkAnswer(body + std::string(5000, '\xAB')))}, true},
      {"LongerBodyThenHeldOpen",
       {SendBytes(Head("HTTP/1.0 200 OK") + body + "extra"), HoldOpen()},
       true},
      {"ArrivesInPieces",
       {SendBytes("HTTP/1.0 20"), PauseFor(50ms), SendBytes("0 OK\r"), PauseFor(50ms),
        SendBytes("\nContent-Length: 139216\r\n\r"), PauseFor(50ms),
        SendBytes(std::string("\n").append(body, 0, 1000)), PauseFor(50ms), SendBytes(body.substr(1000))},
       true},
      {"Status204", {SendBytes(Head("HTTP/1.0 204 No Content"))}, false},
      {"Status301", {SendBytes(Head("HTTP/1.0 301 Moved Permanently", location) + body)}, false},
      {"Status302", {SendBytes(Head("HTTP/1.0 302 Found", location) + body)}, false},
      {"Status404", {SendBytes(Head("HTTP/1.0 404 Not Found"))}, false},
      {"Status500", {SendBytes(Head("HTTP/1.0 500 Internal Server Error"))}, false},
      {"StatusLineWithoutHttp", {SendBytes(Head("ICY 200 OK") + body)}, false},
      {"BodyOneByteShortThenClose", {SendBytes(OkAnswer(shortBody, false))}, false},
      {"LengthBelowTableWithMoreFollowing",
       {SendBytes(Head("HTTP/1.0 200 OK", "Content-Length: 139215\r\n") + body + "more")},
       false},
      {"LengthNotANumber",
       {SendBytes(Head("HTTP/1.0 200 OK", "Content-Length: lots\r\n") + body)},
       false},
      {"BareLineFeeds", {SendBytes("HTTP/1.0 200 OK\nContent-Length: 139216\n\n" + body)}, false},
      {"BareLineFeedsHeldOpen", {SendBytes("HTTP/1.0 200 OK\nServer: x\n\n"), HoldOpen()}, false},
      {"BareLineFeedInHeaders",
       {SendBytes("HTTP/1.0 200 OK\r\nServer: x\n\r\n" + body), HoldOpen()},
       false},
      {"StallMidBody", {SendBytes(OkAnswer(body).substr(0, 70000)), HoldOpen()}, false},
      {"StallBeforeStatus", {HoldOpen()}, false},
      {"StallInHeaders", {SendBytes("HTTP/1.0 200 OK\r\nServer: x"), HoldOpen()}, false},
      {"CloseWithoutAnswer", {}, false},
      {"HeaderNeverEnds", {SendBytes("HTTP/1.0 200 OK\r\n" + std::string(40000, 'x'))}, false},
  };
}

// The parameter is an index into DownloadCases, from which both the address and the test name are
// derived.
class DownloadAnswerTest : public ::testing::TestWithParam<size_t> {};

TEST_P(DownloadAnswerTest, OnlyACompleteOkAnswerGivesTheTable) {
  const AnswerCase c = DownloadCases()[GetParam()];
  // A separate address for each case: the 23 cases use 20 to 42, clear of those from 80 up in the
  // exchange bounds tests.
  const std::string address = TestAddress(20 + static_cast<int>(GetParam()));
  FakeServer server(address, c.script);
  ASSERT_TRUE(server.ok()) << address;

  const auto start = std::chrono::steady_clock::now();
  // The 600 ms wait keeps the cases that hold the connection open short.
  auto got = sync::DownloadRecords(address, QuickOptions(600ms));
  const double seconds = SecondsSince(start);

  EXPECT_EQ(got.ok(), c.succeeds) << (got.ok() ? "" : to_string(got.failure()));
  // Comparing the whole table also catches pieces joined wrongly and extra bytes let in.
  if (got.ok()) {
    EXPECT_TRUE(got.value() == PatternTable()) << "only the first 139,216 bytes are the table";
  }
  // Bounded by the waits, whatever the server does (generous for a loaded
  // machine: one wait is 0.6 s).
  EXPECT_LT(seconds, 8.0);
  // Exactly one request, also after a failure: a bad answer must not be retried.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The range follows the size of the list, so a new case needs only a new row.
INSTANTIATE_TEST_SUITE_P(Answers, DownloadAnswerTest,
                         ::testing::Range<size_t>(0, DownloadCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& p) {
                           return std::string(DownloadCases()[p.param].name);
                         });

}  // namespace
}  // namespace tb::testing
