// The candidate ranking against the plainest computation of its definition,
// for every kernel variant this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "imaging/candidate_ranking.h"
#include "imaging/ranking_kernels.h"

namespace tb {
namespace {

RgbImage Noise(int side, uint32_t seed, int spread = 256) {
  RgbImage img(side, side);
  uint32_t h = seed * 2654435761u + 12345u;
  for (auto& b : img.rgb) {
    h ^= h << 13;
    h ^= h >> 17;
    h ^= h << 5;
    b = uint8_t(h % uint32_t(spread));
  }
  return img;
}

// Distance of tile and candidate over quadrant q, straight from the
// definition: rows and columns of the quarter, the score's per-pixel
// rounding, a double sum.
double BruteDistance(const RgbImage& a, const RgbImage& b, unsigned q) {
  const int n = a.width, h = n / 2;
  const int x0 = (q == 1 || q == 2) ? h : 0, x1 = (q == 1 || q == 2) ? n : h;
  const int y0 = q >= 2 ? h : 0, y1 = q >= 2 ? n : h;
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = &a.rgb[size_t(y * n + x) * 3];
      const uint8_t* r = &b.rgb[size_t(y * n + x) * 3];
      double sq = 0;
      for (int c = 0; c < 3; ++c) sq += double(p[c] - r[c]) * double(p[c] - r[c]);
      sum += double(float(std::sqrt(sq)));
    }
  return sum;
}

std::vector<uint16_t> BruteList(const RgbImage& tile, const std::vector<RgbImage>& cands,
                                unsigned q) {
  std::vector<double> d(cands.size());
  for (size_t c = 0; c < cands.size(); ++c) d[c] = BruteDistance(tile, cands[c], q);
  std::vector<uint16_t> order(cands.size());
  std::iota(order.begin(), order.end(), uint16_t{0});
  std::stable_sort(order.begin(), order.end(), [&](uint16_t x, uint16_t y) { return d[x] < d[y]; });
  return order;
}

std::vector<ImageView> Views(const std::vector<RgbImage>& images) {
  std::vector<ImageView> v;
  for (const auto& i : images) v.push_back(i.view());
  return v;
}

TEST(PixelDistance, SinglePrecisionSqrtMatchesTheScoresRoundingForEverySquaredDistance) {
  for (uint32_t q = 0; q <= 3 * 255 * 255; ++q)
    ASSERT_EQ(PixelDistanceSingle(q), float(std::sqrt(double(q)))) << "q = " << q;
}

TEST(QuadrantOf, OddSidesGiveTheMiddleRowAndColumnToBottomAndRight) {
  struct Case {
    int side;
    unsigned q;
    int x0, y0, w, h;
  } cases[] = {{4, 0, 0, 0, 2, 2}, {4, 1, 2, 0, 2, 2}, {4, 2, 2, 2, 2, 2}, {4, 3, 0, 2, 2, 2},
               {5, 0, 0, 0, 2, 2}, {5, 1, 2, 0, 3, 2}, {5, 2, 2, 2, 3, 3}, {5, 3, 0, 2, 2, 3},
               {1, 0, 0, 0, 0, 0}, {1, 2, 0, 0, 1, 1}};
  for (const auto& c : cases) {
    QuadrantRect r = QuadrantOf(c.side, c.q);
    EXPECT_EQ((std::array{r.x0, r.y0, r.width, r.height}), (std::array{c.x0, c.y0, c.w, c.h}))
        << "side " << c.side << " q " << c.q;
  }
}

// Ties (duplicate candidates), sides that leave partial vector blocks or
// need more than one exact single-precision run (side 66: 1089 pixels), a
// tile count that is not a multiple of the kernels' group of four, and an
// empty quadrant (side 1).
TEST(RankCandidates, EveryKernelMatchesTheBruteForceListsIncludingTies) {
  for (int side : {1, 5, 7, 18, 66}) {
    std::vector<RgbImage> cands, tiles;
    for (uint32_t c = 0; c < 37; ++c) cands.push_back(Noise(side, c % 29 + 1, c < 20 ? 256 : 9));
    for (uint32_t t = 0; t < 9; ++t) tiles.push_back(Noise(side, 1000 + t, t % 2 ? 256 : 12));
    tiles.push_back(cands[5]);  // distance 0 to candidates 5 and 34 alike

    std::vector<std::vector<uint16_t>> expected;
    for (const auto& tile : tiles)
      for (unsigned q = 0; q < 4; ++q) expected.push_back(BruteList(tile, cands, q));

    for (const auto& kernel : ranking::AvailableKernels()) {
      RankingOptions o;
      o.kernel = kernel.name;
      o.threads = 3;
      std::vector<uint16_t> lists = RankCandidates(Views(cands), Views(tiles), o);
      ASSERT_EQ(lists.size(), tiles.size() * 4 * cands.size()) << kernel.name;
      for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(std::equal(expected[i].begin(), expected[i].end(),
                               lists.begin() + std::ptrdiff_t(i * cands.size())))
            << kernel.name << " side " << side << " tile " << i / 4 << " slot " << i % 4;
    }
  }
}

// Sums near 102,400 that differ by 0.005, less than a single-precision
// step there (0.0078): only an exact sum orders them; equal sums keep index
// order.
TEST(RankCandidates, TinyDifferencesAndTiesAreRankedExactly) {
  const int side = 64;
  RgbImage black(side, side), plain(side, side);
  for (size_t i = 0; i < plain.rgb.size(); i += 3) plain.rgb[i] = 100;  // distance 100
  RgbImage odd = plain;
  odd.rgb[1] = 1;  // one pixel at sqrt(10001) = 100.005
  std::vector<RgbImage> cands{odd, plain, plain};
  std::vector<RgbImage> tiles{black};
  for (const auto& kernel : ranking::AvailableKernels()) {
    RankingOptions o;
    o.kernel = kernel.name;
    std::vector<uint16_t> lists = RankCandidates(Views(cands), Views(tiles), o);
    ASSERT_EQ(lists.size(), 12u);
    EXPECT_EQ((std::vector<uint16_t>(lists.begin(), lists.begin() + 3)),
              (std::vector<uint16_t>{1, 2, 0}))
        << kernel.name;
    EXPECT_EQ((std::vector<uint16_t>(lists.begin() + 3, lists.begin() + 6)),
              (std::vector<uint16_t>{0, 1, 2}))
        << kernel.name;
  }
}

// The ranking asks whether to stop before each block of 16 tiles in one
// quadrant: asked to stop before the third, one worker has ranked exactly
// two blocks; three workers stop short of the end; a stop that never says
// yes changes nothing. A stopped ranking returns no lists.
TEST(RankCandidates, StopsBeforeTheNextBlockWhenAsked) {
  std::vector<RgbImage> cands, tiles;
  for (uint32_t c = 0; c < 20; ++c) cands.push_back(Noise(6, c + 1));
  for (uint32_t t = 0; t < 100; ++t) tiles.push_back(Noise(6, 500 + t));
  const size_t slots = tiles.size() * 4;  // 7 blocks per quadrant, 28 in all
  struct Case {
    unsigned threads;
    size_t stopAtCall;  // 0: never
  };
  for (const Case c : {Case{1, 3}, Case{1, 1}, Case{3, 5}, Case{3, 0}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, stop at call " << c.stopAtCall);
    std::atomic<size_t> done{0}, calls{0};
    RankingOptions o;
    o.threads = c.threads;
    o.progress = &done;
    o.stop = [&] { return calls.fetch_add(1) + 1 == c.stopAtCall; };
    const std::vector<uint16_t> lists = RankCandidates(Views(cands), Views(tiles), o);
    if (c.stopAtCall == 0) {
      EXPECT_EQ(lists.size(), slots * cands.size());
      EXPECT_EQ(done.load(), slots);
      continue;
    }
    EXPECT_TRUE(lists.empty());
    if (c.threads == 1)
      EXPECT_EQ(done.load(), (c.stopAtCall - 1) * 16);
    else
      EXPECT_LT(done.load(), slots);
  }
}

TEST(RankCandidates, RefusesMissingOrMismatchedImages) {
  std::vector<RgbImage> cands{Noise(4, 1), Noise(4, 2)};
  std::vector<RgbImage> tiles{Noise(4, 3), Noise(5, 4)};
  EXPECT_TRUE(RankCandidates(Views(cands), Views(tiles)).empty());
  tiles[1] = RgbImage();
  EXPECT_TRUE(RankCandidates(Views(cands), Views(tiles)).empty());
  tiles.pop_back();
  EXPECT_EQ(RankCandidates(Views(cands), Views(tiles)).size(), 8u);
}

}  // namespace
}  // namespace tb
