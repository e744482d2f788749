// Refining through a memo of sweeps: a sweep the memo knows is given back
// only when the budget left would have let it finish, so with or without
// the memo, and whatever the budget, refining ends on the same stack with
// the same score and the same evaluations counted; and a refinement the
// budget cuts short leaves a stack with its own score. The candidates a
// sweep matches are shared by the stacks with the same layers above, and
// only by them.
#include "solver/refine.h"

#include <gtest/gtest.h>

#include "prepared_tile.h"
#include "solver/search_plan.h"

namespace tb::testing {
namespace {

struct Refined {
  solver::Breakdown b;
  solver::FastScore score = 0;
  uint64_t used = 0;
};

// The four-layer fixture tile with noise, refined from a start at a
// budget, through a memo when given.
class RefineTile {
 public:
  RefineTile() {
    for (unsigned q = 0; q < kSlotCount; ++q)
      lists_[q] = SharedKnownTruth().data->nearest.list(3, q);
    options_.tolerance = 4;
  }
  const solver::PreparedAssets& assets() const { return *t_.assets; }
  const solver::Breakdown& truth() const { return t_.truth; }
  solver::FastScore score(const solver::Breakdown& b) { return eval_.score(b); }

  Refined refine(const solver::Breakdown& start, uint64_t budgetSize, solver::SweepMemo* memo) {
    Refined r{start, eval_.score(start), 0};
    solver::Budget budget(budgetSize, nullptr);
    solver::Refine(r.b, r.score, assets(), t_.sampled, lists_, options_, kept_, eval_, budget,
                   nullptr, memo);
    r.used = budget.used();
    return r;
  }

 private:
  PreparedTile t_ = PrepareTile(3, 6);
  solver::SlotLists lists_;
  solver::RefineOptions options_ = solver::PlanFor(200).refine;
  const solver::KeptParts kept_{solver::SolveConstraints{}};
  solver::FastEvaluator eval_{*t_.assets, t_.blocked};
};

// Another of `usable` than `now`.
template <typename List, typename Value>
Value Other(const List& usable, Value now) {
  return usable.front() == now ? usable.back() : usable.front();
}

}  // namespace

TEST(Refine, AMemoOfSweepsEndsAsTheSweepsDoAtEveryBudget) {
  RefineTile tile;
  const solver::PreparedAssets& a = tile.assets();
  // Two layers wrong: a candidate and a mask, so the rounds change both.
  solver::Breakdown start = tile.truth();
  start.layers[2] = Other(a.usableCandidates, start.layers[2]);
  start.masks[0] = Other(a.usableMasks, start.masks[0]);

  const Refined whole = tile.refine(start, 1u << 20, nullptr);
  ASSERT_LT(whole.score, tile.score(start));
  EXPECT_EQ(tile.score(whole.b), whole.score);
  // The memo filled by one whole refinement, then used at budgets that run
  // out on the way (one every 50 evaluations: in every sweep of every
  // round), at the end, and never.
  solver::SweepMemo memo;
  tile.refine(start, 1u << 20, &memo);
  std::vector<uint64_t> sizes;
  for (uint64_t size = 1; size < whole.used; size += 50) sizes.push_back(size);
  for (uint64_t size : {whole.used - 1, whole.used, whole.used + 1, uint64_t{1} << 20})
    sizes.push_back(size);
  for (uint64_t size : sizes) {
    SCOPED_TRACE("budget " + std::to_string(size));
    const Refined plain = tile.refine(start, size, nullptr);
    const Refined remembered = tile.refine(start, size, &memo);
    EXPECT_EQ(remembered.b, plain.b);
    EXPECT_EQ(remembered.score, plain.score);
    EXPECT_EQ(remembered.used, plain.used);
    // Cut short or not, the score is the stack's own.
    EXPECT_EQ(tile.score(plain.b), plain.score);
  }
}

// One memo through refinements from many starts, each as it ends without
// a memo: starts that share the layers above a layer but not what lies
// below, and starts that differ in a layer above or in the layer's own
// mask, whose matched candidates must not be shared.
TEST(Refine, OneMemoServesRefinementsFromManyStarts) {
  RefineTile tile;
  const solver::PreparedAssets& a = tile.assets();
  const solver::Breakdown& truth = tile.truth();
  std::vector<solver::Breakdown> starts;
  for (unsigned layer = 0; layer <= truth.sel; ++layer) {
    solver::Breakdown start = truth;
    start.layers[layer] = Other(a.usableCandidates, start.layers[layer]);
    starts.push_back(start);
    if (layer == 0) continue;
    start = truth;
    start.masks[layer - 1] = Other(a.usableMasks, start.masks[layer - 1]);
    starts.push_back(start);
  }
  solver::SweepMemo memo;
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("start " + std::to_string(i));
    const Refined plain = tile.refine(starts[i], 1u << 20, nullptr);
    const Refined remembered = tile.refine(starts[i], 1u << 20, &memo);
    EXPECT_EQ(remembered.b, plain.b);
    EXPECT_EQ(remembered.score, plain.score);
    EXPECT_EQ(remembered.used, plain.used);
  }
}

}  // namespace tb::testing
