// The server killed with SIGKILL at random moments while several clients
// upload: after each restart every upload it had answered 200 is in the
// served table (the tile holds that record or a better one), everything
// served verifies, and SQLite finds the database sound.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "server/contest_store.h"
#include "tests/reliability/reliability_support.h"
#include "tests/reliability/upload_workload.h"

namespace tb::reliability {
namespace {

constexpr int kRounds = 12;
constexpr int kClients = 4;

TEST(CrashSafety, AcknowledgedUploadsSurviveKill9) {
  const auto verifier = Verifier();
  const UploadWorkload workload(verifier, kLastTarget);
  const ServerLaunch launch = FreshLaunch("127.0.3.10");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);

  std::mutex mutex;
  std::vector<TileUpload> acknowledged;  // records of uploads answered 200
  size_t acknowledgedUploads = 0, failedUploads = 0;

  // Checks the served table against every acknowledged record so far.
  auto checkServed = [&](int round) {
    auto served = Download(launch.address);
    ASSERT_TRUE(served.ok()) << "round " << round << ": " << to_string(served.failure());
    std::lock_guard lock(mutex);
    for (const auto& u : acknowledged) {
      ASSERT_LE(served.value()[u.tile].score, u.record.score)
          << "round " << round << ": tile " << u.tile << " lost an acknowledged record";
    }
    for (uint32_t t = 0; t < kTileCount; ++t) {
      const TileRecord& r = served.value()[t];
      if (r.score != EmptyScore) {
        ASSERT_EQ(verifier->Score(t, r), r.score) << "tile " << t;
      }
    }
  };

  ServerProcess server;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(server.Start(launch)) << server.Log();
    checkServed(round);
    if (HasFatalFailure()) return;

    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
      clients.emplace_back([&, c] {
        std::mt19937 local(seed + unsigned(round * kClients + c));
        while (!stop) {
          const auto records = workload.RandomUpload(1 + local() % 8, local);
          const Status st = Upload(launch.address, uint32_t(c), UploadWorkload::TableOf(records));
          std::lock_guard lock(mutex);
          if (st.ok()) {
            ++acknowledgedUploads;
            acknowledged.insert(acknowledged.end(), records.begin(), records.end());
          } else {
            ++failedUploads;
          }
        }
      });
    // The kill lands anywhere: before, during or after commits.
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 1500));
    server.Kill9();
    stop = true;
    for (auto& t : clients) t.join();
    EXPECT_EQ(IntegrityCheck(launch.dataDir / server::kDatabaseFileName), "ok")
        << "after round " << round;
  }
  ASSERT_TRUE(server.Start(launch)) << server.Log();
  checkServed(kRounds);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(IntegrityCheck(launch.dataDir / server::kDatabaseFileName), "ok");
  EXPECT_GT(acknowledgedUploads, 0u);
  std::printf(
      "%d kill rounds survived: %zu uploads acknowledged, %zu refused or cut off around the "
      "kills\n",
      kRounds, acknowledgedUploads, failedUploads);
}

}  // namespace
}  // namespace tb::reliability
