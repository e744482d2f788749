// Quick checks of the dataset tools: the demo masks' orientation, the
// ranking's refusal of an incomplete directory and the 256-colour quantiser.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "data/local_files.h"
#include "dataset/masks.h"
#include "dataset/palette_quantiser.h"
#include "dataset/rank_directory.h"
#include "imaging/candidate_ranking.h"
#include "tests/support/drawn_sheets.h"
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
  o.progress = false;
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

size_t ColourCount(const RgbImage& img) {
  std::set<uint32_t> colours;
  for (size_t p = 0; p < img.rgb.size(); p += 3)
    colours.insert(uint32_t(img.rgb[p]) << 16 | uint32_t(img.rgb[p + 1]) << 8 | img.rgb[p + 2]);
  return colours.size();
}

TEST(PaletteQuantiser, KeepsAtMost256ColoursNearTheOriginalTheSameOnEveryThread) {
  if (!PaletteQuantiserAvailable()) GTEST_SKIP() << "built without the quantiser";
  const RgbImage original = testing::DrawnCell(3, 64);
  ASSERT_GT(ColourCount(original), 2000u);
  RgbImage here = original, there = original;
  ASSERT_TRUE(QuantiseToPalette(here));
  std::thread([&] { ASSERT_TRUE(QuantiseToPalette(there)); }).join();
  EXPECT_LE(ColourCount(here), size_t(kPaletteColours));
  EXPECT_GT(ColourCount(here), 64u);
  EXPECT_TRUE(here.rgb == there.rgb);
  double error = 0;
  for (size_t i = 0; i < here.rgb.size(); ++i) error += std::abs(here.rgb[i] - original.rgb[i]);
  EXPECT_LT(error / double(here.rgb.size()), 6.0);

  // An image that already has a palette keeps its colours exactly.
  RgbImage few = testing::FixtureSourceTile(9, 16);  // 256 pixels
  const RgbImage before = few;
  ASSERT_TRUE(QuantiseToPalette(few));
  EXPECT_TRUE(few.rgb == before.rgb);
}

}  // namespace
}  // namespace tb::dataset
