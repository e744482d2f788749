// Choosing one layer of a stack anew with the others fixed (ReseatLayers):
// a stack whose one layer is wrong in its candidate and its mask together,
// which changing one thing at a time does not mend, comes back to the
// truth; and the pass that runs it runs only where a palette is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "solver/breakdown.h"
#include "solver/one_search.h"
#include "solver/prepared_assets.h"
#include "solver/refine.h"
#include "solver/search_passes.h"
#include "solver/search_state.h"
#include "solver_fixture.h"

namespace tb::testing {

TEST(ReseatLayers, MendsALayerWrongInItsCandidateAndMaskTogether) {
  const KnownTruthDataset& k = SharedKnownTruth();
  const Dataset& d = *k.data;
  for (uint32_t tile : {2u, 3u}) {
    SCOPED_TRACE("tile " + std::to_string(tile));
    auto target = d.target(tile);
    ASSERT_TRUE(target);
    const ImageView view = target.value().view();
    const auto prepared = solver::PrepareAssets(d.views, view.width);
    ASSERT_TRUE(prepared);
    const solver::SolveOptions options{.effort = 40};
    solver::SearchState s(d.nearest.rows(tile), d.views, view, tile, *prepared, options);
    // Layer 1 of the truth with another candidate through another mask.
    solver::Breakdown wrong = solver::FromRecord(d.nearest, tile, k.truth[tile]);
    const auto other = [](const auto& usable, auto value, size_t step) {
      const auto at = std::find(usable.begin(), usable.end(), value);
      return usable[size_t(at - usable.begin() + step) % usable.size()];
    };
    wrong.layers[1] = other(prepared->usableCandidates, wrong.layers[1], 7);
    wrong.masks[0] = other(prepared->usableMasks, wrong.masks[0], 3);
    const auto start = solver::ToRecord(wrong, s.ranks);
    ASSERT_TRUE(start);
    ASSERT_TRUE(solver::Usable(wrong, *prepared));
    solver::FastScore fast = s.eval.score(wrong);
    ASSERT_GT(fast, 0u);

    // One change at a time leaves it off.
    solver::Breakdown refined = wrong;
    solver::Budget budget(1u << 20, nullptr);
    s.improve(refined, fast, s.loosestRefine(), s.kept, budget);
    EXPECT_GT(fast, 0u);

    solver::RunReseat(s, *start);
    ASSERT_TRUE(s.best);
    EXPECT_EQ(s.best->score, 0u);
  }
}

// The pass runs on a tile of at most 256 colours that is not exact, when
// the caller keeps nothing.
TEST(ReseatLayers, ThePassRunsWhereAPaletteIsLeftAndNothingIsKept) {
  const auto pass =
      std::find_if(solver::kSearchPasses.begin(), solver::kSearchPasses.end(),
                   [](const solver::Pass& p) { return p.search == solver::PassSearch::Reseat; });
  ASSERT_NE(pass, solver::kSearchPasses.end());
  struct Case {
    uint32_t score;
    bool paletted, callerKeeps, runs;
  } cases[] = {
      {7000, true, false, true}, {7000, false, false, false},      {7000, true, true, false},
      {0, true, false, false},   {EmptyScore, true, false, false},
  };
  for (const Case& c : cases) {
    solver::PassContext context{c.score, 2500, c.callerKeeps};
    context.paletted = c.paletted;
    EXPECT_EQ(solver::PassRuns(*pass, context), c.runs)
        << c.score << " " << c.paletted << " " << c.callerKeeps;
  }
}

}  // namespace tb::testing
