// The candidate matching on the coarse grid, against a plain count over the
// candidates' own sampled planes.
#include "solver/unblend.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "prepared_tile.h"
#include "solver/breakdown.h"
#include "solver/small_divide.h"
#include "solver_fixture.h"

namespace tb::testing {
namespace {

// The known points of the level, within `region` when given, where c
// matches: one bit a point.
solver::Bitmap PlainBits(const solver::PreparedAssets& a, const solver::Level& level,
                         const uint64_t* region, uint16_t c) {
  const size_t n = a.samples;
  const std::vector<uint8_t>& v = a.sampledCandidates[c];
  solver::Bitmap bits(a.sampleWords, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!level.known[i] || (region && !((region[i / 64] >> (i % 64)) & 1))) continue;
    bool ok = true;
    for (size_t ch = 0; ch < 3; ++ch)
      ok = ok && std::abs(int(v[ch * n + i]) - int(level.colour[ch * n + i])) <=
                     int(level.tolerance[ch * n + i]);
    bits[i / 64] |= uint64_t{ok} << (i % 64);
  }
  return bits;
}

// A fixture tile's target as the top level, and the level under its top
// layer: known on part of the grid only, with tolerances grown where blends
// were undone.
struct TwoLevels {
  PreparedTile tile;
  solver::Level top, under;
};

TwoLevels LevelsOf(uint32_t tile, int noise = 0) {
  TwoLevels l{PrepareTile(tile, noise), {}, {}};
  if (!l.tile.assets) return l;
  const solver::Breakdown& truth = l.tile.truth;
  l.top = solver::TopLevel(*l.tile.assets, l.tile.sampled, 6);
  l.under =
      solver::Undo(*l.tile.assets, l.top, truth.masks[truth.sel - 1], truth.layers[truth.sel]);
  EXPECT_LT(solver::Count(l.under.knownBits), l.tile.assets->samples);
  return l;
}

}  // namespace

TEST(Unblend, CountsAndBitsAgreeWithAPlainCountOnEveryCandidate) {
  const TwoLevels l = LevelsOf(2);
  ASSERT_TRUE(l.tile.assets);
  const solver::PreparedAssets& a = *l.tile.assets;
  const solver::Level &top = l.top, &under = l.under;
  const uint64_t* region = a.sampledMaskFull[a.usableMasks[a.usableMasks.size() / 2]].data();
  for (const solver::Level* level : {&top, &under}) {
    for (const uint64_t* r : {static_cast<const uint64_t*>(nullptr), region}) {
      const std::vector<uint16_t> counts = solver::CountMatches(a, *level, r);
      for (uint16_t c : a.usableCandidates) {
        ASSERT_EQ(counts[c], solver::Count(PlainBits(a, *level, r, c))) << "candidate " << c;
        if (!r) {
          ASSERT_EQ(solver::MatchBits(a, *level, c), PlainBits(a, *level, r, c)) << c;
        }
      }
    }
  }
  // With a cap, at most that many points are counted.
  const std::vector<uint16_t> capped = solver::CountMatches(a, top, nullptr, 10);
  for (uint16_t c : a.usableCandidates) ASSERT_LE(capped[c], 10u);
}

TEST(Unblend, CountsBeneathALayerFromTheCountsAboveAreTheFullCounts) {
  // Every usable mask under the fixture's top layer, from the target and
  // from the level beneath it (whose unknown points stay unknown): masks
  // that show on few points take the count from above, the others count
  // afresh, and both must give the full count.
  const TwoLevels l = LevelsOf(3, 2);
  ASSERT_TRUE(l.tile.assets);
  const solver::PreparedAssets& a = *l.tile.assets;
  for (const solver::Level* up : {&l.top, &l.under}) {
    const std::vector<uint16_t> upCounts = solver::CountMatches(a, *up, nullptr);
    for (uint8_t m : a.usableMasks) {
      const solver::Level beneath = solver::Undo(a, *up, m, l.tile.truth.layers[1]);
      ASSERT_EQ(solver::CountMatchesBeneath(a, *up, upCounts, beneath, m),
                solver::CountMatches(a, beneath, nullptr))
          << "mask " << int(m);
    }
  }
}

TEST(Unblend, SmallDivisionIsExactOnItsWholeRange) {
  for (uint32_t d = 1; d < 256; ++d) {
    for (uint32_t x = 0; x < (1u << 16); ++x)
      ASSERT_EQ(solver::DivideSmall(x, d), x / d) << x << " / " << d;
    for (int num = -65000; num <= 65000; num += 7)
      ASSERT_EQ(solver::RoundedQuotient(num, int(d)),
                (num >= 0 ? num + int(d) / 2 : num - int(d) / 2) / int(d))
          << num << " / " << d;
  }
}

}  // namespace tb::testing
