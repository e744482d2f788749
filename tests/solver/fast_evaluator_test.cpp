// The search's measure: trying one layer's candidate or mask recomputes only
// some blocks, and must give the number a whole evaluation of the changed
// breakdown gives (so must trying both at once), for every layer of stacks of each depth; a try
// with a limit gives that number when it is below the limit, and at least the limit otherwise.
#include "solver/fast_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "solver/breakdown.h"
#include "solver_fixture.h"

namespace tb::testing {

TEST(FastEvaluator, TryingALayerEqualsAWholeEvaluation) {
  const KnownTruthDataset& k = SharedKnownTruth();
  const Dataset& d = *k.data;
  for (uint32_t tile = 0; tile < 4; ++tile) {
    auto target = d.target(tile);
    ASSERT_TRUE(target);
    const ImageView view = target.value().view();
    const auto prepared = solver::PrepareAssets(d.views, view.width);
    ASSERT_TRUE(prepared);
    const std::vector<uint8_t> blocked = solver::ToBlocks(view, prepared->blocks);
    solver::FastEvaluator focused(*prepared, blocked), whole(*prepared, blocked);
    const solver::Breakdown truth = solver::FromRecord(d.nearest, tile, k.truth[tile]);
    EXPECT_EQ(whole.score(truth), 0u) << "tile " << tile;
    const auto& cands = prepared->usableCandidates;
    const auto& masks = prepared->usableMasks;
    for (unsigned layer = 0; layer <= truth.sel; ++layer) {
      SCOPED_TRACE("tile " + std::to_string(tile) + " layer " + std::to_string(layer));
      focused.focus(truth, layer);
      for (size_t i = 0; i < cands.size(); i += 97) {
        solver::Breakdown b = truth;
        b.layers[layer] = cands[i];
        const solver::FastScore full = whole.score(b);
        EXPECT_EQ(focused.tryCandidate(cands[i]), full) << "candidate " << cands[i];
        // With a limit: the score below it, at least the limit otherwise.
        EXPECT_EQ(focused.tryCandidate(cands[i], full + 1), full) << "candidate " << cands[i];
        EXPECT_GE(focused.tryCandidate(cands[i], full / 2), full / 2) << "candidate " << cands[i];
      }
      if (layer == 0) continue;
      for (size_t i = 0; i < masks.size(); i += 7) {
        solver::Breakdown b = truth;
        b.masks[layer - 1] = masks[i];
        const solver::FastScore full = whole.score(b);
        EXPECT_EQ(focused.tryMask(masks[i]), full) << "mask " << int(masks[i]);
        EXPECT_EQ(focused.tryMask(masks[i], full + 1), full) << "mask " << int(masks[i]);
        EXPECT_GE(focused.tryMask(masks[i], full / 2), full / 2) << "mask " << int(masks[i]);
        // Candidate and mask at once.
        const uint16_t c = cands[(i * 31) % cands.size()];
        b.layers[layer] = c;
        const solver::FastScore both = whole.score(b);
        EXPECT_EQ(focused.tryLayer(c, masks[i]), both) << "mask " << int(masks[i]) << " " << c;
        EXPECT_EQ(focused.tryLayer(c, masks[i], both + 1), both) << "mask " << int(masks[i]);
        EXPECT_GE(focused.tryLayer(c, masks[i], both / 2), both / 2) << "mask " << int(masks[i]);
      }
    }
  }
}

// Each block's sum against the formula, pixel by pixel in scalar code:
// every difference from 0 to 255 in every channel, the largest distance
// included. Blocks are summed four at a time and the rest one by one, so
// runs of several lengths start at several blocks.
TEST(FastEvaluator, BlockDistancesFollowTheFormula) {
  constexpr size_t kBlocks = 64, kBytes = 3 * solver::kBlockPixels;
  std::vector<uint8_t> a(kBytes * kBlocks), b(a.size());
  uint32_t seed = 7;
  for (size_t i = 0; i < a.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    a[i] = uint8_t(i % 256);
    b[i] = i < a.size() / 4 ? uint8_t(255 - a[i]) : uint8_t(seed >> 24);
  }
  std::fill(a.begin(), a.begin() + kBytes, uint8_t{0});
  std::fill(b.begin(), b.begin() + kBytes, uint8_t{255});
  std::vector<uint32_t> expected(kBlocks);
  for (size_t k = 0; k < kBlocks; ++k) {
    const uint8_t* x = a.data() + k * kBytes;
    const uint8_t* y = b.data() + k * kBytes;
    for (size_t p = 0; p < solver::kBlockPixels; ++p) {
      int q = 0;
      for (size_t ch = 0; ch < 3; ++ch) {
        const int d = int(x[ch * solver::kBlockPixels + p]) - int(y[ch * solver::kBlockPixels + p]);
        q += d * d;
      }
      expected[k] += uint32_t(std::sqrt(float(q)) * 256.0f + 0.5f);
    }
  }
  EXPECT_EQ(expected[0], uint32_t(std::sqrt(float(3 * 255 * 255)) * 256.0f + 0.5f) * 16);
  const struct {
    size_t first, count;
  } runs[] = {{0, kBlocks}, {0, 1}, {1, 3}, {5, 6}, {9, 7}, {2, kBlocks - 3}};
  for (const auto& run : runs) {
    std::vector<uint32_t> sums(run.count);
    solver::BlockDistances(a.data() + run.first * kBytes, b.data() + run.first * kBytes, run.count,
                           sums.data());
    for (size_t k = 0; k < run.count; ++k)
      EXPECT_EQ(sums[k], expected[run.first + k])
          << "block " << run.first + k << " of the run from " << run.first;
  }
}

}  // namespace tb::testing
