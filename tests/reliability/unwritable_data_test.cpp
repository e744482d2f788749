// A data folder that cannot be written (full disk, read-only file system):
// an upload is refused with a server error and a log line, nothing of it
// is served, GET goes on serving the stored table, and once the folder can
// be written again uploads are taken again.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>

#include "tests/reliability/reliability_support.h"
#include "tests/reliability/upload_workload.h"

#ifndef TB_FAULT_SHIM
#error "TB_FAULT_SHIM must name the write fault library"
#endif

namespace tb::reliability {
namespace {

struct FaultCase {
  const char* name;
  int error;
  const char* address;
};

class UnwritableData : public ::testing::TestWithParam<FaultCase> {};

// The best-scoring of a few random records of the tile.
TileRecord GoodRecord(const UploadWorkload& w, uint32_t tile, std::mt19937& rng) {
  TileRecord best = w.RandomRecord(tile, rng);
  for (int i = 0; i < 20; ++i) {
    TileRecord r = w.RandomRecord(tile, rng);
    if (r.score < best.score) best = r;
  }
  return best;
}

TEST_P(UnwritableData, UploadFailsClearlyAndReadsGoOn) {
  const UploadWorkload workload(Verifier(), kLastTarget);
  std::mt19937 rng(7);
  ServerLaunch launch = FreshLaunch(GetParam().address);
  const auto trigger = launch.logFile.parent_path() / "fail-writes";
  launch.env = {{"LD_PRELOAD", TB_FAULT_SHIM},
                {"TB_FAULT_TRIGGER", trigger.string()},
                {"TB_FAULT_MATCH", "contest.sqlite"},
                {"TB_FAULT_ERRNO", std::to_string(GetParam().error)}};
  ServerProcess server;
  ASSERT_TRUE(server.Start(launch)) << server.Log();

  const TileRecord first = GoodRecord(workload, 3, rng);
  ASSERT_TRUE(Upload(launch.address, 1, UploadWorkload::TableOf({{3, first}})).ok());

  std::ofstream(trigger).put('1');
  TileRecord better = GoodRecord(workload, 5, rng);
  const Status refused = Upload(launch.address, 2, UploadWorkload::TableOf({{5, better}}));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(to_string(refused.failure()).find("status 5"), std::string::npos)
      << to_string(refused.failure());
  for (int i = 0; i < 3; ++i) {
    auto served = Download(launch.address);
    ASSERT_TRUE(served.ok()) << to_string(served.failure());
    EXPECT_EQ(served.value()[3], first);
    EXPECT_EQ(served.value()[5], kEmptyRecord);
  }
  EXPECT_TRUE(server.WaitForLog("database", std::chrono::seconds(10))) << server.Log();

  std::filesystem::remove(trigger);
  Status again = Upload(launch.address, 2, UploadWorkload::TableOf({{5, better}}));
  EXPECT_TRUE(again.ok()) << (again.ok() ? "" : to_string(again.failure())) << server.Log();
  auto served = Download(launch.address);
  ASSERT_TRUE(served.ok());
  EXPECT_EQ(served.value()[5], better);
  EXPECT_EQ(served.value()[3], first);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(IntegrityCheck(launch.dataDir / "contest.sqlite"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnwritableData,
                         ::testing::Values(FaultCase{"DiskFull", ENOSPC, "127.0.3.20"},
                                           FaultCase{"ReadOnly", EROFS, "127.0.3.21"},
                                           FaultCase{"IoError", EIO, "127.0.3.22"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tb::reliability
