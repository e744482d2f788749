// The wire: what the server accepts, refuses and answers, and what it logs.
#include <gtest/gtest.h>

#include "tests/server/server_fixture.h"

namespace tb::testing {
namespace {

// The body is sized apart from the announced length, so a test can make the two disagree.
std::string WithBody(std::string head, size_t bodyBytes) {
  return head + std::string(bodyBytes, '\0');
}

// Each extra header must bring its own line end, since Content-Length follows directly; the last
// empty line closes the head.
std::string PostHead(std::string_view extraHeaders, size_t contentLength) {
  return "POST / HTTP/1.0\r\n" + std::string(extraHeaders) +
         "Content-Length: " + std::to_string(contentLength) + "\r\n\r\n";
}

// All cases go to one server in turn, so the checks at the end cover whatever any of them might
// have left behind.
TEST(ServerProtocol, RefusesMalformedUploadsAndStoresNothing) {
  TestServer s("127.0.1.1");
  ASSERT_TRUE(s.started());
  const std::string uuidLine = std::string("Uuid: ") + kUuidA + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // Bad identifiers, short bodies and an unreadable length expect 400, a length above the table's
  // size 413, and an unknown path 404. Where the announced body is not sent, the client keeps its
  // socket open and waits, so a server that tried to read the body first would not give the
  // expected status in time.
  const std::vector<Case> cases = {
      {"no Uuid", WithBody(PostHead("", kRecordTableBytes), kRecordTableBytes), 400},
      {"empty Uuid", WithBody(PostHead("Uuid: \r\n", kRecordTableBytes), kRecordTableBytes), 400},
      {"34 characters",
       WithBody(PostHead("Uuid: 0123ABCD-89ABCDEF-00000000-FFFFFFF\r\n", kRecordTableBytes),
                kRecordTableBytes),
       400},
      {"36 characters",
       WithBody(PostHead("Uuid: 0123ABCD-89ABCDEF-00000000-FFFFFFFF0\r\n", kRecordTableBytes),
                kRecordTableBytes),
       400},
      {"not hexadecimal",
       WithBody(PostHead("Uuid: 0123ABCD-89ABCDEF-0000000G-FFFFFFFF\r\n", kRecordTableBytes),
                kRecordTableBytes),
       400},
      {"RFC 4122 grouping",
       WithBody(PostHead("Uuid: 0123abcd-89ab-cdef-0000-0000ffffffff\r\n", kRecordTableBytes),
                kRecordTableBytes),
       400},
      {"two Uuid headers",
       WithBody(PostHead(uuidLine + "Uuid: " + kUuidB + "\r\n", kRecordTableBytes),
                kRecordTableBytes),
       400},
      {"empty body", PostHead(uuidLine, 0), 400},
      {"one byte short", WithBody(PostHead(uuidLine, kRecordTableBytes - 1), kRecordTableBytes - 1),
       400},
      // Refused on the header alone, before any body byte is read (none is sent).
      {"one byte long announced", PostHead(uuidLine, kRecordTableBytes + 1), 413},
      {"huge length announced", PostHead(uuidLine, 1'000'000'000), 413},
      {"length no number", "POST / HTTP/1.0\r\n" + uuidLine + "Content-Length: x\r\n\r\n", 400},
      {"length beyond 64 bits",
       "POST / HTTP/1.0\r\n" + uuidLine + "Content-Length: 99999999999999999999999\r\n\r\n", 413},
      {"other path", "POST /upload HTTP/1.0\r\n" + uuidLine + "Content-Length: 0\r\n\r\n", 404},
  };
  for (const Case& c : cases) {
    RawAnswer a = RawExchange(s.address(), c.request);
    EXPECT_EQ(a.status, c.status) << c.name;
  }
  const std::vector<uint8_t> empty = EmptyBody();
  EXPECT_EQ(s.Get().body, std::string(empty.begin(), empty.end()));
  for (const char* uuid : {kUuidA, kUuidB}) {
    auto stats = s->Contributor(uuid);
    // ok() says the lookup itself worked; the empty value inside says that no such contributor was
    // recorded.
    ASSERT_TRUE(stats.ok());
    EXPECT_FALSE(stats.value().has_value()) << uuid;
  }
}

TEST(ServerProtocol, DownloadIsTheTableWithItsLengthAndType) {
  TestServer s("127.0.1.2");
  ASSERT_TRUE(s.started());
  RawAnswer a = s.Get();
  EXPECT_EQ(a.status, 200);
  // 8701 tiles (0 to 8700) at 16 bytes each make 139216.
  EXPECT_EQ(a.headers["content-length"], "139216");
  EXPECT_EQ(a.headers["content-type"], "application/octet-stream");
  ASSERT_EQ(a.body.size(), kRecordTableBytes);
  EXPECT_EQ(std::vector<uint8_t>(a.body.begin(), a.body.end()), EmptyBody());
  // The table read in process must match the one sent over the wire.
  EXPECT_EQ(s->CurrentTable(), EmptyBody());
  EXPECT_EQ(RawExchange(s.address(), "GET /x HTTP/1.0\r\n\r\n").status, 404);
}

TEST(ServerProtocol, TakesLowerCaseUuidAsTheSameContributor) {
  TestServer s("127.0.1.3");
  ASSERT_TRUE(s.started());
  // Only the letters change case, so both spellings name the same 32 hexadecimal digits.
  std::string lower = kUuidA;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(s.Post(lower, EmptyBody()).status, 200);
  EXPECT_EQ(s.Post(kUuidA, EmptyBody()).status, 200);
  auto stats = s->Contributor(kUuidA);
  ASSERT_TRUE(stats.ok() && stats.value().has_value());
  // Two uploads under one name show that the spellings were merged; empty records count as neither
  // accepted nor rejected.
  EXPECT_EQ(stats.value()->uploads, 2u);
  EXPECT_EQ(stats.value()->accepted, 0u);
  EXPECT_EQ(stats.value()->rejected, 0u);
}

TEST(ServerProtocol, LogsOneLinePerRequestWithoutTheWholeUuid) {
  TestServer s("127.0.1.4");
  ASSERT_TRUE(s.started());
  // Tile 7 has a target in the shared dataset, so the score can be checked and the log must show
  // one accepted record.
  const TileRecord r = ScoredRecord(7, 0, {0, 0, 0}, {3, 0, 0, 0});
  ASSERT_EQ(s.Post(kUuidA, BodyWith({{7, r}})).status, 200);
  ASSERT_EQ(s.Get().status, 200);
  // The value carries a control byte and a terminal colour sequence, which would reach the log if
  // it were copied there as sent.
  ASSERT_EQ(RawExchange(s.address(), PostHead("Uuid: \x01\x1b[31mx\r\n", 0)).status, 400);

  const auto lines = s.LogLines();
  // Each request finishes before the next begins, so the lines are expected in the order of the
  // requests.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("127.0.0.1:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" POST 200 "), std::string::npos) << lines[0];
  // The three escaped bytes are an ellipsis in UTF-8: the log shows the first eight digits and
  // then cuts off.
  EXPECT_NE(lines[0].find("uuid=0123ABCD\xE2\x80\xA6"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("accepted=1 rejected=0"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" GET 200 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("out=139216"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("uuid=invalid"), std::string::npos) << lines[2];
  for (const std::string& line : lines) {
    // This is the identifier's second group, so finding it would mean that more than the first
    // group was logged.
    EXPECT_EQ(line.find("89ABCDEF"), std::string::npos) << line;
    // Where char is signed, the ellipsis bytes are negative (0xE2 is -30) and would pass for
    // control characters without the first test.
    for (char c : line) EXPECT_FALSE(c >= 0 && c < 0x20) << line;
  }
}

// A plain "GET /" is answered by the connection loop from the published
// table, any other download by the HTTP library: both must be the same
// answer and the same log line, before and after the table changes.
TEST(ServerProtocol, PlainDownloadIsTheLibrarysAnswer) {
  TestServer s("127.0.1.30");
  ASSERT_TRUE(s.started());
  const std::string plain = DownloadRequest(s.address());
  // The X-Other header is what keeps this request off the plain path: IsPlainDownload turns down a
  // head with a header it does not know.
  const std::string viaLibrary = "GET / HTTP/1.1\r\nX-Other: 1\r\n\r\n";
  auto same = [&](const char* when) {
    const RawAnswer a = RawExchange(s.address(), plain);
    const RawAnswer b = RawExchange(s.address(), viaLibrary);
    EXPECT_EQ(a.status, 200) << when;
    // Whole maps are compared, so a header present on one path alone fails too. Names were put in
    // lower case and order is lost, so neither is checked here.
    EXPECT_EQ(a.headers, b.headers) << when;
    EXPECT_EQ(a.body, b.body) << when;
    // Comparing the two answers alone would miss both paths sending the same stale table, so the
    // server's current one is the third witness.
    const std::vector<uint8_t> table = s->CurrentTable();
    EXPECT_EQ(a.body, std::string(table.begin(), table.end())) << when;
  };
  same("empty table");
  const TileRecord r = ScoredRecord(7, 0, {0, 0, 0}, {3, 0, 0, 0});
  ASSERT_EQ(s.Post(kUuidA, BodyWith({{7, r}})).status, 200);
  // Makes sure the table did change; otherwise the second comparison would only repeat the first.
  ASSERT_NE(s->CurrentTable(), EmptyBody());
  same("after an upload");

  // Cuts off everything before the method, including the client's port, which differs between
  // connections.
  auto tail = [](const std::string& line) { return line.substr(line.find(" GET ")); };
  const auto lines = s.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  // Two downloads, the upload, then two more downloads make five lines; index 2 is the upload and
  // is skipped.
  for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(tail(lines[i]), " GET 200 in=0 out=139216");
}

// A Range header is for the dataset's archive only: the table and the
// dashboard answer whole whatever range is asked, and never with bytes from
// beyond them. Address 127.0.33.4.
TEST(ServerProtocol, RangesOfTheTableGiveTheWholeTable) {
  TestServer s("127.0.33.4");
  ASSERT_TRUE(s.started());
  const std::vector<uint8_t> table = s->CurrentTable();
  // The table's last byte is 139215. The ranges lie inside it, run past its end, start beyond it,
  // count from the end, ask for two pieces, and fail to parse.
  for (const char* range : {"bytes=0-9", "bytes=139200-139999", "bytes=200000-", "bytes=-5",
                            "bytes=0-1,5-6", "bytes=x"}) {
    SCOPED_TRACE(range);
    const RawAnswer a =
        RawExchange(s.address(), "GET / HTTP/1.1\r\nRange: " + std::string(range) + "\r\n\r\n");
    // A served range would answer 206 with a Content-Range header; both must be absent.
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers.count("content-range"), 0u);
    EXPECT_EQ(a.body.size(), table.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole tables.
    EXPECT_TRUE(a.body == std::string(table.begin(), table.end()));
    // The status page takes the same ranges, and here only the missing Content-Range header is
    // checked.
    EXPECT_EQ(RawExchange(s.address(),
                          "GET /api/status HTTP/1.1\r\nRange: " + std::string(range) + "\r\n\r\n")
                  .headers.count("content-range"),
              0u);
  }
}

}  // namespace
}  // namespace tb::testing
