// Reading the lines of an answer and the two things taken from them.
#include "sync/http_answer.h"

#include <gtest/gtest.h>

namespace tb::sync {
namespace {

TEST(HttpAnswer, LinesEndWithCrLfOnly) {
  auto scan = TakeLine("HTTP/1.0 200 OK\r\nServer: x\r\n", 0);
  ASSERT_EQ(scan.state, LineState::Complete);
  EXPECT_EQ(scan.line, "HTTP/1.0 200 OK");
  // next is the offset just past the CR LF: 15 characters and 2 for the line end, so this scan
  // starts at 17.
  scan = TakeLine("HTTP/1.0 200 OK\r\nServer: x\r\n", scan.next);
  ASSERT_EQ(scan.state, LineState::Complete);
  EXPECT_EQ(scan.line, "Server: x");

  EXPECT_EQ(TakeLine("\r\nbody", 0).line, "");
  // The line feed may still arrive with the next bytes, so a final CR is unfinished and not an
  // error.
  EXPECT_EQ(TakeLine("HTTP/1.0 200 OK\r", 0).state, LineState::NeedMore);
  EXPECT_EQ(TakeLine("", 0).state, LineState::NeedMore);
  EXPECT_EQ(TakeLine("HTTP/1.0 200 OK\n", 0).state, LineState::BareLineFeed);
  EXPECT_EQ(TakeLine("\n", 0).state, LineState::BareLineFeed);
  // Offset 3 is the second line feed. The CR belongs to the line before it and must not be counted
  // for this one.
  EXPECT_EQ(TakeLine("a\r\n\n", 3).state, LineState::BareLineFeed);
}

TEST(HttpAnswer, StatusCodeIsTheSecondWordOfAnHttpLine) {
  // 0 stands for a line without a usable code. Repeated spaces are accepted, but the code must be
  // a plain three-digit number.
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.0 200 OK", 200},
      {"HTTP/1.1 200", 200},
      {"HTTP/1.0  200  OK", 200},
      {"HTTP/1.0 204 No Content", 204},
      {"HTTP/1.0 302 Found", 302},
      {"HTTP/1.0 404 Not Found", 404},
      {"ICY 200 OK", 0},
      {"200 OK", 0},
      {"", 0},
      {"HTTP/1.0", 0},
      {"HTTP/1.0 OK 200", 0},
      {"HTTP/1.0 -200 OK", 0},
      {"HTTP/1.0 2000 OK", 0},
      {"HTTP/1.0 20x OK", 0},
  };
  for (auto [line, code] : cases) EXPECT_EQ(ParseStatusCode(line), code) << line;
}

TEST(HttpAnswer, ContentLengthIsReadInAnyCaseAndMustBeANumber) {
  auto length = [](const char* line) { return ContentLengthOf(line); };
  // Two levels: the result fails for a bad length, while a good result holding nullopt means the
  // line is some other header.
  EXPECT_EQ(length("Content-Length: 139216").value(), std::optional<uint64_t>(139216));
  EXPECT_EQ(length("content-length:139215 ").value(), std::optional<uint64_t>(139215));
  EXPECT_EQ(length("Content-Type: application/octet-stream").value(), std::nullopt);
  EXPECT_EQ(length("Server").value(), std::nullopt);
  EXPECT_FALSE(length("Content-Length: -1").ok());
  EXPECT_FALSE(length("Content-Length: 12 34").ok());
  EXPECT_FALSE(length("Content-Length:").ok());
  EXPECT_FALSE(length("Content-Length: 99999999999999999999999").ok());
}

}  // namespace
}  // namespace tb::sync
