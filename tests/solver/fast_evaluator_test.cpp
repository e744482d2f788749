// The search's measure: trying one layer's candidate or mask recomputes only
// some blocks, and must give the number a whole evaluation of the changed
// breakdown gives (so must trying both at once), for every layer of stacks of each depth; a try
// with a limit gives that number when it is below the limit, and at least the limit otherwise.
#include "solver/fast_evaluator.h"

#include <gtest/gtest.h>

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

}  // namespace tb::testing
