// The plan's passes: peeling proposals, then refining the most promising.
#include <algorithm>
#include <vector>

#include "solver/peel_search.h"
#include "solver/rearrangements.h"
#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// The pool's first few, and the best of each layer count: a deeper stack
// whose lowest layer shows on few pixels often starts behind a shallower
// one and overtakes it once that layer is found. Pool sorted.
std::vector<size_t> Promising(const SearchState& s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < std::min<size_t>(s.plan.refined, s.pool.size()); ++i) out.push_back(i);
  for (unsigned sel = 0; sel < 4; ++sel) {
    auto it =
        std::find_if(s.pool.begin(), s.pool.end(), [&](const Scored& x) { return x.b.sel == sel; });
    const auto i = size_t(it - s.pool.begin());
    if (it != s.pool.end() && std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  }
  return out;
}

// The peeling's proposals at one tolerance, pooled; true when one is exact.
bool PeelInto(SearchState& s, uint8_t tolerance) {
  PeelOptions peel = s.plan.peel;
  peel.tolerance = tolerance;
  bool exact = false;
  PeelSearch(s.a, s.sampled, peel, s.budget, [&](const Breakdown& b) {
    // A base under a layer is, up to rounding, the layer under the base
    // through the inverse mask; the peeling sees the larger of the two
    // first, which need not be the one the tile was made of.
    for (const Breakdown& v : {b, SwappedBase(b)}) {
      const Scored* added = s.add(v);
      // A fast score of 0 is a composite equal to the target.
      exact = added && added->fast == 0 && s.check(added->b) == 0;
      if (exact || b.sel == 0) break;
    }
    return !exact;
  });
  return exact;
}

// The most promising few refined at one tolerance, each also with its two
// lowest layers swapped and refined; the better of the two stays.
void RefinePromising(SearchState& s, uint8_t tolerance) {
  RefineOptions refine = s.plan.refine;
  refine.tolerance = tolerance;
  for (size_t i : Promising(s)) {
    if (s.budget.over()) break;
    s.improve(s.pool[i].b, s.pool[i].fast, refine, s.kept, s.budget);
    if (s.pool[i].b.sel == 0) continue;
    const auto swappedBase = s.keep(SwappedBase(s.pool[i].b));
    if (!swappedBase) continue;
    Scored swapped{*swappedBase, 0};
    s.budget.spend(1);
    swapped.fast = s.eval.score(swapped.b);
    s.improve(swapped.b, swapped.fast, refine, s.kept, s.budget);
    if (swapped.fast < s.pool[i].fast) s.pool[i] = swapped;
  }
}

}  // namespace

Step PeelAndRefine(SearchState& s) {
  for (uint8_t tolerance : s.plan.tolerances) {
    if (s.budget.over()) return Step::BudgetSpent;
    if (PeelInto(s, tolerance)) return Step::Exact;
    SortPool(s.pool);
    if (s.checkFinalists() == 0) return Step::Exact;
    // At tolerance 0 the peeling finds an exact blend whole (a fast score
    // of 0, checked at once). Refining there matches only exact colours,
    // which a tile stored with noise or a palette has next to none of:
    // on a paletted tile it took a third of the plan, and one tile in
    // five never reached the looser tolerance. What the exact pass
    // proposed is pooled and refined with the next one's.
    if (tolerance == 0) continue;
    RefinePromising(s, tolerance);
    SortPool(s.pool);
    if (s.checkFinalists() == 0) return Step::Exact;
  }
  return s.budget.over() ? Step::BudgetSpent : Step::GoOn;
}

}  // namespace tb::solver
