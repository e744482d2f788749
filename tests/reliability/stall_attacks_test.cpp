// Clients that try to stall the server program: a crowd of idle
// connections, connections that trickle their request, a flood of uploads
// full of forged claims. Meanwhile every fresh download from another
// address gets the whole table, and honest uploads are stored. The
// latencies are printed; bench/server_hostile.sh measures them for real.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <random>

#include "tests/reliability/attack_clients.h"
#include "tests/reliability/reliability_support.h"
#include "tests/reliability/upload_workload.h"

namespace tb::reliability {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Attackers come from 127.0.3.60..69; the normal clients from 127.0.0.1.
std::vector<std::string> Sources(int first, int count) {
  std::vector<std::string> v;
  for (int i = 0; i < count; ++i) v.push_back("127.0.3." + std::to_string(first + i));
  return v;
}

void Report(const char* attack, const GetTimings& g) {
  std::printf("%s: %zu downloads, p50 %.1f ms, p99 %.1f ms, %zu failed\n", attack, g.millis.size(),
              g.Percentile(50), g.Percentile(99), g.failures);
}

class StallAttacks : public ::testing::Test {
 protected:
  void SetUp() override {
    rlimit files{};  // a thousand sockets on the attackers' side
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    // Each test its own address: the test runner may run them side by side.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const char* address = name.rfind("Idle", 0) == 0        ? "127.0.3.51"
                          : name.rfind("Trickling", 0) == 0 ? "127.0.3.52"
                                                            : "127.0.3.53";
    launch_ = FreshLaunch(address);
    ASSERT_TRUE(server_.Start(launch_)) << server_.Log();
  }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0); }
  const std::string& address() const { return launch_.address; }

  ServerLaunch launch_;
  ServerProcess server_;
};

TEST_F(StallAttacks, IdleConnectionsLeaveDownloadsServed) {
  IdleCrowd oneAddress(address(), Sources(60, 1), 1000);
  IdleCrowd spread(address(), Sources(61, 9), 30);
  std::this_thread::sleep_for(milliseconds(500));
  // The server keeps at most 32 from one address and closed the rest at
  // once; the 270 from nine addresses it holds, at the cost of a
  // descriptor each.
  EXPECT_LE(oneAddress.StillOpen(), 32u);
  EXPECT_EQ(spread.StillOpen(), 270u);
  const GetTimings g = TimeGets("127.0.0.1", address(), seconds(4), milliseconds(50));
  Report("302 idle connections held", g);
  EXPECT_EQ(g.failures, 0u);
  EXPECT_GT(g.millis.size(), 10u);
}

TEST_F(StallAttacks, TricklingConnectionsLeaveDownloadsServed) {
  Tricklers slow(address(), Sources(60, 4), 100, milliseconds(2000));
  std::this_thread::sleep_for(milliseconds(1000));
  const GetTimings g = TimeGets("127.0.0.1", address(), seconds(5), milliseconds(50));
  Report("100 connections trickling a byte every 2 s", g);
  EXPECT_EQ(g.failures, 0u);
  EXPECT_GT(g.millis.size(), 10u);
}

TEST_F(StallAttacks, ForgedUploadFloodLeavesOthersServed) {
  ForgedFlood flood(address(), Sources(60, 8));
  std::this_thread::sleep_for(milliseconds(1000));
  GetTimings g;
  std::thread timer([&] { g = TimeGets("127.0.0.1", address(), seconds(5), milliseconds(50)); });
  const UploadWorkload workload(Verifier(), kLastTarget);
  std::mt19937 rng(11);
  std::vector<TileUpload> honest;
  for (uint32_t contributor = 0; contributor < 5; ++contributor) {
    const auto records = workload.RandomUpload(6, rng);
    EXPECT_TRUE(Upload(address(), contributor, UploadWorkload::TableOf(records)).ok());
    honest.insert(honest.end(), records.begin(), records.end());
  }
  timer.join();
  Report("8 clients flooding forged uploads", g);
  std::printf("forged uploads answered 200: %zu, refused: %zu\n", flood.uploads(), flood.refused());
  EXPECT_EQ(g.failures, 0u);
  EXPECT_GT(flood.refused(), 0u);  // their allowance of forged claims ran out
  auto table = Download(address());
  ASSERT_TRUE(table.ok());
  for (const TileUpload& u : honest)  // stored, or beaten by a later honest one
    EXPECT_LE(table.value()[u.tile].score, u.record.score) << "tile " << u.tile;
}

}  // namespace
}  // namespace tb::reliability
