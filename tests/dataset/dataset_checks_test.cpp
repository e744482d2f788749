// Quick checks of the dataset tools: the demo masks' orientation, the
// ranking's refusal of an incomplete directory and its progress reports.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/local_files.h"
#include "dataset/masks.h"
#include "dataset/rank_directory.h"
#include "imaging/candidate_ranking.h"
#include "tests/support/fixture_dataset.h"

namespace tb::dataset {
namespace {

namespace fs = std::filesystem;

TEST(RankDirectory, FailsOnAMissingUniqueTile) {
  const fs::path dir = testing::MakeTempDir("tb-rank-missing");
  testing::FixtureOptions f;
  f.lastTarget = 300;
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  RankDirectoryOptions o;
  auto r = RankDirectory(dir, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::NotFound);
  EXPECT_NE(r.failure().detail.find("unical/301.png"), std::string::npos) << r.failure().detail;
  EXPECT_FALSE(fs::exists(dir / kNearestFile));
  fs::remove_all(dir);
}

// Rotation 0 of each mask must agree with the layer order's weights: the
// upper layer shows mostly in the top-left (corner, diagonal) or the top
// half (half), whatever the edge.
// Each step reports on the thread that asked for the work, under its own
// name, and its last report is complete.
TEST(RankDirectory, ReportsEachStepOnTheCallingThreadEndingComplete) {
  const fs::path dir = testing::MakeTempDir("tb-rank-progress");
  testing::FixtureOptions f;
  f.lastTarget = 40;
  f.writeNearest = false;
  testing::WriteFixtureDataset(dir, f);
  RankDirectoryOptions o;
  o.first = 0;
  o.last = 40;
  o.out = dir / "part.bin";
  o.threads = 2;
  std::vector<std::string> stages;
  std::vector<ProgressReport> last;
  bool otherThread = false;
  const auto caller = std::this_thread::get_id();
  o.progress = [&](const ProgressReport& p) {
    otherThread = otherThread || std::this_thread::get_id() != caller;
    if (stages.empty() || stages.back() != p.stage) {
      stages.emplace_back(p.stage);
      last.push_back(p);
    }
    EXPECT_LE(p.done, p.total);
    EXPECT_GE(p.done, last.back().done);
    last.back() = p;
  };
  ASSERT_TRUE(RankDirectory(dir, o));
  EXPECT_FALSE(otherThread);
  EXPECT_EQ(stages, (std::vector<std::string>{"loading tiles", "ranking"}));
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].done, 41u);
  EXPECT_EQ(last[0].total, 41u);
  EXPECT_EQ(last[1].done, 41u * 4);
  EXPECT_EQ(last[1].total, 41u * 4);
  fs::remove_all(dir);
}

TEST(DemoMasks, CoverTheQuadrantsTheLayerOrderExpects) {
  for (unsigned shape = 0; shape < 3; ++shape)
    for (unsigned set = 0; set < 4; ++set) {
      RgbImage m = MakeDemoMask(shape, set, 64, uint64_t{7});
      std::array<double, 4> mean{};
      for (unsigned q = 0; q < 4; ++q) {
        QuadrantRect r = QuadrantOf(64, q);
        for (int y = r.y0; y < r.y0 + r.height; ++y)
          for (int x = r.x0; x < r.x0 + r.width; ++x) mean[q] += m.rgb[size_t(y * 64 + x) * 3];
        mean[q] /= 255.0 * r.width * r.height;
      }
      SCOPED_TRACE("shape " + std::to_string(shape) + " set " + std::to_string(set));
      EXPECT_GT(mean[0], 0.3);
      EXPECT_LT(mean[2], 0.15);
      if (shape == 2) {
        EXPECT_GT(mean[1], 0.3);
        EXPECT_LT(mean[3], 0.15);
      } else {
        EXPECT_LT(mean[1], 0.3);
        EXPECT_LT(mean[3], 0.3);
      }
    }
}

}  // namespace
}  // namespace tb::dataset
