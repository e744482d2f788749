// With the masks kept: each layer's candidate by the least-squares fit,
// then pairs of neighbouring layers together.
#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// Rounds of fitting each layer's candidate, and the cost of one fit.
constexpr int kFitRounds = 3;
constexpr uint64_t kLayerFitCost = 16;
// The upper layer's candidates tried per pair of neighbouring layers, the
// lower one fitted to each.
constexpr size_t kPairFits = 12;

// Two neighbouring layers both wrong, which changing one at a time cannot
// mend (the lowest layers of a deep stack show on few points, each through
// the other): each of the upper layer's best few candidates by the fit,
// with the lower layer fitted to it. True when b improved.
bool FitPairs(SearchState& s, Breakdown& b, FastScore& fast) {
  bool improved = false;
  for (unsigned upper = b.sel; upper >= 1; --upper) {
    const unsigned lower = upper - 1;
    if (s.kept.candidateKept(b, upper) || s.kept.candidateKept(b, lower) ||
        !s.budget.spend(kLayerFitCost))
      continue;
    const Breakdown from = b;
    for (uint16_t c : BestByGain(s.fit.replaceGains(b, upper), kPairFits)) {
      if (c == from.layers[upper] || !s.budget.spend(kLayerFitCost + 1)) continue;
      Breakdown v = from;
      v.layers[upper] = c;
      v.layers[lower] =
          TopByGain(s.fit.replaceGains(v, lower), s.a.usableCandidates, v.layers[lower]);
      if (const FastScore f = s.eval.score(v); f < fast) {
        b = v;
        fast = f;
        improved = true;
      }
    }
  }
  return improved;
}

}  // namespace

Step FitEachLayer(SearchState& s, Breakdown b) {
  for (int round = 0; round < kFitRounds; ++round) {
    bool changed = false;
    for (unsigned layer = b.sel + 1; layer-- > 0;) {
      if (s.kept.candidateKept(b, layer) || !s.budget.spend(kLayerFitCost)) continue;
      const uint16_t top =
          TopByGain(s.fit.replaceGains(b, layer), s.a.usableCandidates, b.layers[layer]);
      changed = changed || top != b.layers[layer];
      b.layers[layer] = top;
    }
    if (!changed) break;
  }
  const Scored* added = s.add(b);
  if (!added) return s.stepAfter();
  Scored next = *added;
  const RefineOptions refine = s.loosestRefine();
  s.improve(next.b, next.fast, refine, s.kept, s.budget);
  if (s.check(next.b) > 0 && FitPairs(s, next.b, next.fast))
    s.improve(next.b, next.fast, refine, s.kept, s.budget);
  if (next.fast < s.pool.front().fast) s.pool.insert(s.pool.begin(), next);
  return s.check(next.b) == 0 ? Step::Exact : Step::GoOn;
}

}  // namespace tb::solver
