// Putting a layer back into a stack that lacks it: for the fixture's two-,
// three- and four-layer tiles with any one layer taken out, the search at
// that depth finds a stack that composes to the target, with the layer
// taken out; and the same layer when the tile is noisy.
#include "solver/insert_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "prepared_tile.h"
#include "solver/breakdown.h"
#include "solver/rearrangements.h"
#include "solver_fixture.h"

namespace tb::testing {

TEST(InsertLayer, RestoresTheLayerTakenOutAtEachDepth) {
  for (uint32_t tile : {1u, 2u, 3u}) {
    SCOPED_TRACE("tile " + std::to_string(tile));
    const PreparedTile t = PrepareTile(tile);
    ASSERT_TRUE(t.assets);
    const auto& prepared = t.assets;
    const solver::Breakdown& truth = t.truth;
    ASSERT_EQ(truth.sel, tile);
    solver::FastEvaluator eval(*prepared, t.blocked);
    solver::LayerFit fit(*prepared, t.sampled);
    ASSERT_EQ(eval.score(truth), 0u);
    // The four-layer tile's base is hidden by the layers above: any base
    // gives the target, and none is needed. The others' bases show.
    solver::Breakdown otherBase = truth;
    otherBase.layers[0] = uint16_t((truth.layers[0] + 4) % kCandidateCount);
    const bool baseShows = eval.score(otherBase) > 0;
    ASSERT_EQ(baseShows, tile < 3);
    for (unsigned out = 0; out <= truth.sel; ++out) {
      SCOPED_TRACE("layer taken out " + std::to_string(out));
      const bool shows = out > 0 || baseShows;
      const solver::Breakdown less = solver::WithoutLayer(truth, out);
      solver::Budget budget(1u << 20, nullptr);
      const auto found = solver::InsertLayer(less, fit, eval, budget);
      const auto at_it = std::find_if(found.begin(), found.end(),
                                      [&](const solver::Inserted& i) { return i.depth == out; });
      if (shows) {
        ASSERT_NE(at_it, found.end());
        EXPECT_EQ(at_it->fast, 0u);
        EXPECT_EQ(at_it->b.sel, truth.sel);
        EXPECT_EQ(at_it->b.layers[out], truth.layers[out]);
      }
      // Trying every candidate through every mask at that depth finds a
      // stack as good, and the sweep of a depth past the top is empty.
      const auto swept = solver::SweepLayer(less, out, *prepared, eval, nullptr);
      ASSERT_TRUE(swept);
      EXPECT_EQ(swept->fast, 0u);
      EXPECT_EQ(eval.score(swept->b), 0u);
      if (shows) {
        EXPECT_EQ(swept->b.layers[out], truth.layers[out]);
      }
      EXPECT_FALSE(solver::SweepLayer(less, truth.sel + 1, *prepared, eval, nullptr));
    }
  }
}

// Noise of +-6 on every channel: the least-squares fit still tells which
// layer is missing, where matching colours within a tolerance would not.
TEST(InsertLayer, RestoresTheLayerOfANoisyTile) {
  const PreparedTile t = PrepareTile(3, 6);
  ASSERT_TRUE(t.assets);
  solver::FastEvaluator eval(*t.assets, t.blocked);
  solver::LayerFit fit(*t.assets, t.sampled);
  for (unsigned out = 1; out < 4; ++out) {
    SCOPED_TRACE("layer taken out " + std::to_string(out));
    solver::Budget budget(1u << 20, nullptr);
    const auto found = solver::InsertLayer(solver::WithoutLayer(t.truth, out), fit, eval, budget);
    const auto at = std::find_if(found.begin(), found.end(),
                                 [&](const solver::Inserted& i) { return i.depth == out; });
    ASSERT_NE(at, found.end());
    EXPECT_EQ(at->b.layers[out], t.truth.layers[out]);
    EXPECT_LE(at->fast, eval.score(t.truth));
  }
}

TEST(InsertLayer, AFullStackGetsNothing) {
  const KnownTruthDataset& k = SharedKnownTruth();
  const Dataset& d = *k.data;
  auto target = d.target(3);
  ASSERT_TRUE(target);
  const ImageView view = target.value().view();
  const auto prepared = solver::PrepareAssets(d.views, view.width);
  const std::vector<uint8_t> sampled =
      solver::SamplePlanar(solver::ToPlanar(view), prepared->side, prepared->stride);
  const std::vector<uint8_t> blocked = solver::ToBlocks(view, prepared->blocks);
  solver::FastEvaluator eval(*prepared, blocked);
  solver::LayerFit fit(*prepared, sampled);
  solver::Budget budget(1u << 20, nullptr);
  const solver::Breakdown full = solver::FromRecord(d.nearest, 3, k.truth[3]);
  EXPECT_TRUE(solver::InsertLayer(full, fit, eval, budget).empty());
  EXPECT_EQ(budget.used(), 0u);
}

// The fit's shortlists: the n highest gains, ties to the lower index, as a
// full sort gives them, with many ties (a floor taken from groups of the
// candidates must not drop one), candidates left out (-inf) here and there
// or nearly all, and high gains bunched at either end or spread.
TEST(BestByGain, GivesTheNBestAsAFullSortDoes) {
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  std::mt19937 rng(7);
  std::vector<float> ties(1068);
  for (float& g : ties) g = float(int(rng() % 9) - 4);
  ties[17] = kNone;
  ties[1067] = kNone;
  std::vector<float> few(300, kNone);
  for (size_t c = 40; c < 60; ++c) few[c] = float(c % 7);
  std::vector<float> rising(1068), falling(1068);
  for (size_t c = 0; c < rising.size(); ++c) {
    rising[c] = float(c) * 0.5f;
    falling[c] = -float(c) * 0.25f;
  }
  for (const std::vector<float>* gain : {&ties, &few, &rising, &falling}) {
    std::vector<uint16_t> sorted;
    for (size_t c = 0; c < gain->size(); ++c)
      if ((*gain)[c] != kNone) sorted.push_back(uint16_t(c));
    std::sort(sorted.begin(), sorted.end(), [&](uint16_t x, uint16_t y) {
      return (*gain)[x] != (*gain)[y] ? (*gain)[x] > (*gain)[y] : x < y;
    });
    for (size_t n : {0, 1, 3, 8, 12, 16, 17, 67, 300}) {
      const std::vector<uint16_t> want(sorted.begin(),
                                       sorted.begin() + ptrdiff_t(std::min(n, sorted.size())));
      EXPECT_EQ(solver::BestByGain(*gain, n), want) << gain->size() << " gains, n " << n;
    }
  }
}

}  // namespace tb::testing
