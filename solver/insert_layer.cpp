#include "solver/insert_layer.h"

#include <algorithm>
#include <optional>

#include "imaging/pixel_kernels.h"

namespace tb::solver {
namespace {

// The least-squares fit of a depth, for every mask and candidate: about as
// much work as some dozens of composites.
constexpr uint64_t kFitCost = 64;
// The stacks scored per depth: the fit's best, by its gain.
constexpr size_t kTriedPerDepth = 24;

}  // namespace

Breakdown WithLayer(const Breakdown& b, unsigned depth, uint16_t candidate, uint8_t mask) {
  Breakdown out = b;
  for (unsigned k = b.sel + 1; k > depth; --k) out.layers[k] = b.layers[k - 1];
  // Layer k above the new one was layer k - 1, with that layer's mask.
  for (unsigned k = b.sel + 1; k > depth && k >= 2; --k) out.masks[k - 1] = b.masks[k - 2];
  out.layers[depth] = candidate;
  out.masks[depth == 0 ? 0 : depth - 1] = mask;
  out.sel = b.sel + 1;
  return out;
}

std::vector<Inserted> InsertLayer(const Breakdown& b, LayerFit& fit, FastEvaluator& eval,
                                  Budget& budget) {
  std::vector<Inserted> out;
  if (b.sel >= 3) return out;
  for (unsigned depth = b.sel + 2; depth-- > 0;) {
    if (!budget.spend(kFitCost)) return out;
    std::vector<FitPick> picks = fit.insertEach(b, depth);
    std::stable_sort(picks.begin(), picks.end(),
                     [](const FitPick& x, const FitPick& y) { return x.gain > y.gain; });
    std::optional<Inserted> best;
    for (size_t k = 0; k < picks.size() && k < kTriedPerDepth && picks[k].gain > 0; ++k) {
      if (!budget.spend(1)) return out;
      const Breakdown next = WithLayer(b, depth, picks[k].candidate, picks[k].mask);
      // Above the base, the stacks of one depth differ in the new layer
      // alone: the first is scored whole, the others only where that layer
      // shows, and only until they cannot beat the best.
      const FastScore s = depth > 0 && best
                              ? eval.tryLayer(picks[k].candidate, picks[k].mask, best->fast)
                              : eval.focus(next, depth);
      if (!best || s < best->fast) best = Inserted{next, s, depth};
    }
    if (best) out.push_back(*best);
  }
  return out;
}

std::optional<Inserted> InsertFitted(const Breakdown& b, unsigned depth, size_t masks,
                                     size_t candidates, LayerFit& fit, FastEvaluator& eval,
                                     uint64_t& evaluations) {
  std::optional<Inserted> best;
  if (b.sel >= 3) return best;
  evaluations += kFitCost;
  const std::vector<FitPick> picks = fit.insertThrough(b, depth, masks, candidates);
  // The picks come mask by mask: each mask's first is scored whole, then
  // only the candidate changes, each try stopping once it cannot win.
  for (size_t k = 0; k < picks.size(); ++k) {
    const FitPick& p = picks[k];
    const bool first = k == 0 || p.mask != picks[k - 1].mask;
    if (first || k % kTriesPerEvaluation == 0) ++evaluations;
    const FastScore s = first ? eval.focus(WithLayer(b, depth, p.candidate, p.mask), depth)
                              : eval.tryCandidate(p.candidate, best->fast);
    if (!best || s < best->fast)
      best = Inserted{WithLayer(b, depth, p.candidate, p.mask), s, depth};
  }
  return best;
}

std::optional<Inserted> SweepLayer(const Breakdown& b, unsigned depth, const PreparedAssets& a,
                                   FastEvaluator& eval, const std::atomic<bool>* cancel,
                                   uint64_t* evaluations) {
  std::optional<Inserted> best;
  if (b.sel >= 3 || depth > b.sel + 1 || a.usableCandidates.empty()) return best;
  for (uint8_t m : a.usableMasks) {
    if (cancel && cancel->load(std::memory_order_relaxed)) break;
    eval.focus(WithLayer(b, depth, a.usableCandidates.front(), m), depth);
    const std::vector<uint16_t>& all = a.usableCandidates;
    if (evaluations)
      *evaluations += 1 + (all.size() + kTriesPerEvaluation - 1) / kTriesPerEvaluation;
    for (size_t k = 0; k < all.size(); ++k) {
      const uint16_t c = all[k];
      if (k + 1 < all.size()) eval.prefetchCandidate(all[k + 1]);
      const FastScore s = eval.tryCandidate(c, best ? best->fast : UINT64_MAX);
      if (!best || s < best->fast) best = Inserted{WithLayer(b, depth, c, m), s, depth};
    }
  }
  return best;
}

}  // namespace tb::solver
