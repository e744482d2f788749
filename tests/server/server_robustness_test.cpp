// Slow or broken clients, a taken address, unusable data folders.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "server/contest_store.h"
#include "tests/server/server_fixture.h"
#include "tests/support/fixture_dataset.h"

namespace tb::testing {
namespace {

TEST(ServerRobustness, SlowClientsAreCutOffAndOthersStillServed) {
  server::ServerOptions o;
  o.workerThreads = 2;
  o.ioTimeout = std::chrono::seconds(3);
  o.connectionDeadline = std::chrono::seconds(2);
  TestServer s("127.0.1.20", o);
  ASSERT_TRUE(s.started());

  // Two clients take both workers: one trickles its headers, one stops
  // in the middle of its body. Each keeps sending within every read wait.
  RawConnection trickle(s.address()), stalled(s.address());
  ASSERT_TRUE(trickle.ok() && stalled.ok());
  ASSERT_TRUE(stalled.Send("POST / HTTP/1.0\r\nUuid: " + std::string(kUuidA) +
                           "\r\nContent-Length: 139216\r\n\r\nabc"));
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    trickle.Send("POST / HTTP/1.0\r\n");
    for (int i = 0; !stop && i < 600; ++i) {
      trickle.Send("X-Pad: 1\r\n");
      stalled.Send("x");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Neither can keep its worker past the deadline, so a download gets in.
  RawAnswer a = s.Get();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body.size(), kRecordTableBytes);
  EXPECT_TRUE(trickle.WaitClosed(std::chrono::seconds(60)));
  EXPECT_TRUE(stalled.WaitClosed(std::chrono::seconds(60)));
  stop = true;
  feeder.join();
  EXPECT_EQ(s->CurrentTable(), EmptyBody());
}

// The cap on a request's head ends it, not the bounds of time: waits are
// long here, and a head that never ends (the connection stays open) is
// answered and closed well within one of them.
TEST(ServerRobustness, OversizedHeadersAreCutOff) {
  server::ServerOptions o;
  o.ioTimeout = std::chrono::seconds(20);
  o.connectionDeadline = std::chrono::seconds(40);
  TestServer s("127.0.1.24", o);
  ASSERT_TRUE(s.started());
  std::string head = "POST / HTTP/1.0\r\nUuid: " + std::string(kUuidA) + "\r\n";
  while (head.size() < 200 * 1024) head += "X-Pad: " + std::string(100, 'p') + "\r\n";
  for (const std::string& request : {head, head + "Content-Length: 139216\r\n\r\n"}) {
    const auto start = std::chrono::steady_clock::now();
    RawAnswer a = RawExchange(s.address(), request, std::chrono::seconds(30));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(a.connected);
    EXPECT_NE(a.status, 0);  // an answer, not a silent close
    EXPECT_NE(a.status, 200);
    EXPECT_LT(took, std::chrono::seconds(5));
  }
  EXPECT_EQ(s.Get().status, 200);
  auto stats = s->Contributor(kUuidA);
  ASSERT_TRUE(stats.ok());
  EXPECT_FALSE(stats.value().has_value());
}

TEST(ServerRobustness, ClientThatSendsNothingIsDropped) {
  server::ServerOptions o;
  o.ioTimeout = std::chrono::seconds(1);
  TestServer s("127.0.1.21", o);
  ASSERT_TRUE(s.started());
  RawConnection idle(s.address());
  ASSERT_TRUE(idle.ok());
  EXPECT_TRUE(idle.WaitClosed(std::chrono::seconds(60)));
}

// Connections are spread over the connection loops; the limits count them
// all, and a closed one frees its place whichever loop held it. Address
// 127.0.1.41.
TEST(ServerRobustness, ConnectionLimitCountsEveryLoop) {
  server::ServerOptions o;
  o.connectionsPerAddress = 5;
  o.ioTimeout = std::chrono::seconds(60);
  TestServer s("127.0.1.41", o);
  ASSERT_TRUE(s.started());
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 12; ++i) idle.push_back(std::make_unique<RawConnection>(s.address()));
  // The seven beyond the limit are closed by the server; on a busy machine
  // that may take a while, so the connections are polled until seven have
  // closed or ten seconds have passed.
  std::vector<std::unique_ptr<RawConnection>> kept;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (size_t closed = 0; closed < 7 && std::chrono::steady_clock::now() < deadline;) {
    for (auto& c : idle)
      if (c && c->WaitClosed(std::chrono::milliseconds(5))) {
        c.reset();
        ++closed;
      }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& c : idle)
    if (c) kept.push_back(std::move(c));
  EXPECT_EQ(kept.size(), 5u);
  EXPECT_EQ(s.Get().status, 0);  // one more from the same address: closed at once
  kept.resize(3);
  int status = 0;
  for (int i = 0; i < 50 && status != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = s.Get().status;
  }
  EXPECT_EQ(status, 200);
}

TEST(ServerRobustness, SecondServerOnATakenAddressFails) {
  TestServer first("127.0.1.22");
  ASSERT_TRUE(first.started());
  const std::filesystem::path other = MakeTempDir("tb-server-other");
  {
    auto second = server::ContestServer::Open(other, SharedVerifier());
    ASSERT_TRUE(second.ok());
    Status st = second.value()->Start("127.0.1.22");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), Error::NetworkFailed);
    EXPECT_FALSE(second.value()->Start("no.such.host").ok());
    // Another address is free.
    EXPECT_TRUE(second.value()->Start("127.0.1.23").ok());
    EXPECT_FALSE(second.value()->Start("127.0.1.23").ok());  // already running
  }
  std::filesystem::remove_all(other);
  EXPECT_EQ(first.Get().status, 200);  // the first one never noticed
}

TEST(ServerRobustness, UnusableDataFolderFailsToOpen) {
  const std::filesystem::path dir = MakeTempDir("tb-server-bad");
  std::ofstream(dir / "file") << "not a folder";
  auto underFile = server::ContestServer::Open(dir / "file" / "data", SharedVerifier());
  ASSERT_FALSE(underFile.ok());
  EXPECT_EQ(underFile.error(), Error::DatabaseFailed);

  std::filesystem::create_directories(dir / "garbage");
  std::ofstream(dir / "garbage" / server::kDatabaseFileName) << std::string(5000, 'x');
  EXPECT_FALSE(server::ContestServer::Open(dir / "garbage", SharedVerifier()).ok());

  // One folder serves one server at a time.
  {
    auto first = server::ContestServer::Open(dir / "shared", SharedVerifier());
    ASSERT_TRUE(first.ok());
    auto second = server::ContestServer::Open(dir / "shared", SharedVerifier());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), Error::DatabaseFailed);
  }
  EXPECT_TRUE(server::ContestServer::Open(dir / "shared", SharedVerifier()).ok());
  std::filesystem::remove_all(dir);
}

TEST(ServerRobustness, MissingDatasetFailsToOpen) {
  const std::filesystem::path dir = MakeTempDir("tb-server-nodata");
  auto opened = server::ContestServer::Open(dir / "data", dir / "no-dataset");
  EXPECT_FALSE(opened.ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tb::testing
