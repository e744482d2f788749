// The bytes that go on the wire, as the server receives them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sync/exchange_options.h"
#include "tests/sync/fake_server.h"
#include "tests/sync/sync_test_support.h"

namespace tb::testing {
namespace {

TEST(RequestBytes, UploadIsExactlyThePostWithFiveHeadersAndTheTable) {
  const std::string address = TestAddress(1);
  FakeServer server(address, {SendBytes("HTTP/1.0 200 OK\r\n\r\n")});
  ASSERT_TRUE(server.ok());
  // The words differ in leading zeros to show the padding: 0x12 must go out as 00000012, in upper
  // case.
  const ContributorUuid uuid{{0x0000ABCDu, 0xDEADBEEFu, 0x12u, 0xFFFFFFFFu}};
  RecordTable table = PatternTable();

  ASSERT_TRUE(sync::UploadRecords(address, uuid, table, QuickOptions()).ok());

  // Comparing the whole text also pins the order of the headers and rules out extra ones. The Host
  // line relies on TestAddress(1) being 127.0.2.1.
  const std::string expected =
      "POST / HTTP/1.0\r\n"
      "Uuid: 0000ABCD-DEADBEEF-00000012-FFFFFFFF\r\n"
      "Host: 127.0.2.1:5000\r\n"
      "Content-Length: 139216\r\n"
      "Content-Type: application/octet-stream\r\n"
      "User-Agent: wxWidgets 2.x\r\n"
      "\r\n" +
      TableBytes(table);
  // Asserted first, because the next line indexes the list.
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], expected);
}

TEST(RequestBytes, DownloadIsExactlyTheGetWithHostAndUserAgent) {
  const std::string address = TestAddress(2);
  // The download needs a complete table to succeed, unlike the upload above, which is content with
  // a bare status.
  FakeServer server(address, {SendBytes(OkAnswer(TableBytes(PatternTable())))});
  ASSERT_TRUE(server.ok());

  ASSERT_TRUE(sync::DownloadRecords(address, QuickOptions()).ok());

  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET / HTTP/1.0\r\n"
            "Host: 127.0.2.2:5000\r\n"
            "User-Agent: wxWidgets 2.x\r\n"
            "\r\n");
}

TEST(RequestBytes, EachExchangeIsItsOwnConnection) {
  const std::string address = TestAddress(3);
  // One script serves both kinds of request, since the fake plays it whatever it reads.
  FakeServer server(address, {SendBytes(OkAnswer(TableBytes(PatternTable())))});
  ASSERT_TRUE(server.ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sync::DownloadRecords(address, QuickOptions()).ok());
  ASSERT_TRUE(sync::UploadRecords(address, {}, PatternTable(), QuickOptions()).ok());
  const auto requests = server.Requests();
  // The fake stores one entry per accepted connection, so four entries for three downloads and one
  // upload mean that none was reused.
  ASSERT_EQ(requests.size(), 4u);
  // rfind with position 0 can match only at the start, which makes it a prefix check. The table
  // bytes after the upload's header are left out here.
  EXPECT_EQ(requests[2].rfind("GET / HTTP/1.0\r\nHost: 127.0.2.3:5000\r\n", 0), 0u);
  EXPECT_EQ(requests[3].rfind("POST / HTTP/1.0\r\nUuid: 00000000-00000000-00000000-00000000\r\n"
                              "Host: 127.0.2.3:5000\r\n",
                              0),
            0u);
}

// The variable belongs to the whole process, so the test clears it again at the end. Set but empty
// must give the same default as unset.
TEST(ServerAddress, ComesFromTheEnvironmentOrDefaultsToLoopback) {
  ::unsetenv("TILEBREAKER_SERVER");
  EXPECT_EQ(sync::ServerAddress(), "127.0.0.1");
  ::setenv("TILEBREAKER_SERVER", "127.0.2.77", 1);
  EXPECT_EQ(sync::ServerAddress(), "127.0.2.77");
  ::setenv("TILEBREAKER_SERVER", "", 1);
  EXPECT_EQ(sync::ServerAddress(), "127.0.0.1");
  ::unsetenv("TILEBREAKER_SERVER");
}

TEST(ServerAddress, TextThatCouldForgeHeadersIsRefusedBeforeConnecting) {
  // A listener on the address proves no connection is made.
  const std::string address = TestAddress(4);
  FakeServer server(address, {SendBytes("HTTP/1.0 200 OK\r\n\r\n")});
  ASSERT_TRUE(server.ok());
  // The address is written into the Host line, where a CR LF would end that header and start
  // another. A trailing blank and an empty address must be refused as well.
  for (const auto& bad : {address + "\r\nUuid: forged", address + " ", std::string()}) {
    EXPECT_FALSE(sync::UploadRecords(bad, {}, PatternTable(), QuickOptions()).ok()) << bad;
    EXPECT_FALSE(sync::DownloadRecords(bad, QuickOptions()).ok()) << bad;
  }
  // Covers all six calls at once: not one of them may have reached the listener.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace tb::testing
