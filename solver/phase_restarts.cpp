// What is left of the plan's budget goes to restarts from the best stack.
#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// b with one random change: a new base, another mask for one layer, the
// lowest layer left out, or a second layer over a lone base.
void Perturb(SearchState& s, Breakdown& b) {
  const auto pick = [&](size_t n) { return size_t((s.rng.next() >> 32) * n >> 32); };
  const uint8_t mask = s.a.usableMasks[pick(s.a.usableMasks.size())];
  const uint16_t candidate = s.a.usableCandidates[pick(s.a.usableCandidates.size())];
  const size_t move = pick(4);
  if (b.sel < 3 && move <= 1) {
    // A new base under the stack: the lowest layers of deep stacks show on
    // so few pixels that the peeling cannot see them.
    for (unsigned k = b.sel + 1; k > 0; --k) b.layers[k] = b.layers[k - 1];
    for (unsigned k = b.sel; k > 0; --k) b.masks[k] = b.masks[k - 1];
    b.layers[0] = candidate;
    b.masks[0] = mask;
    ++b.sel;
  } else if (b.sel > 0 && (move == 2 || b.sel == 3)) {
    b.masks[pick(b.sel)] = mask;
  } else if (b.sel > 0) {
    // One layer fewer: the lowest goes, the one above becomes the base.
    for (unsigned k = 0; k < b.sel; ++k) b.layers[k] = b.layers[k + 1];
    for (unsigned k = 0; k + 1 < b.sel; ++k) b.masks[k] = b.masks[k + 1];
    b.layers[b.sel] = 0;
    b.masks[b.sel - 1] = 0;
    --b.sel;
  } else {
    b.layers[1] = candidate;
    b.masks[0] = mask;
    b.sel = 1;
  }
}

}  // namespace

Step Restarts(SearchState& s) {
  const RefineOptions refine = s.loosestRefine();
  while (!s.budget.over()) {
    Scored next = s.pool.front();
    s.budget.spend(1);
    Perturb(s, next.b);
    const auto kept = s.keep(next.b);
    if (!kept) continue;
    next.b = *kept;
    next.fast = s.eval.score(next.b);
    s.improve(next.b, next.fast, refine, s.kept, s.budget);
    if (next.fast < s.pool.front().fast) {
      s.pool.insert(s.pool.begin(), next);
      if (s.checkFinalists() == 0) return Step::Exact;
    }
  }
  return Step::BudgetSpent;
}

}  // namespace tb::solver
