// The best record's near twins, scored exactly. The fast score follows the
// exact one closely but not exactly, and near twins (two grasses, two
// sands) differ by less than that on a noisy or paletted tile: which of two
// near twins is lower may differ between the two. So the best stack's near
// ties, each layer's candidates and masks whose fast score is within a
// small margin of the stack's, are scored exactly.
#include <algorithm>
#include <utility>
#include <vector>

#include "solver/search_phases.h"

namespace tb::solver {
namespace {

// Every candidate and mask of each layer whose fast score is below the
// stack's or within 1/kNearTieMargin above it, up to kNearTies of each, on
// a share of 1/kNearTieShareDivisor of the plan (trying every candidate of
// every layer costs about a quarter of it).
constexpr uint64_t kNearTieMargin = 256;
constexpr size_t kNearTies = 6;
constexpr uint64_t kNearTieShareDivisor = 2;

}  // namespace

Step CheckNearTies(SearchState& s) {
  if (!s.best || s.best->score == 0 || s.budget.cancelled()) return s.stepAfter();
  const Breakdown b = FromRecord(s.rows, *s.best);
  if (!Usable(b, s.a)) return Step::GoOn;
  Budget share = s.share(s.plan.evaluations / kNearTieShareDivisor);
  const FastScore base = s.eval.score(b);
  ++s.evaluations;
  const FastScore limit = base + base / kNearTieMargin + 1;
  std::vector<std::pair<FastScore, Breakdown>> near;
  // The nearest few scored exactly; false once the share is spent or one
  // is exact.
  const auto checkNearest = [&] {
    std::stable_sort(near.begin(), near.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    if (near.size() > kNearTies) near.resize(kNearTies);
    for (const auto& [fast, v] : near) {
      if (!share.spend(2)) return false;
      if (const auto kept = s.keep(v); kept && s.check(*kept) == 0) return false;
    }
    near.clear();
    return true;
  };
  for (unsigned layer = 0; layer <= b.sel; ++layer) {
    if (!s.kept.candidateKept(b, layer)) {
      s.eval.focus(b, layer);
      ++s.evaluations;
      size_t tried = 0;
      const std::vector<uint16_t>& all = s.a.usableCandidates;
      for (size_t k = 0; k < all.size(); ++k) {
        const uint16_t c = all[k];
        if (k + 1 < all.size()) s.eval.prefetchCandidate(all[k + 1]);
        if (c == b.layers[layer]) continue;
        if (tried++ % kTriesPerEvaluation == 0 && !share.spend(1))
          return s.stepAfter(Step::BudgetSpent);
        if (const FastScore f = s.eval.tryCandidate(c, limit); f < limit) {
          Breakdown v = b;
          v.layers[layer] = c;
          near.push_back({f, v});
        }
      }
      if (!checkNearest()) return s.stepAfter(Step::BudgetSpent);
    }
    if (layer == 0 || s.kept.maskKept(layer)) continue;
    s.eval.focus(b, layer);
    ++s.evaluations;
    for (uint8_t m : s.a.usableMasks) {
      if (m == b.masks[layer - 1]) continue;
      if (!share.spend(1)) return s.stepAfter(Step::BudgetSpent);
      if (const FastScore f = s.eval.tryMask(m, limit); f < limit) {
        Breakdown v = b;
        v.masks[layer - 1] = m;
        near.push_back({f, v});
      }
    }
    if (!checkNearest()) return s.stepAfter(Step::BudgetSpent);
  }
  return Step::GoOn;
}

}  // namespace tb::solver
