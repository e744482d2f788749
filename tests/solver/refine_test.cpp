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

}  // namespace

TEST(Refine, AMemoOfSweepsEndsAsTheSweepsDoAtEveryBudget) {
  const PreparedTile t = PrepareTile(3, 6);
  ASSERT_TRUE(t.assets);
  const solver::PreparedAssets& a = *t.assets;
  const KnownTruthDataset& k = SharedKnownTruth();
  solver::SlotLists lists;
  for (unsigned q = 0; q < kSlotCount; ++q) lists[q] = k.data->nearest.list(3, q);
  solver::RefineOptions options = solver::PlanFor(200).refine;
  options.tolerance = 4;
  const solver::KeptParts kept(solver::SolveConstraints{});
  solver::FastEvaluator eval(a, t.blocked);

  // Two layers wrong: a candidate and a mask, so the rounds change both.
  solver::Breakdown start = t.truth;
  start.layers[2] = a.usableCandidates.front() == start.layers[2] ? a.usableCandidates.back()
                                                                  : a.usableCandidates.front();
  start.masks[0] =
      a.usableMasks.front() == start.masks[0] ? a.usableMasks.back() : a.usableMasks.front();
  const auto refine = [&](uint64_t budgetSize, solver::SweepMemo* memo) {
    Refined r{start, eval.score(start), 0};
    solver::Budget budget(budgetSize, nullptr);
    solver::Refine(r.b, r.score, a, t.sampled, lists, options, kept, eval, budget, nullptr, memo);
    r.used = budget.used();
    return r;
  };

  const Refined whole = refine(1u << 20, nullptr);
  ASSERT_LT(whole.score, eval.score(start));
  EXPECT_EQ(eval.score(whole.b), whole.score);
  // The memo filled by one whole refinement, then used at budgets that run
  // out on the way (one every 50 evaluations: in every sweep of every
  // round), at the end, and never.
  solver::SweepMemo memo;
  refine(1u << 20, &memo);
  std::vector<uint64_t> sizes;
  for (uint64_t size = 1; size < whole.used; size += 50) sizes.push_back(size);
  for (uint64_t size : {whole.used - 1, whole.used, whole.used + 1, uint64_t{1} << 20})
    sizes.push_back(size);
  for (uint64_t size : sizes) {
    SCOPED_TRACE("budget " + std::to_string(size));
    const Refined plain = refine(size, nullptr);
    const Refined remembered = refine(size, &memo);
    EXPECT_EQ(remembered.b, plain.b);
    EXPECT_EQ(remembered.score, plain.score);
    EXPECT_EQ(remembered.used, plain.used);
    // Cut short or not, the score is the stack's own.
    EXPECT_EQ(eval.score(plain.b), plain.score);
  }
}

// One memo through refinements from many starts, each as it ends without
// a memo: starts that share the layers above a layer but not what lies
// below, and starts that differ in a layer above or in the layer's own
// mask, whose matched candidates must not be shared.
TEST(Refine, OneMemoServesRefinementsFromManyStarts) {
  const PreparedTile t = PrepareTile(3, 6);
  ASSERT_TRUE(t.assets);
  const solver::PreparedAssets& a = *t.assets;
  const KnownTruthDataset& k = SharedKnownTruth();
  solver::SlotLists lists;
  for (unsigned q = 0; q < kSlotCount; ++q) lists[q] = k.data->nearest.list(3, q);
  solver::RefineOptions options = solver::PlanFor(200).refine;
  options.tolerance = 4;
  const solver::KeptParts kept(solver::SolveConstraints{});
  solver::FastEvaluator eval(a, t.blocked);
  const auto other = [](const auto& usable, auto now) {
    return usable.front() == now ? usable.back() : usable.front();
  };
  std::vector<solver::Breakdown> starts;
  for (unsigned layer = 0; layer <= t.truth.sel; ++layer) {
    solver::Breakdown s = t.truth;
    s.layers[layer] = other(a.usableCandidates, s.layers[layer]);
    starts.push_back(s);
    if (layer == 0) continue;
    s = t.truth;
    s.masks[layer - 1] = other(a.usableMasks, s.masks[layer - 1]);
    starts.push_back(s);
  }
  solver::SweepMemo memo;
  for (size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE("start " + std::to_string(i));
    Refined plain{starts[i], eval.score(starts[i]), 0}, remembered = plain;
    solver::Budget plainBudget(1u << 20, nullptr), rememberedBudget(1u << 20, nullptr);
    solver::Refine(plain.b, plain.score, a, t.sampled, lists, options, kept, eval, plainBudget);
    solver::Refine(remembered.b, remembered.score, a, t.sampled, lists, options, kept, eval,
                   rememberedBudget, nullptr, &memo);
    EXPECT_EQ(remembered.b, plain.b);
    EXPECT_EQ(remembered.score, plain.score);
    EXPECT_EQ(rememberedBudget.used(), plainBudget.used());
  }
}

}  // namespace tb::testing
